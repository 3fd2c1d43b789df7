/*
 * Makes small PDF, image, audio and video samples with known content and metadata, and offers
 * readers that look into the bytes or files that result. PDFs are written and reopened through
 * qpdf. The metadata in the image and media samples is assembled byte by byte with the little
 * helpers at the top, which handle byte order and length fields. JPEG and PNG samples start from
 * an encoded RasterImage and get extra segments or chunks spliced in at fixed positions. Expected
 * values can thus be known exactly, because the inputs are fixed in the code.
 */
#include "processing_fixtures.hpp"

// Has to stand before the first qpdf header, because the headers read it. With the value 4, qpdf
// leaves out its old PointerHolder type and uses std::shared_ptr alone.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/filesystem.hpp"
#include "pdf_fixtures.hpp"
#include "platform/image_codec.hpp"
#include "test_support.hpp"

namespace kelvra::testing {

namespace {

// Ten significant digits without trailing zeros, so 595.28 stays "595.28" in the page dictionary.
std::string _num(double v) {
  std::ostringstream out;
  out.precision(10);
  out << v;
  return out.str();
}

// The braces build the string from single characters, so zero bytes are kept: 45455 becomes 00 00
// B1 8F. The helpers below rely on the same rule.
std::string _be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string _be16(std::uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }

std::string _le16(std::uint16_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }

std::string _le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// A TIFF directory entry is 12 bytes, 2 + 2 + 4 + 4, so value4 must be exactly four bytes long. It
// holds the value itself if that fits, otherwise the offset of the value.
std::string _ifd_entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, const std::string& value4) {
  return _le16(tag) + _le16(type) + _le32(count) + value4;
}

// The size field counts its own four bytes and the four of the type, hence the 8. Nested atoms
// must therefore be built from the inside out.
std::string _atom(const std::string& type, const std::string& body) {
  return _be32(static_cast<std::uint32_t>(body.size() + 8)) + type + body;
}

std::string _zlib(const std::string& data) { return zlib_deflated(data); }

}  // namespace

void write_test_pdf(const std::filesystem::path& path, const TestPdf& wanted) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFPageDocumentHelper pages(pdf);
  for (const auto& p : wanted.pages) {
    // The resources are empty, so page content that refers to a named font or image would find
    // nothing.
    std::string dict = "<< /Type /Page /MediaBox [" + _num(p.media[0]) + " " + _num(p.media[1]) + " " +
                       _num(p.media[2]) + " " + _num(p.media[3]) + "] /Resources << >>";
    if (p.crop) {
      dict += " /CropBox [" + _num((*p.crop)[0]) + " " + _num((*p.crop)[1]) + " " + _num((*p.crop)[2]) + " " +
              _num((*p.crop)[3]) + "]";
    }
    if (p.rotate != 0) dict += " /Rotate " + std::to_string(p.rotate);
    dict += " >>";
    QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse(dict));
    page.replaceKey("/Contents", pdf.newStream(p.content));
    // The false appends the page at the end, which keeps the order of wanted.pages.
    pages.addPage(QPDFPageObjectHelper(page), false);
  }
  if (!wanted.info.empty()) {
    QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
    // Keys are given without the slash, while pdf_info() returns them with it: "Author" is read
    // back as "/Author".
    for (const auto& [key, value] : wanted.info) info.replaceKey("/" + key, QPDFObjectHandle::newUnicodeString(value));
    pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(info));
  }
  if (wanted.xmp) {
    QPDFObjectHandle metadata = pdf.newStream(*wanted.xmp);
    metadata.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    metadata.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    pdf.getRoot().replaceKey("/Metadata", metadata);
  }
  const std::string name = path.string();  // QPDFWriter keeps the pointer
  QPDFWriter writer(pdf, name.c_str());
  if (wanted.user_password) {
    // The flags and qpdf_r3p_full grant every permission, so the file is restricted only by the
    // password needed to open it. This has to be set before write().
    writer.setR6EncryptionParameters(wanted.user_password->c_str(), "owner", true, true, true, true, true, true,
                                     qpdf_r3p_full, true);
  }
  writer.write();
}

// Reads the document information as text; a value that is not a string is returned in PDF syntax.
// A missing dictionary and an empty one both give an empty map, and pdf_has_info_dictionary()
// tells them apart. The file is opened without a password, so qpdf throws for one that needs it.
std::map<std::string, std::string> pdf_info(const std::filesystem::path& path) {
  QPDF pdf;
  pdf.processFile(path.string().c_str());
  std::map<std::string, std::string> out;
  QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
  if (!info.isDictionary()) return out;
  for (const auto& key : info.getKeys()) {
    QPDFObjectHandle value = info.getKey(key);
    out[key] = value.isString() ? value.getUTF8Value() : value.unparse();
  }
  return out;
}

bool pdf_has_info_dictionary(const std::filesystem::path& path) {
  QPDF pdf;
  pdf.processFile(path.string().c_str());
  return pdf.getTrailer().getKey("/Info").isDictionary();
}

std::optional<std::string> pdf_xmp(const std::filesystem::path& path) {
  QPDF pdf;
  pdf.processFile(path.string().c_str());
  QPDFObjectHandle metadata = pdf.getRoot().getKey("/Metadata");
  if (!metadata.isStream()) return std::nullopt;
  // Returns the decoded data, so the result does not depend on whether the stream was compressed
  // when written.
  auto buffer = metadata.getStreamData();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// Gives one string per page, in page order, with compression undone. A page without content still
// gets an entry, so indexes match the pages.
std::vector<std::string> pdf_page_contents(const std::filesystem::path& path) {
  QPDF pdf;
  pdf.processFile(path.string().c_str());
  std::vector<std::string> out;
  for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    std::string joined;
    for (auto& stream : page.getPageContents()) {
      auto buffer = stream.getStreamData();
      joined.append(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
      // Keeps the last token of one stream apart from the first of the next. It also follows the
      // last stream, so an exact comparison has to include the final line break.
      joined += "\n";
    }
    out.push_back(joined);
  }
  return out;
}

std::string sample_xmp() {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
         "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">訴状案</rdf:li></rdf:Alt></dc:title>"
         "<dc:creator><rdf:Seq><rdf:li>山田太郎</rdf:li></rdf:Seq></dc:creator>"
         "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// Draws a gradient with waves, a disc and noise, so that lossy compression has realistic detail to
// work on. The generator is seeded anew in each call, so equal arguments give equal pixels within
// one build.
platform::RasterImage photo_like(int width, int height, platform::PixelMode mode, int bits) {
  platform::RasterImage image{.width = width, .height = height, .mode = mode, .bits_per_channel = bits};
  image.pixels.resize(image.row_bytes() * static_cast<std::size_t>(height));
  std::mt19937 rng(12345);
  std::normal_distribution<double> noise(0.0, 4.0);
  const int channels = platform::channel_count(mode);
  const std::size_t step = bits == 16 ? 2 : 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
      const double dx = fx - 0.6, dy = fy - 0.4;
      // The disc has its centre at (0.6, 0.4) and a radius of 0.2 in relative units (0.2 squared
      // is 0.04), so it turns into an ellipse when the image is not square.
      const bool disc = dx * dx + dy * dy < 0.04;
      for (int c = 0; c < channels; ++c) {
        double v = 0;
        if ((mode == platform::PixelMode::RGBA || mode == platform::PixelMode::GRAY_ALPHA) && c == channels - 1) {
          // Alpha rises from left to right, from 127.5 to just under 255, and gets no noise.
          v = 255.0 * (0.5 + 0.5 * fx);
        } else {
          // Inside the disc the channels shift by +50, +20 and -10, which gives it a colour of its
          // own in RGB.
          v = 60 + 120 * fy + 40 * std::sin(fx * 9 + c) + (disc ? 50 - 30 * c : 0) + noise(rng);
        }
        const double clamped = std::clamp(v, 0.0, 255.0);
        // With RGB, x = 2 and c = 1 is sample 7 of its row: byte 7 at 8 bits, byte 14 at 16 bits.
        const std::size_t offset = static_cast<std::size_t>(y) * image.row_bytes() +
                                   (static_cast<std::size_t>(x) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)) * step;
        if (bits == 16) {
          const auto v16 = static_cast<std::uint16_t>(clamped * 257 + (x % 7));
          // 16-bit samples are stored with the high byte first.
          image.pixels[offset] = static_cast<std::uint8_t>(v16 >> 8);
          image.pixels[offset + 1] = static_cast<std::uint8_t>(v16 & 0xFF);
        } else {
          image.pixels[offset] = static_cast<std::uint8_t>(clamped);
        }
      }
    }
  }
  return image;
}

// The value goes into every channel, alpha included: 255 in RGBA is opaque white, 0 is fully
// transparent black.
platform::RasterImage solid(int width, int height, platform::PixelMode mode, std::uint8_t value) {
  platform::RasterImage image{.width = width, .height = height, .mode = mode, .bits_per_channel = 8};
  image.pixels.assign(image.row_bytes() * static_cast<std::size_t>(height), value);
  return image;
}

// Puts an Exif block with a GPS position, an XMP packet and a comment into an encoded JPEG. The
// image data itself is left as encoded.
std::string jpeg_with_gps(const platform::RasterImage& image) {
  const std::string plain = platform::encode_image(image, platform::ImageFormat::JPEG);
  // TIFF, little-endian: IFD0 holding only the GPS pointer, then the GPS IFD
  // with latitude reference and latitude.
  std::string tiff = std::string("II*\0", 4) + _le32(8);
  // Offsets count from the start of the TIFF header. The header takes 8 bytes and this directory 2
  // + 12 + 4 = 18, so the GPS directory starts at 26.
  tiff += _le16(1) + _ifd_entry(0x8825, 4, 1, _le32(26)) + _le32(0);
  // This directory takes 2 + 24 + 4 = 30 bytes, so the data after it starts at 56. "N" fits into
  // its entry, while the three rationals need 24 bytes and are referred to by that offset.
  tiff += _le16(2) + _ifd_entry(0x0001, 2, 2, std::string("N\0\0\0", 4)) + _ifd_entry(0x0002, 5, 3, _le32(56)) + _le32(0);
  // Degrees, minutes and seconds as fractions: 35/1, 40/1 and 0/1.
  tiff += _le32(35) + _le32(1) + _le32(40) + _le32(1) + _le32(0) + _le32(1);
  const std::string exif = std::string("Exif\0\0", 6) + tiff;
  const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + sample_xmp();
  const std::string comment = "camera owner: Yamada";
  std::string segments;
  // A JPEG segment length includes its own two bytes but not the marker, hence the + 2. Since the
  // field has 16 bits, a payload can be at most 65533 bytes.
  segments += "\xFF\xE1" + _be16(static_cast<std::uint16_t>(exif.size() + 2)) + exif;
  segments += "\xFF\xE1" + _be16(static_cast<std::uint16_t>(xmp.size() + 2)) + xmp;
  segments += "\xFF\xFE" + _be16(static_cast<std::uint16_t>(comment.size() + 2)) + comment;
  // The first two bytes are the start-of-image marker, which has to stay in front; the new
  // segments follow it directly.
  return plain.substr(0, 2) + segments + plain.substr(2);
}

// The length field counts the data alone, while the checksum covers type and data.
std::string png_chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return _be32(static_cast<std::uint32_t>(data.size())) + body + _be32(static_cast<std::uint32_t>(crc));
}

std::string png_with_metadata(const platform::RasterImage& image) {
  const std::string plain = platform::encode_image(image, platform::ImageFormat::PNG);
  // The signature has 8 bytes and the IHDR chunk 25: length 4, type 4, data 13, checksum 4. Chunks
  // inserted here come before any palette and image data.
  const std::size_t after_ihdr = 8 + 25;
  std::string chunks;
  // The explicit lengths keep the zero bytes inside the literals: 14 letters, the terminator and
  // the compression method make 16. The profile is only filler, so this sample suits tests of
  // chunk handling, not of colour conversion.
  chunks += png_chunk("iCCP", std::string("office printer\0\0", 16) + _zlib(std::string(300, 'p')));
  chunks += png_chunk("gAMA", _be32(45455));
  chunks += png_chunk("pHYs", _be32(3780) + _be32(3780) + std::string(1, '\1'));
  chunks += png_chunk("tEXt", std::string("Author\0Yamada Taro", 18));
  chunks += png_chunk("zTXt", std::string("Comment\0\0", 9) + _zlib("scanned at home"));
  // The five zeros are the keyword's terminator, the compression flag and method, and the ends of
  // an empty language tag and an empty translated keyword. The text then follows uncompressed.
  chunks += png_chunk("iTXt", std::string("Title\0\0\0\0\0", 10) + "訴状");
  chunks += png_chunk("eXIf", std::string("MM\0*", 4) + _be32(8) + _be16(0) + _be32(0));
  std::string out = plain.substr(0, after_ihdr) + chunks + plain.substr(after_ihdr);
  // sRGB must come before IDAT like the others; tEXt may also follow it.
  const std::size_t iend = out.size() - 12;
  return out.substr(0, after_ihdr) + png_chunk("sRGB", std::string(1, '\0')) + out.substr(after_ihdr, iend - after_ihdr) +
         png_chunk("tEXt", std::string("Software\0scanner", 16)) + out.substr(iend);
}

// Builds a 4 x 2 indexed PNG from nothing, without the encoder. The rows hold the indexes 0 1 2 3
// and 1 2 3 0 into red, green, blue and white.
std::string palette_png(bool with_transparency) {
  std::string ihdr = _be32(4) + _be32(2) + std::string("\x08\x03\x00\x00\x00", 5);
  std::string plte = std::string("\xFF\x00\x00\x00\x80\x00\x00\x00\xFF\xFF\xFF\xFF", 12);
  std::string raw;
  for (int y = 0; y < 2; ++y) {
    // Each row starts with a filter type byte; 0 means the row is stored unfiltered.
    raw += '\0';
    for (int x = 0; x < 4; ++x) raw += static_cast<char>((x + y) % 4);
  }
  std::string out = "\x89PNG\r\n\x1A\n" + png_chunk("IHDR", ihdr) + png_chunk("PLTE", plte);
  // Covers only the first two palette entries: red becomes transparent and green is opaque.
  // Entries not listed count as opaque.
  if (with_transparency) out += png_chunk("tRNS", std::string("\x00\xFF", 2));
  return out + png_chunk("IDAT", _zlib(raw)) + png_chunk("IEND", "");
}

// Lists the segment markers in file order, duplicates included, starting after the two-byte start
// marker. For example, a segment at 2 with length 16 leads to the next at 2 + 2 + 16 = 20.
std::vector<int> jpeg_markers(const std::string& bytes) {
  std::vector<int> out;
  std::size_t i = 2;
  while (i + 4 <= bytes.size() && static_cast<unsigned char>(bytes[i]) == 0xFF) {
    const int marker = static_cast<unsigned char>(bytes[i + 1]);
    out.push_back(marker);
    // Compressed image data follows the scan header and has no length field, so the walk cannot go
    // on past it.
    if (marker == 0xDA) break;
    const std::size_t length = (static_cast<unsigned char>(bytes[i + 2]) << 8) | static_cast<unsigned char>(bytes[i + 3]);
    i += 2 + length;
  }
  return out;
}

std::vector<int> jpeg_sampling_factors(const std::string& bytes) {
  std::vector<int> out;
  std::size_t i = 2;
  while (i + 4 <= bytes.size() && static_cast<unsigned char>(bytes[i]) == 0xFF) {
    const int marker = static_cast<unsigned char>(bytes[i + 1]);
    const std::size_t length = (static_cast<unsigned char>(bytes[i + 2]) << 8) | static_cast<unsigned char>(bytes[i + 3]);
    // Only these frame headers are read; 0xC4, for instance, is a table segment. Byte 9 from the
    // marker is the component count, then come three bytes per component, the middle one holding
    // the sampling. It is returned unsplit: 2 x 2 is 0x22, or 34.
    if (marker >= 0xC0 && marker <= 0xC2) {
      const int components = static_cast<unsigned char>(bytes[i + 9]);
      for (int c = 0; c < components; ++c) out.push_back(static_cast<unsigned char>(bytes[i + 10 + 3 * static_cast<std::size_t>(c) + 1]));
      break;
    }
    i += 2 + length;
  }
  return out;
}

// Walks the chunks after the 8-byte signature and returns their types in order, duplicates
// included. Each chunk adds 12 bytes to its data: length, type and checksum.
std::vector<std::string> png_chunk_types(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t i = 8;
  while (i + 12 <= bytes.size()) {
    const std::size_t length = (static_cast<std::size_t>(static_cast<unsigned char>(bytes[i])) << 24) |
                               (static_cast<std::size_t>(static_cast<unsigned char>(bytes[i + 1])) << 16) |
                               (static_cast<std::size_t>(static_cast<unsigned char>(bytes[i + 2])) << 8) |
                               static_cast<unsigned char>(bytes[i + 3]);
    out.push_back(bytes.substr(i + 4, 4));
    i += 12 + length;
  }
  return out;
}

// Makes an MP3 with a title tag at the front, silent-looking frames of zero bytes, and an
// older-style tag at the end, so both tag places are filled.
std::string mp3_with_tags() {
  const std::string title = "Secret meeting";
  std::string frame = "TIT2" + _be32(static_cast<std::uint32_t>(title.size() + 1)) + std::string(2, '\0') + '\0' + title;
  std::string padding(64, '\0');
  const std::uint32_t size = static_cast<std::uint32_t>(frame.size() + padding.size());
  // The tag size uses seven bits per byte so that it cannot look like an audio sync. It leaves out
  // the 10-byte header: a 25-byte frame plus 64 bytes of padding gives 89, stored as 00 00 00 59.
  std::string syncsafe = {static_cast<char>((size >> 21) & 0x7F), static_cast<char>((size >> 14) & 0x7F),
                          static_cast<char>((size >> 7) & 0x7F), static_cast<char>(size & 0x7F)};
  std::string out = std::string("ID3\x03\x00\x00", 6) + syncsafe + frame + padding;
  // MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 417-byte frames.
  for (int i = 0; i < 40; ++i) out += std::string("\xFF\xFB\x90\x00", 4) + std::string(413, '\0');
  // The closing tag must be exactly 128 bytes: 3 + 30 + 30 + 30 + 4 + 30 + 1. That is why short
  // texts are padded with zeros to 30.
  std::string v1 = "TAG" + std::string("Recorded call").append(30 - 13, '\0') + std::string("Yamada").append(24, '\0') +
                   std::string(30, '\0') + "2024" + std::string(30, '\0') + std::string(1, '\xFF');
  return out + v1;
}

std::string mp4_with_tags() {
  const std::string data = _atom("data", _be32(1) + _be32(0) + "Deposition");
  // The second literal is split because "A" is a hex digit and would otherwise be read as part of
  // the \xA9 escape.
  const std::string ilst = _atom("ilst", _atom("\xA9nam", data) + _atom("\xA9" "ART", _atom("data", _be32(1) + _be32(0) + "Yamada")));
  const std::string hdlr = _atom("hdlr", _be32(0) + _be32(0) + "mdir" + "appl" + std::string(8, '\0') + std::string(1, '\0'));
  // Unlike a plain container, meta has four bytes of version and flags ahead of its children.
  const std::string meta = _atom("meta", _be32(0) + hdlr + ilst);
  // With the matrix and the last fields this body comes to 100 bytes, the size of a version 0
  // header. The movie has no tracks and a duration of 0.
  std::string mvhd_body = _be32(0) + _be32(0) + _be32(0) + _be32(1000) + _be32(0) + _be32(0x00010000) + _be16(0x0100) +
                          std::string(10, '\0');
  const std::int32_t matrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
  for (auto m : matrix) mvhd_body += _be32(static_cast<std::uint32_t>(m));
  mvhd_body += std::string(24, '\0') + _be32(2);
  const std::string moov = _atom("moov", _atom("mvhd", mvhd_body) + _atom("udta", meta));
  return _atom("ftyp", std::string("isom") + _be32(512) + "isomiso2mp41") + moov + _atom("mdat", std::string(64, '\0'));
}

double psnr(const platform::RasterImage& a, const platform::RasterImage& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    const double d = static_cast<double>(a.pixels[i]) - b.pixels[i];
    sum += d * d;
  }
  const double mse = sum / static_cast<double>(a.pixels.size());
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Content and write time together also reveal a file that was rewritten with the same bytes.
FileSnapshot snapshot(const std::filesystem::path& path) {
  return {read_file(path), std::filesystem::last_write_time(path)};
}

std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) out.push_back(platform::path_to_utf8(entry.path().filename()));
  // Directory iteration has no defined order, so sorting is what makes the list comparable.
  // Subfolders are listed by name but not entered.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace kelvra::testing
