// Making a PDF smaller: images printed above the target resolution are
// brought down to it, everything else stays, pages still look the same at
// the target resolution, and nothing is made larger or crashes on damage.
#include <gtest/gtest.h>

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <atomic>
#include <cmath>
#include <map>
#include <random>

#include "platform/image/sample_resampling.hpp"
#include "platform/os/filesystem.hpp"
#include "platform/mupdf/pdf_content.hpp"
#include "platform/mupdf/pdf_render.hpp"
#include "processors/output_writer.hpp"
#include "processors/pdf_shrinker.hpp"
#include "test_support.hpp"
#include "wording/error_text.hpp"

namespace kelvra {
namespace {

namespace fs = std::filesystem;
using platform::SampleGrid;

// A scan-like picture: soft colour gradients with dark strokes and a little
// sensor noise, so that JPEG and resampling behave as on real pages.
SampleGrid scan_picture(int width, int height, int components, unsigned seed) {
  SampleGrid grid{.width = width, .height = height, .components = components, .samples = {}};
  // The cast to size_t comes first so that the whole product is computed in that type and not in
  // int.
  grid.samples.resize(static_cast<std::size_t>(width) * height * components);
  // A fixed seed repeats the same picture on every run, and different seeds keep the images from
  // being identical streams. The distribution's algorithm is left to the standard library, so
  // exact samples may differ between platforms.
  std::mt19937 noise(seed);
  std::uniform_int_distribution<int> jitter(-4, 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Strokes are 24 pixels wide in every 120 and 6 rows high in every 18. For example x = 130,
      // y = 20: 130 / 24 = 5 and 5 % 5 = 0, 20 / 6 = 3 and 3 % 3 = 0, so the pixel is dark.
      const bool stroke = (x / 24) % 5 == 0 && (y / 6) % 3 == 0;
      for (int c = 0; c < components; ++c) {
        // The gradient runs from 70 to 230 and the jitter adds at most 4 either way, so values
        // stay within 66 to 234, strokes within 36 to 44. The 37 * c shifts the wave for each
        // component, which gives the picture colour.
        int v = stroke ? 40 : 150 + static_cast<int>(80 * std::sin((x + 37 * c) / 90.0) * std::cos(y / 70.0));
        v += jitter(noise);
        grid.samples[(static_cast<std::size_t>(y) * width + x) * components + c] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
      }
    }
  }
  return grid;
}

// 1-bit text-like rows: lines one pixel wide, which must survive halving.
std::string bilevel_picture(int width, int height) {
  // PDF image rows start on a byte boundary, so the width is rounded up to whole bytes: 1200
  // pixels take 150 bytes, 10 pixels would take 2.
  const std::size_t row = (static_cast<std::size_t>(width) + 7) / 8;
  // Starts all white, since a 1 bit is white in 1-bit /DeviceGray; ink is then made by clearing
  // bits.
  std::string bits(row * height, '\xff');
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Vertical lines one pixel wide at x = 3, 19, 35 and so on, plus bars two rows high that
      // cover 30 of every 40 columns.
      const bool ink = x % 16 == 3 || (y % 20 < 2 && x % 40 < 30);
      // The leftmost pixel is the highest bit. For x = 3 the mask is 0x80 >> 3 = 0x10, and a white
      // byte 0xFF becomes 0xEF.
      if (ink) bits[row * y + x / 8] = static_cast<char>(bits[row * y + x / 8] & ~(0x80 >> (x % 8)));
    }
  }
  return bits;
}

std::string bytes_of(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// The data has to be encoded already as the filter says; nothing is converted or checked here,
// which lets the damage tests build images whose data does not match their dictionary. A null
// filter means plain samples.
QPDFObjectHandle image_stream(QPDF& pdf, int width, int height, const char* space, int bits, const std::string& data,
                              const char* filter) {
  QPDFObjectHandle image = pdf.newStream();
  // A null /Filter leaves the key out. QPDFWriter compresses unfiltered streams with Flate by
  // default, so images given as plain samples are Flate images in the saved file.
  image.replaceStreamData(data, filter ? QPDFObjectHandle::newName(filter) : QPDFObjectHandle::newNull(),
                          QPDFObjectHandle::newNull());
  QPDFObjectHandle dict = image.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
  dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(space));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(bits));
  return image;
}

QPDFObjectHandle add_page(QPDF& pdf, const std::string& content, QPDFObjectHandle xobjects) {
  QPDFObjectHandle font = QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", QPDFObjectHandle::parse("<< >>"));
  // getKey returns a handle to the same dictionary, not a copy, so this changes the one already
  // placed in the resources.
  resources.getKey("/Font").replaceKey("/F1", font);
  resources.replaceKey("/XObject", xobjects);
  QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>");
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", pdf.newStream(content));
  // The false appends the page after those already there, so pages are numbered in the order of
  // the calls.
  QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
  // The handle still refers to the page just added, so a caller can change it afterwards, as the
  // halving test does with /MediaBox.
  return page;
}

void save(QPDF& pdf, const fs::path& path) {
  QPDFWriter writer(pdf, platform::path_to_utf8(path).c_str());
  // Replaces the usual varying file /ID by a constant, so that it does not make the bytes differ
  // from run to run. Meant for tests only.
  writer.setStaticID(true);
  writer.write();
}

// Two pages of scanned-looking images at 600 dpi: a colour photo as Flate,
// the same kind as JPEG drawn on both pages (larger on the second), a 1-bit
// text scan inside a scaled form, a colour picture with a soft mask; text
// on both pages.
void write_scanned_pdf(const fs::path& path) {
  QPDF pdf;
  pdf.emptyPDF();
  const SampleGrid flate_photo = scan_picture(900, 600, 3, 1);
  QPDFObjectHandle photo = image_stream(pdf, 900, 600, "/DeviceRGB", 8, bytes_of(flate_photo.samples), nullptr);
  const SampleGrid jpeg_photo = scan_picture(1200, 600, 3, 2);
  // One stream object, put into the resources of both pages below. The shrinker therefore has to
  // weigh two uses before it picks a single size.
  QPDFObjectHandle shared = image_stream(pdf, 1200, 600, "/DeviceRGB", 8,
                                         platform::encode_jpeg_samples(jpeg_photo, 95, false), "/DCTDecode");
  QPDFObjectHandle text_scan = image_stream(pdf, 1200, 600, "/DeviceGray", 1, bilevel_picture(1200, 600), nullptr);
  const SampleGrid masked_picture = scan_picture(600, 600, 3, 3);
  QPDFObjectHandle masked = image_stream(pdf, 600, 600, "/DeviceRGB", 8, bytes_of(masked_picture.samples), nullptr);
  SampleGrid alpha{.width = 600, .height = 600, .components = 1, .samples = {}};
  for (int y = 0; y < 600; ++y) {
    // Opaque inside a circle of radius 250 around the centre, fully transparent outside. The
    // push_back order is row by row, which is the order the samples need.
    for (int x = 0; x < 600; ++x) alpha.samples.push_back(static_cast<std::uint8_t>(std::hypot(x - 300, y - 300) < 250 ? 255 : 0));
  }
  masked.getDict().replaceKey("/SMask", image_stream(pdf, 600, 600, "/DeviceGray", 8, bytes_of(alpha.samples), nullptr));

  QPDFObjectHandle form = pdf.newStream("q 288 0 0 144 0 0 cm /Scan Do Q");
  form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 576 288]"));
  // The matrix has to count in the resolution. Without it the scan would measure 1200 pixels over
  // 4 inches, which is 300 dpi, and would be left alone; halved to 2 inches it is 600 dpi and must
  // be brought down.
  form.getDict().replaceKey("/Matrix", QPDFObjectHandle::parse("[0.5 0 0 0.5 0 0]"));
  form.getDict().replaceKey("/Resources", QPDFObjectHandle::parse("<< /XObject << >> >>"));
  form.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/Scan", text_scan);

  QPDFObjectHandle first = QPDFObjectHandle::newDictionary();
  first.replaceKey("/Photo", photo);
  first.replaceKey("/Shared", shared);
  first.replaceKey("/Masked", masked);
  // 900 x 600 over 1.5 x 1 in, 1200 x 600 over 2 x 1 in, 600 x 600 over 1 x 1 in: all 600 dpi.
  add_page(pdf,
           "BT /F1 12 Tf 72 800 Td (Exhibit page one) Tj ET\n"
           "q 108 0 0 72 72 700 cm /Photo Do Q\n"
           "q 144 0 0 72 72 600 cm /Shared Do Q\n"
           "q 72 0 0 72 300 600 cm /Masked Do Q\n",
           first);
  QPDFObjectHandle second = QPDFObjectHandle::newDictionary();
  second.replaceKey("/Shared", shared);
  // The page lists the form as /Text, but the image inside is named by the form's own resources,
  // so image_facts reports it as /Scan.
  second.replaceKey("/Text", form);
  // The shared JPEG at 3 x 1.5 in (400 dpi); the scan, 1200 x 600 drawn at
  // 4 x 2 in inside a form scaled by one half: 2 x 1 in, 600 dpi.
  add_page(pdf,
           "BT /F1 12 Tf 72 800 Td (Exhibit page two) Tj ET\n"
           "q 216 0 0 108 72 600 cm /Shared Do Q\n"
           "q 1 0 0 1 72 300 cm /Text Do Q\n",
           second);
  // A bookmark to each page, as a bundle's table of contents has.
  QPDFObjectHandle outlines = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines /Count 2 >>"));
  std::vector<QPDFObjectHandle> marks;
  const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // Bookmarks point to their parent and to each other, which only indirect objects can do:
    // direct ones would have to contain themselves.
    QPDFObjectHandle mark = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    mark.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(i == 0 ? "甲001 写真" : "甲001 本文"));
    mark.replaceKey("/Parent", outlines);
    // The destination holds a reference to the page object, not a page number, so it survives only
    // if the shrinker keeps that link intact.
    mark.replaceKey("/Dest", QPDFObjectHandle::newArray({pages[i].getObjectHandle(), QPDFObjectHandle::newName("/Fit")}));
    marks.push_back(mark);
  }
  // Siblings form a doubly linked list whose ends the parent names in /First and /Last; readers
  // follow these links to find the entries.
  marks[0].replaceKey("/Next", marks[1]);
  marks[1].replaceKey("/Prev", marks[0]);
  outlines.replaceKey("/First", marks[0]);
  outlines.replaceKey("/Last", marks[1]);
  pdf.getRoot().replaceKey("/Outlines", outlines);
  save(pdf, path);
}

// Each bookmark's title and the number of the page it opens.
std::vector<std::pair<std::string, int>> bookmarks(const fs::path& path) {
  QPDF pdf;
  pdf.processFile(platform::path_to_utf8(path).c_str());
  std::map<QPDFObjGen, int> page_numbers;
  int number = 0;
  // Numbers the pages from 1 by object identity, so that a destination can be turned back into a
  // page number.
  for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) page_numbers[page.getObjectHandle().getObjGen()] = ++number;
  std::vector<std::pair<std::string, int>> out;
  for (auto& mark : QPDFOutlineDocumentHelper(pdf).getTopLevelOutlines()) {
    // A destination that is no page of the document makes operator[] insert 0, which is no valid
    // number here, so a lost link shows up as a mismatch instead of going unnoticed.
    out.emplace_back(mark.getTitle(), page_numbers[mark.getDestPage().getObjGen()]);
  }
  return out;
}

struct ImageFacts {
  int width = 0;
  int height = 0;
  int bits = 0;
  // Stays empty when the image has no filter or has an array of them; only a single filter name is
  // recorded.
  std::string filter;
  bool has_smask = false;
  int smask_width = 0;
  // Equal ids on two pages mean that both use one stored stream, not two equal copies.
  QPDFObjGen id;
};

// The images of each page by resource name.
std::vector<std::map<std::string, ImageFacts>> image_facts(const fs::path& path) {
  QPDF pdf;
  pdf.processFile(platform::path_to_utf8(path).c_str());
  std::vector<std::map<std::string, ImageFacts>> pages;
  for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    std::map<std::string, ImageFacts> images;
    // The true makes qpdf descend into form XObjects as well, without which /Scan would not be
    // seen. Entries are keyed by resource name, so two images of the same name within a page and
    // its forms would overwrite each other.
    page.forEachImage(true, [&](QPDFObjectHandle& image, QPDFObjectHandle&, const std::string& key) {
      QPDFObjectHandle d = image.getDict();
      ImageFacts f{.width = static_cast<int>(d.getKey("/Width").getIntValue()),
                   .height = static_cast<int>(d.getKey("/Height").getIntValue()),
                   .bits = static_cast<int>(d.getKey("/BitsPerComponent").getIntValue()),
                   .filter = d.getKey("/Filter").isName() ? d.getKey("/Filter").getName() : std::string(),
                   .has_smask = d.getKey("/SMask").isStream(),
                   .smask_width = 0,
                   .id = image.getObjGen()};
      if (f.has_smask) f.smask_width = static_cast<int>(d.getKey("/SMask").getDict().getKey("/Width").getIntValue());
      images[key] = f;
    });
    pages.push_back(images);
  }
  return pages;
}

// Structural similarity of two pictures' luminance over 8 x 8 windows, the
// mean of the windows' values (1 for identical pictures).
double ssim(const platform::RasterImage& a, const platform::RasterImage& b) {
  // These checks do not stop the function; the loops below use the smaller width and height, so a
  // mismatch fails the test without reading past either picture.
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  // Taken from the first picture and used for both, so the two need the same mode, with at least
  // three channels because luma reads three.
  const int channels = platform::channel_count(a.mode);
  auto luma = [&](const platform::RasterImage& im, int x, int y) {
    const std::uint8_t* p = im.pixels.data() + (static_cast<std::size_t>(y) * im.width + x) * channels;
    // The usual Rec. 601 weights for red, green and blue. They add up to 1, so luminance keeps the
    // range 0 to 255.
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
  };
  const double c1 = 6.5025;   // (0.01 * 255)^2
  const double c2 = 58.5225;  // (0.03 * 255)^2
  double total = 0;
  int windows = 0;
  // Windows do not overlap, and a remainder at the right or lower edge is left out: a width of
  // 2500 gives 312 windows and ignores the last 4 columns.
  for (int y0 = 0; y0 + 8 <= std::min(a.height, b.height); y0 += 8) {
    for (int x0 = 0; x0 + 8 <= std::min(a.width, b.width); x0 += 8) {
      double ma = 0, mb = 0;
      for (int y = y0; y < y0 + 8; ++y) {
        for (int x = x0; x < x0 + 8; ++x) {
          ma += luma(a, x, y);
          mb += luma(b, x, y);
        }
      }
      ma /= 64;
      mb /= 64;
      // Variance and covariance need the finished means, hence a second pass over the same window.
      double va = 0, vb = 0, cov = 0;
      for (int y = y0; y < y0 + 8; ++y) {
        for (int x = x0; x < x0 + 8; ++x) {
          const double da = luma(a, x, y) - ma;
          const double db = luma(b, x, y) - mb;
          va += da * da;
          vb += db * db;
          cov += da * db;
        }
      }
      // Divides by 63, one less than the 64 pixels, as is usual for a sample variance.
      va /= 63;
      vb /= 63;
      cov /= 63;
      // The constants keep plain areas defined. In two blank windows of equal brightness both
      // variances and the covariance are 0, so the second factor is c2 / c2 = 1 instead of 0 / 0.
      total += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
      ++windows;
    }
  }
  // Pictures too small for a single window score 0, so they fail a minimum instead of passing it.
  return windows ? total / windows : 0;
}

// Pages at the target resolution, as close as this to their source's render
// (the mean SSIM of 8 x 8 windows of the luminance).
constexpr double MIN_PAGE_SSIM = 0.97;

TEST(PdfShrink, ScannedImagesComeDownToTheTargetAndThePagesStayTheSame) {
  testing::TempDir dir;
  const fs::path source = dir / "scan.pdf";
  const fs::path shrunk = dir / "small.pdf";
  write_scanned_pdf(source);
  // Read before the call, to show afterwards that the source was not written to and to check the
  // reported size.
  const std::string source_bytes = testing::read_file(source);

  const ShrinkOutcome outcome = shrink_pdf_file(source, shrunk);

  EXPECT_EQ(testing::read_file(source), source_bytes);  // the input is only read
  EXPECT_EQ(outcome.bytes_before, static_cast<std::int64_t>(source_bytes.size()));
  EXPECT_EQ(outcome.bytes_after, static_cast<std::int64_t>(fs::file_size(shrunk)));
  // Less than a third of the source. Halving both sides alone leaves a quarter of the pixels, and
  // the plain colour samples become JPEG besides.
  EXPECT_LT(outcome.bytes_after * 3, outcome.bytes_before);
  // Photo, Shared, Masked and Scan. Shared counts once although two pages draw it, and the soft
  // mask of Masked is not counted apart although it shrinks too.
  EXPECT_EQ(outcome.figures.images_resampled, 4);
  EXPECT_EQ(outcome.figures.images_left, 0);

  const auto pages = image_facts(shrunk);
  ASSERT_EQ(pages.size(), 2u);
  const ImageFacts photo = pages[0].at("/Photo");
  // 1.5 x 1 inches at 300 dpi make 450 x 300 pixels.
  EXPECT_EQ(std::pair(photo.width, photo.height), std::pair(450, 300));
  EXPECT_EQ(photo.filter, "/DCTDecode");
  // Drawn at 400 dpi on the second page: brought down to 300 dpi there, the
  // larger of its two uses, and still one image for both pages.
  const ImageFacts shared = pages[0].at("/Shared");
  // 3 x 1.5 inches at 300 dpi. Sized for the first page alone it would be 600 x 300 and too coarse
  // for the second.
  EXPECT_EQ(std::pair(shared.width, shared.height), std::pair(900, 450));
  EXPECT_EQ(pages[1].at("/Shared").id, shared.id);
  const ImageFacts masked = pages[0].at("/Masked");
  EXPECT_EQ(masked.width, 300);
  EXPECT_TRUE(masked.has_smask);
  // The soft mask comes down along with its picture, from 600 to 300 pixels.
  EXPECT_EQ(masked.smask_width, 300);
  const ImageFacts scan = pages[1].at("/Scan");
  // 2 x 1 inches at 300 dpi, measured after the form's scaling.
  EXPECT_EQ(std::pair(scan.width, scan.height), std::pair(600, 300));
  EXPECT_EQ(scan.bits, 1);  // 1-bit stays 1-bit, never JPEG
  EXPECT_EQ(scan.filter, "/FlateDecode");

  EXPECT_EQ(platform::pdf_page_texts(shrunk), platform::pdf_page_texts(source));
  // Titles and page numbers together show that the outline was kept and that its destinations
  // still lead to the same pages.
  EXPECT_EQ(bookmarks(shrunk), (std::vector<std::pair<std::string, int>>{{"甲001 写真", 1}, {"甲001 本文", 2}}));
  for (int page = 0; page < 2; ++page) {
    // Both files are rendered at 300 dpi, the target, where the shrunk images should have about
    // one sample per pixel. A finer render would compare detail that was removed on purpose.
    const double similarity =
        ssim(platform::render_pdf_page(source, page, 300), platform::render_pdf_page(shrunk, page, 300));
    EXPECT_GE(similarity, MIN_PAGE_SSIM) << "page " << page + 1;
  }
}

// Each image's dictionary and stored bytes, by page and resource name;
// soft masks under their image's name.
std::map<std::string, std::string> stored_images(const fs::path& path) {
  QPDF pdf;
  pdf.processFile(platform::path_to_utf8(path).c_str());
  std::map<std::string, std::string> out;
  int number = 0;
  for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    ++number;
    page.forEachImage(true, [&](QPDFObjectHandle& image, QPDFObjectHandle&, const std::string& key) {
      const std::string name = std::to_string(number) + key;
      auto stored = [](QPDFObjectHandle stream) {
        const std::shared_ptr<Buffer> raw = stream.getRawStreamData();
        return stream.getDict().unparse() + std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
      };
      out[name] = stored(image);
      QPDFObjectHandle smask = image.getDict().getKey("/SMask");
      if (smask.isStream()) out[name + " mask"] = stored(smask);
    });
  }
  return out;
}

// The pictures are converted on several workers at once: what each image
// becomes, and what is counted, is what one worker alone makes of it.
TEST(PdfShrink, PicturesConvertedAtOnceComeOutAsOneByOne) {
  testing::TempDir dir;
  write_scanned_pdf(dir / "scan.pdf");
  const ShrinkOutcome alone = shrink_pdf_file(dir / "scan.pdf", dir / "alone.pdf", {.workers = 1});
  const ShrinkOutcome together = shrink_pdf_file(dir / "scan.pdf", dir / "together.pdf", {.workers = 4});
  EXPECT_EQ(together.bytes_after, alone.bytes_after);
  EXPECT_EQ(together.figures.images_resampled, alone.figures.images_resampled);
  EXPECT_EQ(together.figures.images_left, alone.figures.images_left);
  const std::map<std::string, std::string> images = stored_images(dir / "alone.pdf");
  EXPECT_EQ(images.size(), 6u);  // three and a soft mask on the first page, two on the second
  EXPECT_EQ(stored_images(dir / "together.pdf"), images);
}

// Printed matter scanned at 600 dpi carries detail finer than 300 dpi: the
// dot pattern of a print, the scanner's grain. A page a little over a whole
// number of inches wants a pixel more than half the scan's; taken at
// exactly half, every new pixel averages two by two and reads as the
// source's render does, where uneven spans would fold the dots into a
// pattern of their own.
TEST(PdfShrink, AScanIsHalvedExactlyWhenTheTargetIsWithinAPercentOfHalf) {
  testing::TempDir dir;
  SampleGrid paper{.width = 1200, .height = 1200, .components = 3, .samples = {}};
  paper.samples.resize(1200u * 1200u * 3u);
  std::mt19937 noise(7);
  std::uniform_int_distribution<int> jitter(-6, 6);
  for (int y = 0; y < 1200; ++y) {
    for (int x = 0; x < 1200; ++x) {
      // Blocks of dotted strokes on paper, like a printed page.
      const bool ink = y % 120 < 60 && x % 48 < 30 && (x + y) % 5 != 0;
      // Ink lies between 34 and 46 and paper between 230 and 242, so the cast to a byte below
      // needs no clamping.
      const int v = (ink ? 40 : 236) + jitter(noise);
      // The three components get the same value: a grey page stored as RGB, as many scanners
      // deliver it.
      for (int c = 0; c < 3; ++c) paper.samples[(static_cast<std::size_t>(y) * 1200 + x) * 3 + c] = static_cast<std::uint8_t>(v);
    }
  }
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  xobjects.replaceKey("/Paper", image_stream(pdf, 1200, 1200, "/DeviceRGB", 8,
                                             platform::encode_jpeg_samples(paper, 90, true), "/DCTDecode"));
  // Just over two inches square: 300 dpi wants 601 pixels.
  add_page(pdf, "q 144.1 0 0 144.1 0 0 cm /Paper Do Q\n", xobjects)
      .replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 144.1 144.1]"));
  save(pdf, dir / "paper.pdf");

  const ShrinkOutcome outcome = shrink_pdf_file(dir / "paper.pdf", dir / "small.pdf");
  EXPECT_EQ(outcome.figures.images_resampled, 1);
  const ImageFacts halved = image_facts(dir / "small.pdf").at(0).at("/Paper");
  // 144.1 / 72 * 300 is about 600.4, rounded up to 601. Half of 1200 is 600, less than a percent
  // below that, so the exact half is taken.
  EXPECT_EQ(std::pair(halved.width, halved.height), std::pair(600, 600));
  EXPECT_GE(ssim(platform::render_pdf_page(dir / "paper.pdf", 0, 300), platform::render_pdf_page(dir / "small.pdf", 0, 300)),
            0.93);
}

TEST(PdfShrink, ImagesAtOrBelowTheTargetAndOddImagesAreLeftAsTheyAre) {
  testing::TempDir dir;
  const fs::path source = dir / "plain.pdf";
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  // 300 dpi exactly; 600 dpi but with a /Decode array; 600 dpi indexed.
  xobjects.replaceKey("/AtTarget", image_stream(pdf, 300, 300, "/DeviceRGB", 8,
                                                bytes_of(scan_picture(300, 300, 3, 4).samples), nullptr));
  QPDFObjectHandle inverted = image_stream(pdf, 600, 600, "/DeviceGray", 8, bytes_of(scan_picture(600, 600, 1, 5).samples), nullptr);
  // Reverses the grey scale when drawn. A resampled image written without this array would come
  // out as a negative.
  inverted.getDict().replaceKey("/Decode", QPDFObjectHandle::parse("[1 0]"));
  xobjects.replaceKey("/Inverted", inverted);
  // One byte per pixel, although the helper is told /DeviceRGB; the next line puts the indexed
  // colour space in its place, which is what makes the single component right.
  QPDFObjectHandle indexed = image_stream(pdf, 600, 600, "/DeviceRGB", 8, bytes_of(scan_picture(600, 600, 1, 6).samples), nullptr);
  // Indexed samples are palette positions, not colours, so averaging neighbours would yield
  // unrelated entries.
  indexed.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::parse("[/Indexed /DeviceRGB 1 <000000FFFFFF>]"));
  xobjects.replaceKey("/Indexed", indexed);
  add_page(pdf,
           "q 72 0 0 72 72 700 cm /AtTarget Do Q q 72 0 0 72 200 700 cm /Inverted Do Q "
           "q 72 0 0 72 300 700 cm /Indexed Do Q",
           xobjects);
  save(pdf, source);

  const ShrinkOutcome outcome = shrink_pdf_file(source, dir / "out.pdf");
  EXPECT_EQ(outcome.figures.images_resampled, 0);
  // Inverted and Indexed are above the target but not handled. AtTarget needs no work and counts
  // neither as resampled nor as left.
  EXPECT_EQ(outcome.figures.images_left, 2);
  const auto pages = image_facts(dir / "out.pdf");
  EXPECT_EQ(pages[0].at("/AtTarget").width, 300);
  EXPECT_EQ(pages[0].at("/Inverted").width, 600);
  EXPECT_EQ(pages[0].at("/Indexed").width, 600);
  EXPECT_LE(outcome.bytes_after, outcome.bytes_before);
}

TEST(PdfShrink, AFileWithNothingToGainKeepsItsOwnBytes) {
  testing::TempDir dir;
  const fs::path source = dir / "text.pdf";
  QPDF pdf;
  pdf.emptyPDF();
  add_page(pdf, "BT /F1 12 Tf 72 800 Td (Only text) Tj ET", QPDFObjectHandle::newDictionary());
  QPDFWriter writer(pdf, platform::path_to_utf8(source).c_str());
  writer.setStaticID(true);
  // Packs the objects into compressed object streams beforehand, so that rewriting the file has
  // little left to save.
  writer.setObjectStreamMode(qpdf_o_generate);
  writer.write();

  const ShrinkOutcome outcome = shrink_pdf_file(source, dir / "out.pdf");
  EXPECT_LE(outcome.bytes_after, outcome.bytes_before);
  // A smaller result is also allowed. Only when the sizes are equal must the output be the source
  // byte for byte.
  if (outcome.bytes_after == outcome.bytes_before) {
    EXPECT_EQ(testing::read_file(dir / "out.pdf"), testing::read_file(source));
  }
  EXPECT_EQ(platform::pdf_page_texts(dir / "out.pdf"), platform::pdf_page_texts(source));
}

TEST(PdfShrink, IdenticalImagesOfMergedFilesAreStoredOnce) {
  testing::TempDir dir;
  const fs::path source = dir / "logos.pdf";
  QPDF pdf;
  pdf.emptyPDF();
  const std::string logo = bytes_of(scan_picture(100, 100, 3, 7).samples);
  for (int page = 0; page < 3; ++page) {
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    // A new stream in each round, with the same bytes and dictionary, as when files with the same
    // logo are joined. Sharing one handle would leave nothing to merge.
    xobjects.replaceKey("/Logo", image_stream(pdf, 100, 100, "/DeviceRGB", 8, logo, nullptr));
    add_page(pdf, "q 72 0 0 72 72 700 cm /Logo Do Q", xobjects);
  }
  save(pdf, source);

  const ShrinkOutcome outcome = shrink_pdf_file(source, dir / "out.pdf");
  // Of three equal streams one stays and two are folded into it.
  EXPECT_EQ(outcome.figures.streams_merged, 2);
  const auto pages = image_facts(dir / "out.pdf");
  EXPECT_EQ(pages[1].at("/Logo").id, pages[0].at("/Logo").id);
  EXPECT_EQ(pages[2].at("/Logo").id, pages[0].at("/Logo").id);
  // The logo's noise compresses poorly, so the three copies make up nearly all of the file and
  // keeping one brings it well under half.
  EXPECT_LT(outcome.bytes_after * 2, outcome.bytes_before);
}

struct DamageCase {
  std::string name;
  std::string bytes;
  // Decides which of the two endings the test accepts: true demands an Error, false demands a
  // written file.
  bool fails = false;  // no PDF to be read at all: an error, and nothing written
};

std::string cut_scan_pdf() {
  testing::TempDir dir;
  write_scanned_pdf(dir / "scan.pdf");
  const std::string whole = testing::read_file(dir / "scan.pdf");
  // A PDF's cross-reference table and trailer stand at its end, so the first half has neither.
  return whole.substr(0, whole.size() / 2);
}

// An image whose Flate data is garbage, one whose data is shorter than its
// size says and a JPEG that breaks off: each left as it is.
std::string broken_images_pdf() {
  testing::TempDir dir;
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  QPDFObjectHandle garbage = image_stream(pdf, 600, 600, "/DeviceRGB", 8, std::string(5000, 'x'), nullptr);
  // Set only after the data was stored, so the 5000 letters are never deflated and the dictionary
  // promises something the stream does not hold.
  garbage.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
  xobjects.replaceKey("/Garbage", garbage);
  // 600 x 600 pixels of three bytes need 1,080,000 bytes; there are 1000.
  xobjects.replaceKey("/Short", image_stream(pdf, 600, 600, "/DeviceRGB", 8, std::string(1000, '\x80'), nullptr));
  // Opens like a JPEG, with the start marker and that of a quantisation table, and then breaks off
  // into text. The space after \xDB also ends the hex escape, which would otherwise swallow any
  // hex digits that follow.
  xobjects.replaceKey("/BadJpeg", image_stream(pdf, 600, 600, "/DeviceRGB", 8, "\xFF\xD8\xFF\xDB garbage", "/DCTDecode"));
  add_page(pdf, "q 72 0 0 72 72 700 cm /Garbage Do Q q 72 0 0 72 200 700 cm /Short Do Q q 72 0 0 72 300 700 cm /BadJpeg Do Q",
           xobjects);
  QPDFWriter writer(pdf, platform::path_to_utf8(dir / "b.pdf").c_str());
  writer.setStaticID(true);
  // Tells the writer not to decode filtered streams, so the faulty data reaches the file as it was
  // given.
  writer.setDecodeLevel(qpdf_dl_none);
  writer.write();
  return testing::read_file(dir / "b.pdf");
}

class PdfShrinkDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(PdfShrinkDamage, EndsInAnErrorWithWordsOrAFileThatOpens) {
  testing::TempDir dir;
  const fs::path source = dir / "in.pdf";
  testing::write_file(source, GetParam().bytes);
  // Only Error is caught. Any other exception escapes the body and GoogleTest reports it as a
  // failure, so a raw library exception does not pass as a proper error.
  try {
    const ShrinkOutcome outcome = shrink_pdf_file(source, dir / "out.pdf");
    // Getting this far is itself wrong for an input that has to fail.
    EXPECT_FALSE(GetParam().fails);
    EXPECT_LE(outcome.bytes_after, outcome.bytes_before);
    // Counting the pages makes the renderer open the copy, which shows that it is still a readable
    // PDF.
    EXPECT_NO_THROW(platform::pdf_render_page_count(dir / "out.pdf"));
  } catch (const Error& e) {
    EXPECT_TRUE(GetParam().fails) << e.what();
    EXPECT_EQ(e.code(), ErrorCode::PDF_EDIT_FAILED);
    EXPECT_NE(wording::error_text(e).find("PDF"), std::string::npos);
    // An error must not leave a half-written output behind.
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));
  }
  // Stands after the try block so that it holds for both endings.
  EXPECT_EQ(testing::read_file(source), GetParam().bytes);
}

// The arguments are evaluated while GoogleTest registers the tests, so both helper files are built
// even when a filter runs none of these cases, and an exception in the helpers would arise outside
// any test.
INSTANTIATE_TEST_SUITE_P(Inputs, PdfShrinkDamage,
                         ::testing::Values(DamageCase{"NotAPdf", "this is no PDF at all", true},
                                           DamageCase{"HeaderOnly", "%PDF-1.7\nnothing else", true},
                                           DamageCase{"CutInHalf", cut_scan_pdf(), true},
                                           DamageCase{"BrokenImages", broken_images_pdf(), false}),
                         [](const auto& info) { return info.param.name; });

TEST(PdfShrink, BrokenImagesAreLeftAsTheyAre) {
  testing::TempDir dir;
  testing::write_file(dir / "in.pdf", broken_images_pdf());
  const ShrinkOutcome outcome = shrink_pdf_file(dir / "in.pdf", dir / "out.pdf");
  EXPECT_EQ(outcome.figures.images_resampled, 0);
  // Garbage, Short and BadJpeg are each drawn at 600 dpi, so all three are candidates and each is
  // counted as left once its data proves unusable.
  EXPECT_EQ(outcome.figures.images_left, 3);
}

FileRecord pdf_record(const fs::path& path) {
  return FileRecord{.path = path, .size_bytes = static_cast<std::int64_t>(fs::file_size(path)),
                    .format_status = FormatStatus::RECORD_READY, .detected_format = "PDF"};
}

// The scan with an /Info entry and an XMP packet, as a scanner leaves them.
void write_scanned_pdf_with_metadata(const fs::path& path) {
  const fs::path plain = path.parent_path() / "plain-scan.pdf";
  write_scanned_pdf(plain);
  {
    // Closed before the plain scan is removed: Windows refuses to remove an open file.
    QPDF pdf;
    pdf.processFile(platform::path_to_utf8(plain).c_str());
    QPDFObjectHandle info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    info.replaceKey("/Author", QPDFObjectHandle::newUnicodeString("山田太郎"));
    info.replaceKey("/Producer", QPDFObjectHandle::newUnicodeString("Scanner 3000"));
    pdf.getTrailer().replaceKey("/Info", info);
    QPDFObjectHandle xmp = pdf.newStream(testing::sample_xmp());
    xmp.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    xmp.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    pdf.getRoot().replaceKey("/Metadata", xmp);
    save(pdf, path);
  }
  fs::remove(plain);
}

struct EstimateCase {
  std::string name;
  bool strip_metadata = false;
  bool merge = false;
};

// The estimate shown in the review against the write itself: an item is
// written (cleaned, merged, shrunk) and its estimate, worked out without
// writing anything, gives the sizes the write reported.
class ShrinkEstimate : public ::testing::TestWithParam<EstimateCase> {};

TEST_P(ShrinkEstimate, GivesTheSizesOfTheWrittenCopyAndWritesNothing) {
  testing::TempDir in, out;
  write_scanned_pdf_with_metadata(in / "甲001-1.pdf");
  write_scanned_pdf(in / "甲001-2.pdf");
  PlannedCopy item{.record = pdf_record(in / "甲001-1.pdf"), .output_filename = "甲001.pdf",
                   .strip_metadata = GetParam().strip_metadata, .shrink = true};
  if (GetParam().merge) {
    const std::vector<BranchGroup> groups = find_branch_merge_groups(
        {pdf_record(in / "甲001-1.pdf"), pdf_record(in / "甲001-2.pdf")}, {.symbols = {"甲"}, .digits = 3});
    ASSERT_EQ(groups.size(), 1u);
    item.merge_group = groups.front();
  }
  const std::vector<std::string> inputs = testing::folder_names(in.path());
  const testing::FileSnapshot source = testing::snapshot(in / "甲001-1.pdf");

  const std::optional<ShrinkSizes> estimate = estimate_shrink(item);
  ASSERT_TRUE(estimate);
  EXPECT_EQ(testing::folder_names(in.path()), inputs);
  EXPECT_EQ(testing::snapshot(in / "甲001-1.pdf"), source);

  const PlannedCopy written = write_planned_copy(item, out.path(), std::nullopt);
  ASSERT_TRUE(written.shrink_sizes);
  EXPECT_EQ(estimate->before, written.shrink_sizes->before);
  EXPECT_EQ(estimate->after, written.shrink_sizes->after);
  EXPECT_EQ(estimate->after, static_cast<std::int64_t>(fs::file_size(out / "甲001.pdf")));
  EXPECT_LT(estimate->after * 2, estimate->before);
}

INSTANTIATE_TEST_SUITE_P(Items, ShrinkEstimate,
                         ::testing::Values(EstimateCase{"PlainCopy"}, EstimateCase{"Cleaned", true},
                                           EstimateCase{"Merged", false, true},
                                           EstimateCase{"MergedAndCleaned", true, true}),
                         [](const auto& info) { return info.param.name; });

// A stop, set when the user's next click has made the estimate stale, ends
// it without sizes; the same estimate unstopped gives them.
TEST(ShrinkEstimateStop, AStoppedEstimateGivesNothing) {
  testing::TempDir dir;
  write_scanned_pdf(dir / "scan.pdf");
  for (const bool strip : {false, true}) {
    const PlannedCopy item{.record = pdf_record(dir / "scan.pdf"), .strip_metadata = strip, .shrink = true};
    const std::atomic<bool> stop{true};
    EXPECT_FALSE(estimate_shrink(item, &stop)) << strip;
    const std::atomic<bool> go{false};
    EXPECT_TRUE(estimate_shrink(item, &go)) << strip;
  }
  EXPECT_EQ(testing::folder_names(dir.path()), std::vector<std::string>{"scan.pdf"});
}

// A file that is no PDF fails as the write's shrink would, in words.
TEST(ShrinkEstimateStop, ADamagedFileFailsWithWords) {
  testing::TempDir dir;
  testing::write_file(dir / "broken.pdf", cut_scan_pdf());
  const PlannedCopy item{.record = pdf_record(dir / "broken.pdf"), .shrink = true};
  try {
    estimate_shrink(item);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::PDF_EDIT_FAILED);
    EXPECT_NE(wording::error_text(e).find("broken.pdf"), std::string::npos) << wording::error_text(e);
  }
  EXPECT_EQ(testing::folder_names(dir.path()), std::vector<std::string>{"broken.pdf"});
}

}  // namespace
}  // namespace kelvra
