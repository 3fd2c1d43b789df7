/*
 * Lists which metadata an image file carries, without decoding its pixels. read_image_metadata
 * picks a walker by the first bytes; the walker steps through segments, chunks or blocks with a
 * _Reader and collects entry names. JPEG and PNG walks also keep the first raw EXIF block, which
 * _read_exif decodes with exiv2 afterwards, while the TIFF walk reads the primary directory
 * itself. Running past the end throws _Truncated, which a walker turns into a _Failure or, for PNG
 * and GIF, into a quiet stop once picture data was found; failures leave as Error.
 */
#include "platform/image/image_metadata.hpp"

#include <exiv2/error.hpp>
#include <exiv2/exif.hpp>
#include <exiv2/tags.hpp>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <new>
#include <unordered_set>

#include "platform/image/internal/image_metadata.hpp"
#include "platform/os/filesystem.hpp"

namespace kelvra::platform {

// The names are those the walkers add, so a new w.add needs a row here. <keyword>, <tag name> and
// appN stand for names built from the file's content.
const std::vector<ImageEntryName> IMAGE_ENTRY_NAMES = {
    {"JPEG", "jfif", "JFIF ヘッダー（APP0）"},
    {"JPEG", "jfif_version", "JFIF の版"},
    {"JPEG", "jfif_unit", "JFIF の密度の単位"},
    {"JPEG", "jfif_density", "JFIF の密度（縦横の比率または解像度）"},
    {"JPEG", "dpi", "JFIF に記録された解像度（単位がインチまたはセンチのとき）"},
    {"JPEG", "jfxx", "JFIF 拡張（サムネイル）"},
    {"JPEG", "exif", "Exif ブロック（APP1）"},
    {"JPEG", "xmp", "XMP メタデータ（APP1）"},
    {"JPEG", "icc_profile", "ICC カラープロファイル（APP2）"},
    {"JPEG", "mp", "マルチピクチャー情報（APP2）"},
    {"JPEG", "photoshop", "Photoshop の情報・IPTC（APP13）"},
    {"JPEG", "adobe", "Adobe セグメント（APP14）"},
    {"JPEG", "adobe_transform", "Adobe セグメントの色変換指定"},
    {"JPEG", "appN", "そのほかのアプリケーションセグメント（app0〜app15）"},
    {"JPEG", "comment", "コメント（COM）"},
    {"JPEG", "progressive", "プログレッシブ符号化"},
    {"PNG", "interlace", "インターレース（IHDR）"},
    {"PNG", "dpi", "解像度（pHYs、単位がメートル）"},
    {"PNG", "aspect", "画素の縦横比（pHYs、単位なし）"},
    {"PNG", "gamma", "ガンマ値（gAMA）"},
    {"PNG", "srgb", "sRGB の指定（sRGB）"},
    {"PNG", "chromaticity", "色度（cHRM）"},
    {"PNG", "icc_profile", "ICC カラープロファイル（iCCP）"},
    {"PNG", "transparency", "透過色（tRNS）"},
    {"PNG", "time", "最終更新日時（tIME）"},
    {"PNG", "exif", "Exif ブロック（eXIf）"},
    {"PNG", "loop", "アニメーション（acTL）"},
    {"PNG", "<keyword>", "テキスト（tEXt・zTXt・iTXt）のキーワードそのもの（例: Author、Software、XML:com.adobe.xmp）"},
    {"GIF", "version", "GIF の版（GIF87a・GIF89a）"},
    {"GIF", "background", "背景色の番号"},
    {"GIF", "duration", "表示時間（0 でないとき）"},
    {"GIF", "transparency", "透過色"},
    {"GIF", "loop", "アニメーションの繰り返し（NETSCAPE2.0）"},
    {"GIF", "comment", "コメント拡張"},
    {"GIF", "xmp", "XMP メタデータ（アプリケーション拡張）"},
    {"GIF", "icc_profile", "ICC カラープロファイル（アプリケーション拡張）"},
    {"GIF", "extension", "そのほかのアプリケーション拡張・テキスト拡張"},
    {"BMP", "compression", "圧縮方式（すべての BMP にあります）"},
    {"BMP", "dpi", "解像度（0 でないとき）"},
    {"BMP", "icc_profile", "ICC カラープロファイル（埋め込みまたはファイル名）"},
    {"TIFF", "<tag name>", "先頭の画像の IFD0 の各タグ（Exif の IFD0 と同じ名前）"},
};

namespace {

// Like _Failure, no std::exception, so the handlers for that type do not swallow it.
struct _Truncated {};

// Why a walk stopped, for the log; the error says which file.
struct _Failure {
  std::string why;
};

[[noreturn]] void _fail(const std::string& why) { throw _Failure{why}; }

// Reads the file piece by piece; running past its end throws _Truncated,
// which each walker turns into failure or a quiet stop.
class _Reader {
 public:
  explicit _Reader(const std::filesystem::path& path) : in_(path, std::ios::binary) {
    if (!in_) _fail("cannot open the file");
    in_.seekg(0, std::ios::end);
    const std::streamoff end = in_.tellg();
    if (!in_ || end < 0) _fail("cannot read the file");
    size_ = static_cast<std::uint64_t>(end);
    in_.seekg(0);
  }
  std::uint64_t size() const { return size_; }
  std::uint64_t tell() { return static_cast<std::uint64_t>(in_.tellg()); }
  void seek(std::uint64_t pos) {
    if (pos > size_) throw _Truncated{};
    in_.seekg(static_cast<std::streamoff>(pos));
  }
  void skip(std::uint64_t n) {
    // Written as a subtraction, since tell() + n could wrap for a large n.
    if (n > size_ - tell()) throw _Truncated{};
    in_.ignore(static_cast<std::streamsize>(n));
  }
  std::string read(std::uint64_t n) {
    // Checked before the string is allocated, so a false length in a small file costs no memory.
    if (n > size_ - tell()) throw _Truncated{};
    std::string s(n, '\0');
    in_.read(s.data(), static_cast<std::streamsize>(n));
    if (static_cast<std::uint64_t>(in_.gcount()) != n) throw _Truncated{};
    return s;
  }
  std::uint8_t u8() { return static_cast<std::uint8_t>(read(1)[0]); }
  // At most 4 bytes: with more, the first ones would be shifted out of the 32 bits.
  std::uint32_t be(int bytes) { return _big(read(bytes)); }
  std::uint32_t le(int bytes) { return _little(read(bytes)); }

  // Most significant byte first: 01 2C gives 300. _little reads 2C 01 as the same number.
  static std::uint32_t _big(std::string_view s) {
    std::uint32_t v = 0;
    for (char c : s) v = (v << 8) | static_cast<std::uint8_t>(c);
    return v;
  }
  static std::uint32_t _little(std::string_view s) {
    std::uint32_t v = 0;
    for (auto it = s.rbegin(); it != s.rend(); ++it) v = (v << 8) | static_cast<std::uint8_t>(*it);
    return v;
  }

 private:
  std::ifstream in_;  // closed when the reader goes
  std::uint64_t size_ = 0;
};

// Appends a name not listed yet, up to the bound.
void _add_unique(std::vector<std::string>& list, std::unordered_set<std::string>& listed, std::string name) {
  // The set answers whether a name is known, the vector keeps the order of discovery. Once the
  // bound is reached, further names are dropped without an error.
  if (list.size() >= MAX_LISTED_IMAGE_ENTRIES || listed.contains(name)) return;
  listed.insert(name);
  list.push_back(std::move(name));
}

struct _Walk {
  ImageMetadata& out;
  std::string exif;  // the first raw EXIF block, TIFF header first
  bool adobe_segment = false;
  int frame_components = 0;
  std::unordered_set<std::string> listed;
  void add(std::string name) { _add_unique(out.file_entries, listed, std::move(name)); }
};

void _silence_exiv2() {
  // exiv2's log settings hold for the whole process, so they are set once even when several
  // threads arrive here.
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::LogMsg::setHandler(nullptr);
  });
}

// A damaged EXIF block yields what exiv2 could make of it; the "exif" entry
// still tells that the block is there.
void _read_exif(const std::string& blob, ImageMetadata& out) {
  if (blob.empty()) return;
  _silence_exiv2();
  try {
    Exiv2::ExifData data;
    Exiv2::ExifParser::decode(data, reinterpret_cast<const Exiv2::byte*>(blob.data()),
                              static_cast<std::uint32_t>(blob.size()));
    std::unordered_set<std::string> listed(out.ifd0_tags.begin(), out.ifd0_tags.end());
    for (const Exiv2::Exifdatum& d : data) {
      const std::string group = d.groupName();
      // GPS is reported as a flag, set by any datum of that group. Of the names, just those in
      // Image, the primary directory, are listed.
      if (group == "GPSInfo") out.has_gps_entries = true;
      if (group != "Image") continue;
      _add_unique(out.ifd0_tags, listed, _ifd0_tag_name(d.tag()));
    }
  } catch (const std::bad_alloc&) {
    throw;  // not a damaged block: nothing may be reported as absent for it
  } catch (const std::exception&) {
    // exiv2's own errors on a damaged block: what it decoded stays listed.
  }
}

// length counts the payload without the two length bytes. Up to 64 bytes are enough to recognise
// the identifier; the walker seeks to the next segment by absolute position, so it does not matter
// where this leaves the reader.
void _jpeg_app(int n, _Reader& r, std::uint64_t length, _Walk& w) {
  const std::uint64_t start = r.tell();
  const std::string head = r.read(std::min<std::uint64_t>(length, 64));
  if (n == 0 && head.starts_with(std::string_view("JFIF\0", 5))) {
    w.add("jfif");
    // The fixed part has 14 bytes: 5 of identifier, 2 of version, the unit at 7, the densities at
    // 8 and 10, the thumbnail size at 12.
    if (head.size() >= 14) {
      w.add("jfif_version");
      w.add("jfif_unit");
      w.add("jfif_density");
      const auto unit = static_cast<std::uint8_t>(head[7]);
      // Unit 0 gives a mere ratio, so the unit must be inches (1) or centimetres (2) and both
      // densities nonzero: 01 00 48 00 48 is 72 per inch.
      if ((unit == 1 || unit == 2) && _Reader::_big(head.substr(8, 2)) && _Reader::_big(head.substr(10, 2)))
        w.add("dpi");
    }
  } else if (n == 0 && head.starts_with(std::string_view("JFXX\0", 5))) {
    w.add("jfxx");
  } else if (n == 1 && head.starts_with(std::string_view("Exif\0\0", 6))) {
    w.add("exif");
    // Later EXIF segments are not kept. The matched prefix proves length >= 6, so length - 6
    // cannot wrap.
    if (w.exif.empty()) {
      r.seek(start + 6);
      w.exif = r.read(length - 6);
    }
  } else if (n == 1 && (head.starts_with("http://ns.adobe.com/xap/1.0/") ||
                        head.starts_with("http://ns.adobe.com/xmp/extension/"))) {
    w.add("xmp");
  } else if (n == 2 && head.starts_with(std::string_view("ICC_PROFILE\0", 12))) {
    w.add("icc_profile");
  } else if (n == 2 && head.starts_with(std::string_view("MPF\0", 4))) {
    w.add("mp");
  } else if (n == 13 && head.starts_with("Photoshop 3.0")) {
    w.add("photoshop");
  } else if (n == 14 && head.starts_with("Adobe")) {
    w.adobe_segment = true;  // judged once the frame header tells the colour model
  } else {
    w.add("app" + std::to_string(n));
  }
}

// C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic coding
// conditions).
bool _is_frame_marker(int m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// Segments up to the first scan; the entropy-coded data is never read.
void _walk_jpeg(_Reader& r, _Walk& w) {
  try {
    r.seek(2);
    bool frame = false;
    for (;;) {
      if (r.u8() != 0xFF) _fail("JPEG marker not found");
      // FF fill bytes may precede the marker code, so they are read over until another value
      // comes.
      int m = 0xFF;
      while (m == 0xFF) m = r.u8();
      // TEM, the restart markers and SOI stand alone, with no length after them.
      if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) continue;
      if (m == 0xD9 || m == 0x00) _fail("JPEG without image data");
      const std::uint32_t length = r.be(2);
      // The length includes its own two bytes: 16 means 14 bytes of payload, with the next marker
      // at start + 14.
      if (length < 2) _fail("JPEG segment length invalid");
      const std::uint64_t start = r.tell();
      if (m >= 0xE0 && m <= 0xEF) _jpeg_app(m - 0xE0, r, length - 2, w);
      if (m == 0xFE) w.add("comment");
      if (_is_frame_marker(m)) {
        frame = true;
        if (m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE) w.add("progressive");
        // Precision takes 1 byte, height and width 2 each, so the component count is at index 5.
        const std::string header = r.read(std::min<std::uint32_t>(length - 2, 6));
        if (header.size() == 6) w.frame_components = static_cast<std::uint8_t>(header[5]);
      }
      if (m == 0xDA) {
        if (!frame) _fail("JPEG without a frame header");
        // In a four-channel (CMYK) JPEG the Adobe segment says how the channels
        // are to be read: it belongs to the picture, and a cleaned copy keeps it.
        if (w.adobe_segment && w.frame_components != 4) {
          w.add("adobe");
          w.add("adobe_transform");
        }
        return;
      }
      r.seek(start + length - 2);
    }
  } catch (const _Truncated&) {
    _fail("JPEG cut off before its image data");
  }
}

std::string _latin1_to_utf8(std::string_view s) {
  std::string out;
  for (char c : s) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x80) {
      out += c;
    } else {
      // Top two bits into the first byte, low six into the second: E9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

void _png_chunk(const std::string& type, std::uint32_t length, _Reader& r, _Walk& w) {
  static const std::vector<std::pair<std::string_view, std::string_view>> simple = {
      {"gAMA", "gamma"},  {"sRGB", "srgb"},         {"cHRM", "chromaticity"}, {"iCCP", "icc_profile"},
      {"tIME", "time"},   {"tRNS", "transparency"}, {"acTL", "loop"}};
  for (const auto& [chunk, name] : simple)
    if (type == chunk) w.add(std::string(name));
  // Byte 12 is the interlace method, 1 for Adam7. _walk_png has checked that the first IHDR is 13
  // bytes long.
  if (type == "IHDR" && r.read(13)[12] == 1) w.add("interlace");
  // Two 4-byte densities, then the unit: 1 is the metre; otherwise the pair is listed as a pixel
  // shape.
  if (type == "pHYs" && length >= 9) w.add(r.read(9)[8] == 1 ? "dpi" : "aspect");
  if (type == "eXIf") {
    w.add("exif");
    // A larger block is still listed as exif, but its tags stay unread.
    if (w.exif.empty() && length <= MAX_EXIF_BYTES) {
      w.exif = r.read(length);
      // Drops the prefix known from JPEG, so that the kept block starts with its TIFF header.
      if (w.exif.starts_with(std::string_view("Exif\0\0", 6))) w.exif.erase(0, 6);
    }
  }
  if (type == "tEXt" || type == "zTXt" || type == "iTXt") {
    // A keyword has at most 79 bytes and a closing NUL, so 80 are enough. Without a NUL among
    // them, or with an empty keyword, nothing is listed. The text itself is not needed, so zTXt is
    // never decompressed.
    const std::string head = r.read(std::min<std::uint32_t>(length, 80));
    const auto nul = head.find('\0');
    if (nul != std::string::npos && nul > 0) w.add(_latin1_to_utf8(head.substr(0, nul)));
  }
}

// Every chunk to IEND. Text may follow the image data, so a file cut short
// after the first IDAT still tells what came before.
void _walk_png(_Reader& r, _Walk& w) {
  bool data = false;
  try {
    r.seek(8);
    for (bool first = true;; first = false) {
      const std::uint32_t length = r.be(4);
      const std::string type = r.read(4);
      if (length > 0x7FFFFFFFu) _fail("PNG chunk length invalid");
      if (first && (type != "IHDR" || length != 13)) _fail("PNG does not start with IHDR");
      if (type == "IEND") break;
      // Set on the chunk header, so a file cut inside its first IDAT still counts as having image
      // data.
      if (type == "IDAT") data = true;
      const std::uint64_t start = r.tell();
      _png_chunk(type, length, r, w);
      r.seek(start + length + 4);  // the CRC follows the data
    }
  } catch (const _Truncated&) {
    if (!data) _fail("PNG cut off before its image data");
  }
  if (!data) _fail("PNG without image data");
}

void _skip_gif_sub_blocks(_Reader& r) {
  // Each sub-block is a length byte and that many bytes; a length of 0 ends the chain.
  for (std::uint8_t n = r.u8(); n != 0; n = r.u8()) r.skip(n);
}

void _gif_extension(_Reader& r, _Walk& w) {
  const std::uint8_t label = r.u8();
  if (label == 0xF9) {
    const std::uint8_t n = r.u8();
    const std::string gce = r.read(n);
    // The layout is flags, a little-endian 2-byte delay and the transparent index; bit 0 of the
    // flags says that the index is in use.
    if (n >= 4) {
      if (_Reader::_little(gce.substr(1, 2)) != 0) w.add("duration");
      if (gce[0] & 1) w.add("transparency");
    }
  } else if (label == 0xFE) {
    w.add("comment");
  } else if (label == 0xFF) {
    const std::uint8_t n = r.u8();
    const std::string app = r.read(n);
    if (app == "NETSCAPE2.0" || app == "ANIMEXTS1.0") w.add("loop");
    else if (app == "XMP DataXMP") w.add("xmp");
    else if (app == "ICCRGBG1012") w.add("icc_profile");
    else w.add("extension");
  } else if (label == 0x01) {
    w.add("extension");
  }
  // What remains is a chain of sub-blocks whatever the label, so unknown extensions are passed
  // over too. Comment and plain text extensions are skipped whole.
  _skip_gif_sub_blocks(r);
}

// All blocks to the trailer; a file cut short after its first image stops quietly.
void _walk_gif(_Reader& r, _Walk& w) {
  bool image = false;
  try {
    r.seek(6);
    w.add("version");
    const std::string screen = r.read(7);
    w.add("background");
    const auto flags = static_cast<std::uint8_t>(screen[4]);
    // The low three bits k stand for 2^(k+1) colours of 3 bytes: k = 7 skips 3 << 8 = 768 bytes.
    if (flags & 0x80) r.skip(3u << ((flags & 7) + 1));
    for (;;) {
      const std::uint8_t block = r.u8();
      if (block == 0x3B) break;
      if (block == 0x21) {
        _gif_extension(r, w);
      } else if (block == 0x2C) {
        const std::string desc = r.read(9);
        const auto local = static_cast<std::uint8_t>(desc[8]);
        if (local & 0x80) r.skip(3u << ((local & 7) + 1));
        r.skip(1);  // LZW code size
        _skip_gif_sub_blocks(r);
        // Set after the last sub-block, so a cut inside the first image is a failure, unlike one
        // inside the first IDAT of a PNG.
        image = true;
      } else if (image) {
        break;
      } else {
        _fail("GIF block invalid");
      }
    }
  } catch (const _Truncated&) {
    if (!image) _fail("GIF cut off before its image");
  }
  if (!image) _fail("GIF without an image");
}

void _walk_bmp(_Reader& r, _Walk& w) {
  try {
    r.seek(14);
    const std::uint32_t header = r.le(4);
    if (header != 12 && header != 40 && header != 52 && header != 56 && header != 64 && header != 108 &&
        header != 124)
      _fail("BMP info header invalid");
    const std::string info = r.read(header - 4);  // from the width on
    w.add("compression");
    // info starts 4 bytes into the header, so the densities at header offsets 24 and 28 are found
    // at 20 and 24. The 12-byte header ends before them.
    if (header >= 40 && _Reader::_little(info.substr(20, 4)) && _Reader::_little(info.substr(24, 4)))
      w.add("dpi");
    if (header == 124) {
      const std::uint32_t cs_type = _Reader::_little(info.substr(52, 4));
      if (cs_type == 0x4D424544u || cs_type == 0x4C494E4Bu) w.add("icc_profile");  // MBED, LINK
    }
  } catch (const _Truncated&) {
    _fail("BMP header cut off");
  }
}

// IFD0 of the first image: its tags are both the EXIF primary directory
// and the decoder's entries, so exiv2 only names them.
void _walk_tiff(_Reader& r, ImageMetadata& out) {
  try {
    r.seek(0);
    const bool big_endian = r.read(2) == "MM";
    // Every number below must go through this, as the first two bytes of the file decide the byte
    // order.
    auto num = [&](int bytes) { return big_endian ? r.be(bytes) : r.le(bytes); };
    if (num(2) != 42) _fail("TIFF header invalid");
    r.seek(num(4));
    const std::uint32_t count = num(2);
    std::uint32_t gps_offset = 0;
    std::unordered_set<std::string> listed;
    // An entry has 12 bytes: tag 2, type 2, count 4, value 4. Each round must consume them all, or
    // the next tag would be read from the wrong place.
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto tag = static_cast<std::uint16_t>(num(2));
      r.skip(6);  // type and count
      const std::uint32_t value = num(4);
      // For this tag the value is the offset of the GPS directory.
      if (tag == 0x8825) gps_offset = value;
      _add_unique(out.ifd0_tags, listed, _ifd0_tag_name(tag));
    }
    out.file_entries = out.ifd0_tags;
    if (gps_offset != 0 && gps_offset < r.size()) {
      try {
        r.seek(gps_offset);
        // A directory starts with its entry count. If it lies past the end, the flag stays false
        // and the file does not fail.
        out.has_gps_entries = num(2) > 0;
      } catch (const _Truncated&) {
      }
    }
  } catch (const _Truncated&) {
    _fail("TIFF IFD0 cut off");
  }
}

}  // namespace

// Falls back to the decimal number when exiv2 has no name for the tag or throws: 0xfffe from exiv2
// becomes 65534. GPSInfo is fixed here instead of being left to exiv2.
std::string _ifd0_tag_name(std::uint16_t tag) {
  if (tag == 0x8825) return "GPSInfo";
  _silence_exiv2();
  try {
    const std::string name = Exiv2::ExifKey(tag, "Image").tagName();
    if (!name.empty() && !name.starts_with("0x")) return name;
  } catch (...) {
  }
  return std::to_string(tag);
}

ImageMetadata read_image_metadata(const std::filesystem::path& path) {
  try {
    _Reader r(path);
    // A file under 8 bytes leaves head empty, matches no signature and ends as not recognised.
    const std::string head = r.size() >= 8 ? r.read(8) : std::string();
    ImageMetadata out;
    _Walk w{out, {}};
    if (head.starts_with("\xFF\xD8\xFF")) {
      out.format = "JPEG";
      _walk_jpeg(r, w);
    } else if (head.starts_with("\x89PNG\r\n\x1A\n")) {
      out.format = "PNG";
      _walk_png(r, w);
    } else if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) {
      out.format = "GIF";
      _walk_gif(r, w);
    } else if (head.starts_with("BM")) {
      out.format = "BMP";
      _walk_bmp(r, w);
    } else if (head.starts_with(std::string_view("II*\0", 4)) || head.starts_with(std::string_view("MM\0*", 4))) {
      out.format = "TIFF";
      _walk_tiff(r, out);
    } else {
      _fail("not a recognised image format");
    }
    // After a GIF, BMP or TIFF walk w.exif is empty, and this returns at once.
    _read_exif(w.exif, out);
    return out;
  } catch (const _Truncated&) {
    throw Error(ErrorCode::IMAGE_METADATA_TRUNCATED, {.path = path});
  } catch (const _Failure& failure) {
    throw Error(ErrorCode::IMAGE_METADATA_UNREADABLE, {.path = path, .detail = failure.why});
  } catch (const std::bad_alloc&) {
    // Passed on unchanged, and caught ahead of its base std::exception: lack of memory says
    // nothing about the file.
    throw;
  } catch (const std::exception& e) {
    throw Error(ErrorCode::IMAGE_METADATA_UNREADABLE, {.path = path, .detail = e.what()});
  }
}

}  // namespace kelvra::platform
