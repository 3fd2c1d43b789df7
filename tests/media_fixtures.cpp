/*
 * Builds tiny audio and video files as byte strings, from exact headers and zero-filled media.
 * Numbers go through a big-endian or a little-endian writer, and MP4 boxes are nested from the
 * inside out, because a box's length field needs the finished payload. The hand-tagged MP3 and MP4
 * share their tag builders with variants that hold the same tags and no media data. write_tagged
 * goes another way and lets TagLib edit a file already on disk.
 */
#include "media_fixtures.hpp"

#include <stdexcept>

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include "test_support.hpp"

namespace kelvra::testing {

using namespace std::string_literals;

namespace {

// Big-endian, as MP4 boxes and ID3v2 need it: _be(0x200, 4) gives 00 00 02 00. Bits above the
// lowest `bytes` bytes are dropped.
std::string _be(std::uint32_t v, int bytes) {
  std::string s;
  for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// Little-endian, for the RIFF fields: _le(16000, 4) gives 80 3E 00 00.
std::string _le(std::uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// The length counts its own four bytes and the type as well, hence the 8. `type` must be exactly
// four bytes, or the payload starts at the wrong place.
std::string _box(const std::string& type, const std::string& payload) {
  return _be(static_cast<std::uint32_t>(8 + payload.size()), 4) + type + payload;
}

}  // namespace

std::string make_mpeg_frames() {
  // 128 kbit/s at 44.1 kHz: 417 bytes a frame without padding.
  const std::string frame = "\xFF\xFB\x90\x00"s + std::string(413, '\0');
  std::string out;
  for (int i = 0; i < 4; ++i) out += frame;
  return out;
}

std::string make_bare_mp4() {
  const std::string ftyp = _box("ftyp", "isom"s + _be(0x200, 4) + "isommp41");
  std::string matrix = _be(0x00010000, 4) + std::string(12, '\0') + _be(0x00010000, 4) + std::string(12, '\0') +
                       _be(0x40000000, 4);
  // A version 0 body of 100 bytes: timescale 1000, duration 0, rate and volume 1.0 in fixed point,
  // then the unit matrix.
  const std::string mvhd = _box("mvhd", _be(0, 4) + _be(0, 4) + _be(0, 4) + _be(1000, 4) + _be(0, 4) +
                                            _be(0x00010000, 4) + _be(0x0100, 2) + std::string(10, '\0') + matrix +
                                            std::string(24, '\0') + _be(1, 4));
  return ftyp + _box("moov", mvhd);
}

std::string make_wav() {
  const std::string fmt = "fmt "s + _le(16, 4) + _le(1, 2) + _le(1, 2) + _le(8000, 4) + _le(16000, 4) +
                          _le(2, 2) + _le(16, 2);
  const std::string data = "data"s + _le(8, 4) + std::string(8, '\0');
  // The RIFF size leaves out the first eight bytes: 4 + 24 + 16 = 44 in a file of 52 bytes.
  return "RIFF"s + _le(static_cast<std::uint32_t>(4 + fmt.size() + data.size()), 4) + "WAVE" + fmt + data;
}

void write_tagged(const std::filesystem::path& path, const std::string& bytes,
                  const std::map<std::string, std::string>& properties) {
  // The bytes must be on disk before TagLib opens the path, since it edits an existing file.
  write_file(path, bytes);
  TagLib::FileRef ref(path.c_str(), false);
  if (ref.isNull()) throw std::runtime_error("TagLib does not take the fixture " + path.string());
  TagLib::PropertyMap map;
  for (const auto& [key, value] : properties)
    map.insert(TagLib::String(key, TagLib::String::UTF8), TagLib::StringList(TagLib::String(value, TagLib::String::UTF8)));
  ref.file()->setProperties(map);
  if (!ref.file()->save()) throw std::runtime_error("TagLib could not save the fixture " + path.string());
}

namespace {

std::string _id3v2_title() {
  const std::string title = "Secret meeting";
  // The frame size counts the encoding byte and the 14 letters, so 15, but not the ten-byte frame
  // header.
  std::string frame = "TIT2" + _be(static_cast<std::uint32_t>(title.size() + 1), 4) + std::string(2, '\0') + '\0' + title;
  std::string padding(64, '\0');
  const std::uint32_t size = static_cast<std::uint32_t>(frame.size() + padding.size());
  // Seven bits go into each byte, so that no size byte has its top bit set and passes for an MPEG
  // sync. Here 25 + 64 = 89 gives 00 00 00 59; a size of 200 would give 00 00 01 48.
  std::string syncsafe = {static_cast<char>((size >> 21) & 0x7F), static_cast<char>((size >> 14) & 0x7F),
                          static_cast<char>((size >> 7) & 0x7F), static_cast<char>(size & 0x7F)};
  return std::string("ID3\x03\x00\x00", 6) + syncsafe + frame + padding;
}

std::string _id3v1() {
  // The fields have fixed widths and must add up to 128 bytes: 3 + 30 + 30 + 30 + 4 + 30 + 1.
  return "TAG" + std::string("Recorded call").append(30 - 13, '\0') + std::string("Yamada").append(24, '\0') +
         std::string(30, '\0') + "2024" + std::string(30, '\0') + std::string(1, '\xFF');
}

// An MP4 whose movie box holds an iTunes title and artist, with a media data
// box or none.
std::string _tagged_mp4(bool with_media_data) {
  const std::string data = _box("data", _be(1, 4) + _be(0, 4) + "Deposition");
  // The literal is split after \xA9 because the A of ART is a hex digit and would be read as part
  // of the escape.
  const std::string ilst = _box("ilst", _box("\xA9nam", data) + _box("\xA9" "ART", _box("data", _be(1, 4) + _be(0, 4) + "Yamada")));
  const std::string hdlr = _box("hdlr", _be(0, 4) + _be(0, 4) + "mdir" + "appl" + std::string(8, '\0') + std::string(1, '\0'));
  const std::string meta = _box("meta", _be(0, 4) + hdlr + ilst);
  std::string mvhd_body = _be(0, 4) + _be(0, 4) + _be(0, 4) + _be(1000, 4) + _be(0, 4) + _be(0x00010000, 4) + _be(0x0100, 2) +
                          std::string(10, '\0');
  const std::int32_t matrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
  for (auto m : matrix) mvhd_body += _be(static_cast<std::uint32_t>(m), 4);
  mvhd_body += std::string(24, '\0') + _be(2, 4);
  const std::string moov = _box("moov", _box("mvhd", mvhd_body) + _box("udta", meta));
  const std::string ftyp = _box("ftyp", std::string("isom") + _be(512, 4) + "isomiso2mp41");
  return ftyp + moov + (with_media_data ? _box("mdat", std::string(64, '\0')) : std::string());
}

}  // namespace

std::string mp3_with_tags() {
  std::string out = _id3v2_title();
  // MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 417-byte frames.
  for (int i = 0; i < 40; ++i) out += std::string(MPEG_FRAME_HEADER) + std::string(413, '\0');
  return out + _id3v1();
}

std::string mp3_tags_around_a_frame_header() { return _id3v2_title() + MPEG_FRAME_HEADER + _id3v1(); }

std::string mp4_with_tags() { return _tagged_mp4(true); }

std::string mp4_tags_without_media() { return _tagged_mp4(false); }

}  // namespace kelvra::testing
