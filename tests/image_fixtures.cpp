#include "image_fixtures.hpp"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <csetjmp>
#include <random>
#include <set>
#include <stdexcept>

#include <exiv2/exif.hpp>
#include <jpeglib.h>
#include <png.h>

#include "pdf_fixtures.hpp"
#include "platform/image/image_codec.hpp"
#include "test_support.hpp"

namespace kelvra::testing {

using namespace std::string_literals;

// Returns the bare TIFF structure without the "Exif\0\0" prefix: make_jpeg adds that prefix
// itself, while a PNG eXIf chunk takes the block as it is. A key given twice keeps its last value.
std::string make_exif_block(const std::vector<std::pair<std::string, std::string>>& ascii_tags, bool gps) {
  Exiv2::ExifData data;
  for (const auto& [key, value] : ascii_tags) data[key] = value;
  if (gps) data["Exif.GPSInfo.GPSLatitudeRef"] = "N";
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, data);
  return std::string(blob.begin(), blob.end());
}

std::string make_jpeg(const JpegOptions& options) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer the library allocates the output itself. The pointer and size are final
  // only after jpeg_finish_compress, and the memory is then ours to free.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = 8;
  cinfo.image_height = 8;
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  // The defaults depend on in_color_space, so that is set first. They also reset quality, the JFIF
  // switch and the densities, so those must be set afterwards.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, options.quality, TRUE);
  cinfo.write_JFIF_header = options.jfif ? TRUE : FALSE;
  cinfo.density_unit = options.density_unit;
  cinfo.X_density = 72;
  cinfo.Y_density = 72;
  if (options.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // Markers may be written only between jpeg_start_compress and the first scanline. libjpeg adds
  // the length field itself, so the payload holds the content alone, at most 65533 bytes.
  auto marker = [&](int code, const std::string& payload) {
    jpeg_write_marker(&cinfo, code, reinterpret_cast<const JOCTET*>(payload.data()),
                      static_cast<unsigned>(payload.size()));
  };
  // The s suffix matters here and below: a plain literal would end at its first zero byte.
  if (!options.exif.empty()) marker(JPEG_APP0 + 1, "Exif\0\0"s + options.exif);
  if (options.xmp) marker(JPEG_APP0 + 1, "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>"s);
  if (options.icc_profile) marker(JPEG_APP0 + 2, "ICC_PROFILE\0\x01\x01"s + std::string(16, '\0'));
  if (!options.comment.empty()) marker(JPEG_COM, options.comment);
  if (!options.iptc_caption.empty()) {
    // The dataset carries a two-byte big-endian length, so a 5-byte caption gives a 10-byte
    // record.
    const std::string iptc = "\x1C\x02\x78"s + static_cast<char>(options.iptc_caption.size() >> 8) +
                             static_cast<char>(options.iptc_caption.size() & 0xFF) + options.iptc_caption;
    // The resource has an empty name padded to two bytes, then the record size as four big-endian
    // bytes: 0, 0, 0, 10 for that 5-byte caption.
    const std::string resource = "8BIM\x04\x04\0\0"s + static_cast<char>(iptc.size() >> 24) +
                                 static_cast<char>(iptc.size() >> 16) + static_cast<char>(iptc.size() >> 8) +
                                 static_cast<char>(iptc.size()) + iptc;
    marker(JPEG_APP0 + 13, "Photoshop 3.0\0"s + resource);
  }
  JSAMPLE row[8] = {0, 32, 64, 96, 128, 160, 192, 224};
  JSAMPROW rows[1] = {row};
  while (cinfo.next_scanline < cinfo.image_height) jpeg_write_scanlines(&cinfo, rows, 1);
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // Copied before the free, since jpeg_destroy_compress does not release the memory destination's
  // buffer.
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

std::string make_picture_jpeg(const platform::RasterImage& image, int quality, bool progressive) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  const bool grey = image.mode == platform::PixelMode::GRAY;
  cinfo.image_width = static_cast<JDIMENSION>(image.width);
  cinfo.image_height = static_cast<JDIMENSION>(image.height);
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row[1] = {const_cast<JSAMPROW>(image.pixels.data() + image.row_bytes() * cinfo.next_scanline)};
    jpeg_write_scanlines(&cinfo, row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

namespace {

void _png_append(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

}  // namespace

std::string make_png(const PngOptions& options) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back to this point, where the structs are released and the
  // error goes on as a C++ exception.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng could not write the fixture");
  }
  png_set_write_fn(png, &out, _png_append, nullptr);
  png_set_IHDR(png, info, 2, 2, 8, PNG_COLOR_TYPE_GRAY,
               options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // 2835 pixels per metre is about 72 dpi (2835 * 0.0254 = 72.01).
  if (options.phys_per_metre) png_set_pHYs(png, info, 2835, 2835, PNG_RESOLUTION_METER);
  if (options.gamma) png_set_gAMA(png, info, 0.45455);
  // The elements start zeroed, so the fields not set below are null. The key and text pointers
  // refer to strings owned by options; libpng takes them as non-const.
  std::vector<png_text> texts(options.texts.size());
  for (std::size_t i = 0; i < options.texts.size(); ++i) {
    texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[i].key = const_cast<char*>(options.texts[i].first.c_str());
    texts[i].text = const_cast<char*>(options.texts[i].second.c_str());
    texts[i].text_length = options.texts[i].second.size();
  }
  if (!texts.empty()) png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
  std::string exif = options.exif;
  if (!exif.empty())
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), reinterpret_cast<png_bytep>(exif.data()));
  // Writes the header and the metadata set so far, so the png_set calls above must come first.
  png_write_info(png, info);
  png_byte row[2] = {0, 255};
  // Seven passes for Adam7, otherwise one. libpng picks the pixels of each pass itself, so every
  // pass is given all the full rows.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < 2; ++y) png_write_row(png, row);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string make_gif(bool comment, bool loop) {
  // A 1x1 image with a two-colour global palette. The optional extension blocks must stand between
  // the palette and the image descriptor.
  std::string gif = "GIF89a\x01\x00\x01\x00\x80\x00\x00"s + "\xff\xff\xff\x00\x00\x00"s;
  if (loop) gif += "\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"s;
  if (comment) gif += "\x21\xfe\x05hello\x00"s;
  gif += "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b"s;
  return gif;
}

namespace {

// Low byte first; bits above the requested bytes are dropped. _le(0x8825, 2) gives 25 88.
std::string _le(std::uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

}  // namespace

std::string make_bmp(std::uint32_t pixels_per_metre) {
  const std::string pixels = "\x00\x00\xff\x00"s;  // one red pixel, row padded to 4 bytes
  // The two headers take 14 + 40 bytes, so the pixel data starts at 54 and the whole file is 58
  // bytes.
  std::string bmp = "BM" + _le(14 + 40 + 4, 4) + _le(0, 4) + _le(14 + 40, 4);
  bmp += _le(40, 4) + _le(1, 4) + _le(1, 4) + _le(1, 2) + _le(24, 2) + _le(0, 4) + _le(4, 4);
  bmp += _le(pixels_per_metre, 4) + _le(pixels_per_metre, 4) + _le(0, 4) + _le(0, 4);
  return bmp + pixels;
}

std::string make_tiff(bool make, bool gps) {
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
  };
  std::vector<Entry> entries = {{256, 3, 1, 1}, {257, 3, 1, 1}, {258, 3, 1, 8}, {259, 3, 1, 1},
                                {262, 3, 1, 1}, {273, 4, 1, 0}, {278, 3, 1, 1}, {279, 4, 1, 1}};
  if (make) entries.push_back({271, 2, 4, 0});
  if (gps) entries.push_back({0x8825, 4, 1, 0});
  // A directory is a two-byte count, 12 bytes per entry and a four-byte offset of the next
  // directory.
  const std::uint32_t ifd_size = 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
  const std::uint32_t after_ifd = 8 + ifd_size;
  // Layout after IFD0: the Make text, the GPS directory, the pixel.
  const std::uint32_t make_at = after_ifd;
  // The text and the GPS directory are written even when no entry refers to them, so these offsets
  // depend only on the entry count. With ten entries the directory takes 126 bytes, make_at is
  // 134, gps_at 138 and pixel_at 156.
  const std::uint32_t gps_at = make_at + 4;
  const std::uint32_t gps_size = 2 + 12 + 4;
  const std::uint32_t pixel_at = gps_at + gps_size;
  std::string tiff = "II*\0"s + _le(8, 4) + _le(static_cast<std::uint32_t>(entries.size()), 2);
  for (Entry e : entries) {
    if (e.tag == 273) e.value = pixel_at;
    if (e.tag == 271) e.value = make_at;
    if (e.tag == 0x8825) e.value = gps_at;
    // In little-endian order a SHORT occupies the first two bytes of the value field, so the
    // four-byte write fits both SHORT and LONG values.
    tiff += _le(e.tag, 2) + _le(e.type, 2) + _le(e.count, 4) + _le(e.value, 4);
  }
  tiff += _le(0, 4);
  // Three letters and a NUL fill the 4 bytes reserved between make_at and gps_at.
  tiff += "ACME"s.substr(0, 3) + '\0';
  tiff += _le(1, 2) + _le(1, 2) + _le(2, 2) + _le(2, 4) + "N\0\0\0"s + _le(0, 4);  // GPSLatitudeRef
  tiff += '\x80';
  return tiff;
}

namespace {

std::string _be(std::uint32_t v, int bytes) {
  std::string s;
  for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// value4 must be exactly four bytes, or the entry is no longer 12 bytes long and the offsets after
// it shift.
std::string _ifd_entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, const std::string& value4) {
  return _le(tag, 2) + _le(type, 2) + _le(count, 4) + value4;
}

}  // namespace

platform::RasterImage photo_like(int width, int height, platform::PixelMode mode, int bits) {
  platform::RasterImage image{.width = width, .height = height, .mode = mode, .bits_per_channel = bits};
  image.pixels.resize(image.row_bytes() * static_cast<std::size_t>(height));
  // The fixed seed makes repeated calls with the same arguments return the same pixels.
  std::mt19937 rng(12345);
  std::normal_distribution<double> noise(0.0, 4.0);
  const int channels = platform::channel_count(mode);
  const std::size_t step = bits == 16 ? 2 : 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
      const double dx = fx - 0.6, dy = fy - 0.4;
      // A disc of radius 0.2 in relative coordinates (0.2 squared is 0.04), which gives the
      // picture a hard edge.
      const bool disc = dx * dx + dy * dy < 0.04;
      for (int c = 0; c < channels; ++c) {
        double v = 0;
        if ((mode == platform::PixelMode::RGBA || mode == platform::PixelMode::GRAY_ALPHA) && c == channels - 1) {
          // Alpha is a smooth ramp from half opaque at the left towards opaque at the right,
          // without noise.
          v = 255.0 * (0.5 + 0.5 * fx);
        } else {
          // The disc shifts the channels differently: +50, +20 and -10 for channels 0, 1 and 2.
          v = 60 + 120 * fy + 40 * std::sin(fx * 9 + c) + (disc ? 50 - 30 * c : 0) + noise(rng);
        }
        const double clamped = std::clamp(v, 0.0, 255.0);
        const std::size_t offset = static_cast<std::size_t>(y) * image.row_bytes() +
                                   (static_cast<std::size_t>(x) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)) * step;
        if (bits == 16) {
          // The factor 257 repeats a whole 8-bit value in both bytes, and x % 7 varies the low
          // one. A value of 100 at x = 3 gives 25703, stored high byte first as 64 67.
          const auto v16 = static_cast<std::uint16_t>(clamped * 257 + (x % 7));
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

// Every byte gets the value, so in modes with alpha the opacity is set along with the colour.
platform::RasterImage solid(int width, int height, platform::PixelMode mode, std::uint8_t value) {
  platform::RasterImage image{.width = width, .height = height, .mode = mode, .bits_per_channel = 8};
  image.pixels.assign(image.row_bytes() * static_cast<std::size_t>(height), value);
  return image;
}

std::string jpeg_with_gps(const platform::RasterImage& image) {
  const std::string plain = platform::encode_image(image, platform::ImageFormat::JPEG);
  // TIFF, little-endian: IFD0 holding only the GPS pointer, then the GPS IFD
  // with latitude reference and latitude.
  std::string tiff = std::string("II*\0", 4) + _le(8, 4);
  // IFD0 starts at 8 and takes 2 + 12 + 4 bytes, which puts the GPS directory at 26. That one
  // takes 2 + 24 + 4 bytes, so the latitude values start at 56.
  tiff += _le(1, 2) + _ifd_entry(0x8825, 4, 1, _le(26, 4)) + _le(0, 4);
  tiff += _le(2, 2) + _ifd_entry(0x0001, 2, 2, std::string("N\0\0\0", 4)) + _ifd_entry(0x0002, 5, 3, _le(56, 4)) + _le(0, 4);
  // Three rationals as numerator and denominator pairs: 35/1, 40/1 and 0/1, that is 35 degrees 40
  // minutes.
  tiff += _le(35, 4) + _le(1, 4) + _le(40, 4) + _le(1, 4) + _le(0, 4) + _le(1, 4);
  const std::string exif = std::string("Exif\0\0", 6) + tiff;
  const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + sample_xmp();
  const std::string comment = "camera owner: Yamada";
  std::string segments;
  // The segment length counts its own two bytes but not the marker. It has only 16 bits, so a
  // payload must stay within 65533 bytes.
  segments += "\xFF\xE1" + _be(static_cast<std::uint16_t>(exif.size() + 2), 2) + exif;
  segments += "\xFF\xE1" + _be(static_cast<std::uint16_t>(xmp.size() + 2), 2) + xmp;
  segments += "\xFF\xFE" + _be(static_cast<std::uint16_t>(comment.size() + 2), 2) + comment;
  // The first two bytes are the SOI marker; the new segments go between it and everything the
  // encoder wrote next.
  return plain.substr(0, 2) + segments + plain.substr(2);
}

std::string png_chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  // The checksum covers the type and the data but not the length field.
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return _be(static_cast<std::uint32_t>(data.size()), 4) + body + _be(static_cast<std::uint32_t>(crc), 4);
}

std::string png_with_metadata(const platform::RasterImage& image) {
  const std::string plain = platform::encode_image(image, platform::ImageFormat::PNG);
  // The signature is 8 bytes and IHDR is 25: length 4, type 4, data 13, checksum 4.
  const std::size_t after_ihdr = 8 + 25;
  std::string chunks;
  // The first zero ends the profile name and the second is the compression method. The explicit
  // size keeps both in the string.
  chunks += png_chunk("iCCP", std::string("office printer\0\0", 16) + zlib_deflated(std::string(300, 'p')));
  chunks += png_chunk("gAMA", _be(45455, 4));
  chunks += png_chunk("pHYs", _be(3780, 4) + _be(3780, 4) + std::string(1, '\1'));
  chunks += png_chunk("tEXt", std::string("Author\0Yamada Taro", 18));
  chunks += png_chunk("zTXt", std::string("Comment\0\0", 9) + zlib_deflated("scanned at home"));
  // The five zeros are the end of the keyword, the compression flag, the method, an empty language
  // tag and an empty translated keyword.
  chunks += png_chunk("iTXt", std::string("Title\0\0\0\0\0", 10) + "訴状");
  chunks += png_chunk("eXIf", std::string("MM\0*", 4) + _be(8, 4) + _be(0, 2) + _be(0, 4));
  std::string out = plain.substr(0, after_ihdr) + chunks + plain.substr(after_ihdr);
  // sRGB must come before IDAT like the others; tEXt may also follow it.
  const std::size_t iend = out.size() - 12;
  return out.substr(0, after_ihdr) + png_chunk("sRGB", std::string(1, '\0')) + out.substr(after_ihdr, iend - after_ihdr) +
         png_chunk("tEXt", std::string("Software\0scanner", 16)) + out.substr(iend);
}

std::string palette_png(bool with_transparency) {
  std::string ihdr = _be(4, 4) + _be(2, 4) + std::string("\x08\x03\x00\x00\x00", 5);
  std::string plte = std::string("\xFF\x00\x00\x00\x80\x00\x00\x00\xFF\xFF\xFF\xFF", 12);
  std::string raw;
  for (int y = 0; y < 2; ++y) {
    // Each row begins with filter type 0, followed by one palette index per pixel: 0 1 2 3, then 1
    // 2 3 0.
    raw += '\0';
    for (int x = 0; x < 4; ++x) raw += static_cast<char>((x + y) % 4);
  }
  std::string out = "\x89PNG\r\n\x1A\n" + png_chunk("IHDR", ihdr) + png_chunk("PLTE", plte);
  // Entry 0 becomes fully transparent and entry 1 opaque; palette entries beyond the list stay
  // opaque. The chunk must stand between PLTE and IDAT.
  if (with_transparency) out += png_chunk("tRNS", std::string("\x00\xFF", 2));
  return out + png_chunk("IDAT", zlib_deflated(raw)) + png_chunk("IEND", "");
}

std::vector<int> jpeg_markers(const std::string& bytes) {
  std::vector<int> out;
  std::size_t i = 2;
  while (i + 4 <= bytes.size() && static_cast<unsigned char>(bytes[i]) == 0xFF) {
    const int marker = static_cast<unsigned char>(bytes[i + 1]);
    out.push_back(marker);
    // Compressed data follows the scan header without a length to skip by, so the walk ends here
    // with 0xDA as the last marker.
    if (marker == 0xDA) break;
    const std::size_t length = (static_cast<unsigned char>(bytes[i + 2]) << 8) | static_cast<unsigned char>(bytes[i + 3]);
    // The length includes its own two bytes, so only the marker's two are added.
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
    if (marker >= 0xC0 && marker <= 0xC2) {
      // Marker, length, precision, height and width take 9 bytes before the component count. Three
      // bytes per component follow, the middle one holding both factors: 0x22 means 2x2.
      const int components = static_cast<unsigned char>(bytes[i + 9]);
      for (int c = 0; c < components; ++c) out.push_back(static_cast<unsigned char>(bytes[i + 10 + 3 * static_cast<std::size_t>(c) + 1]));
      break;
    }
    i += 2 + length;
  }
  return out;
}

std::vector<std::string> png_chunk_types(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t i = 8;
  while (i + 12 <= bytes.size()) {
    const std::size_t length = (static_cast<std::size_t>(static_cast<unsigned char>(bytes[i])) << 24) |
                               (static_cast<std::size_t>(static_cast<unsigned char>(bytes[i + 1])) << 16) |
                               (static_cast<std::size_t>(static_cast<unsigned char>(bytes[i + 2])) << 8) |
                               static_cast<unsigned char>(bytes[i + 3]);
    out.push_back(bytes.substr(i + 4, 4));
    // Length, type and checksum add 12 bytes to the data, so a 13-byte IHDR at 8 is followed by
    // the next chunk at 33.
    i += 12 + length;
  }
  return out;
}

// The match is exact and case-sensitive: "Orientation" is in the set, "orientation" is not.
bool is_display_entry(const std::string& field) {
  static const std::set<std::string> display = {
      "jfif",         "jfif_version", "jfif_unit", "jfif_density", "dpi",  "aspect",     "icc_profile",
      "gamma",        "srgb",         "chromaticity", "transparency", "exif", "Orientation"};
  return display.contains(field);
}

// Compares byte by byte against a peak of 255, so b must hold at least as many bytes as a. A
// difference of 1 everywhere gives about 48.1 dB.
double psnr(const platform::RasterImage& a, const platform::RasterImage& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    const double d = static_cast<double>(a.pixels[i]) - b.pixels[i];
    sum += d * d;
  }
  const double mse = sum / static_cast<double>(a.pixels.size());
  // Equal images would divide by zero, so they get the fixed value 99.
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace kelvra::testing
