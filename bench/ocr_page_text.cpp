// The text that text recognition reads off each scanned page of a PDF, or off
// an image file, taken the way the scan takes it (a PDF page rendered grey
// at the configured resolution or its picture's own when lower; an image
// turned grey, its resolution left to the engine), normalised as the scan
// normalises it. For reading what the engine saw where the recognition
// benchmark reports a miss.
//
//   ocr_page_text [--dpi N] [--image-dpi N] [--as-given] FILE...
//
// --dpi sets the rendering resolution of PDF pages (default 300, as
// config.yaml); --image-dpi hands images to the engine with that resolution
// instead of none; --as-given prints the engine's text without the
// normalisation. Each page's text follows a line "== FILE page N (W x H px,
// D dpi)". Exit 2 when a file cannot be read or recognised.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "errors/error.hpp"
#include "platform/image/image_codec.hpp"
#include "platform/image/raster_image.hpp"
#include "platform/mupdf/pdf_render.hpp"
#include "platform/ocr/text_recognizer.hpp"
#include "text/recognized_text.hpp"

namespace {

struct Options {
  double dpi = 300;
  int image_dpi = 0;
  bool as_given = false;
  std::vector<std::string> files;
};

std::optional<Options> _parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--dpi" && i + 1 < argc) {
      o.dpi = std::stod(argv[++i]);
    } else if (a == "--image-dpi" && i + 1 < argc) {
      o.image_dpi = std::stoi(argv[++i]);
    } else if (a == "--as-given") {
      o.as_given = true;
    } else if (a.starts_with("--")) {
      return std::nullopt;
    } else {
      o.files.push_back(a);
    }
  }
  if (o.files.empty()) return std::nullopt;
  return o;
}

void _print(const Options& o, const std::string& file, int page, const kelvra::platform::RasterImage& grey, int dpi) {
  const kelvra::platform::GreyPixels pixels{.pixels = grey.pixels.data(), .width = grey.width, .height = grey.height,
                                            .stride = grey.row_bytes(), .dpi = dpi};
  const std::string text = kelvra::platform::recognize_text(pixels, {}).text;
  std::cout << "== " << file << " page " << page << " (" << grey.width << " x " << grey.height << " px, " << dpi
            << " dpi)\n"
            << (o.as_given ? text : kelvra::text::normalize_recognized_text(text));
}

void _recognize_file(const Options& o, const std::string& file) {
  namespace platform = kelvra::platform;
  if (!file.ends_with(".pdf")) {
    _print(o, file, 1, platform::to_grey(platform::decode_image(file).image), o.image_dpi);
    return;
  }
  const int pages = platform::pdf_render_page_count(file);
  for (int i = 0; i < pages; ++i) {
    const platform::ScannedPage scanned = platform::read_scanned_page(file, i, o.dpi, platform::MAX_RECOGNITION_PIXELS);
    if (scanned.grey) _print(o, file, i + 1, *scanned.grey, scanned.grey_dpi);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = _parse(argc, argv);
  if (!options) {
    std::cerr << "usage: ocr_page_text [--dpi N] [--image-dpi N] [--as-given] FILE...\n";
    return 2;
  }
  for (const std::string& file : options->files) {
    try {
      _recognize_file(*options, file);
    } catch (const std::exception& e) {
      std::cerr << file << ": " << e.what() << "\n";
      return 2;
    }
  }
  return 0;
}
