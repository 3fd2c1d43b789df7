/*
 * Reads the tag keys of a media file through TagLib, after its own walk over the raw bytes has
 * bounded the nesting that TagLib would follow. The opening bytes choose the walk: a count of
 * chapter frame names for ID3 and RIFF files, an atom tree walk for the rest. A result over its
 * bound throws before TagLib opens the file. Otherwise TagLib parses it and only the property keys
 * are copied out, not their values.
 */
#include "platform/office_media/media_tags.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <taglib/fileref.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>

#include "platform/os/filesystem.hpp"

namespace kelvra::platform {
namespace {

// TagLib reports damaged frames on stderr; the caller learns of failures
// through our result instead.
class _SilentListener : public TagLib::DebugListener {
 public:
  void printMessage(const TagLib::String&) override {}
};

void _silence_taglib() {
  static std::once_flag once;
  static _SilentListener listener;
  std::call_once(once, [] { TagLib::setDebugListener(&listener); });
}

// Big-endian: the bytes 00 00 01 02 give 258. The cast to an unsigned byte keeps values above 0x7F
// from being sign-extended over the higher bits.
std::uint64_t _big(std::string_view s) {
  std::uint64_t v = 0;
  for (char c : s) v = (v << 8) | static_cast<std::uint8_t>(c);
  return v;
}

// Containers whose children TagLib reads, with the bytes before the first child.
int _mp4_child_offset(std::string_view type) {
  static constexpr std::array<std::string_view, 9> plain = {"moov", "udta", "mdia", "ilst", "stbl",
                                                            "minf", "moof", "traf", "trak"};
  // The atom meta has 4 bytes of version and flags before its children; stsd has a 4-byte entry
  // count as well.
  if (type == "meta") return 4;
  if (type == "stsd") return 8;
  return std::find(plain.begin(), plain.end(), type) != plain.end() ? 0 : -1;
}

// Walks the atom tree without recursion; an atom that breaks the structure
// ends the walk as it ends TagLib's.
int _mp4_depth(std::ifstream& in, std::uint64_t file_size) {
  // The ends of the open containers, innermost last, with the file itself at the bottom. The depth
  // is therefore the size less one: inside moov, udta and meta there are four ends and the depth
  // is 3.
  std::vector<std::uint64_t> ends = {file_size};
  std::uint64_t pos = 0;
  int deepest = 0;
  char header[16];
  while (!ends.empty()) {
    // Too few bytes are left for another header, so the walk goes on behind this container, in its
    // parent. This also pulls pos back when the child offset led past the end, as it does for a
    // meta atom of only 8 bytes.
    if (pos + 8 > ends.back()) {
      pos = ends.back();
      ends.pop_back();
      continue;
    }
    in.seekg(static_cast<std::streamoff>(pos));
    if (!in.read(header, 8)) break;
    std::uint64_t length = _big({header, 4});
    const std::string_view type(header + 4, 4);
    std::uint64_t body = pos + 8;
    // A length of 1 means that the real one follows as 64 bits, which makes the header 16 bytes
    // long; 0 means that the atom fills the rest of its container.
    if (length == 1) {
      if (!in.read(header + 8, 8)) break;
      length = _big({header + 8, 8});
      body += 8;
    } else if (length == 0) {
      length = ends.back() - pos;
    }
    // A length below the header's own size could keep the walk from moving on. The upper bound is
    // tested by subtraction because pos + length could overflow with a 64-bit length.
    if (length < body - pos || length > ends.back() - pos) break;
    const int offset = _mp4_child_offset(type);
    if (offset >= 0) {
      ends.push_back(pos + length);
      deepest = std::max(deepest, static_cast<int>(ends.size()) - 1);
      // One level over the bound is enough for the caller to refuse the file, and stopping here
      // keeps the stack of ends small.
      if (deepest > MAX_MP4_ATOM_DEPTH) return deepest;
      pos = body + static_cast<std::uint64_t>(offset);
    } else {
      pos += length;
    }
  }
  return deepest;
}

// Chapter frames (CHAP, CTOC) carry frames of their own; counting every
// occurrence bounds their nesting without parsing the tag.
int _id3_chapter_frames(std::ifstream& in, std::uint64_t at, std::uint64_t file_size) {
  char header[10];
  in.seekg(static_cast<std::streamoff>(at));
  if (!in.read(header, 10) || std::string_view(header, 3) != "ID3") return 0;
  std::uint64_t size = 0;
  // ID3v2 sizes use seven bits of each byte: 00 00 02 01 is 2 * 128 + 1 = 257.
  for (int i = 6; i < 10; ++i) size = (size << 7) | (static_cast<std::uint8_t>(header[i]) & 0x7F);
  // The stated size is cut to what the file holds behind the 10-byte header. The inner min turns a
  // header that reaches past the end into 0 instead of a wrapped, huge number.
  size = std::min(size, file_size - std::min(file_size, at + 10));
  int count = 0;
  std::string buffer;
  std::string carry;
  for (std::uint64_t done = 0; done < size && count <= MAX_ID3_CHAPTER_FRAMES;) {
    buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size - done, 1 << 20)));
    if (!in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) break;
    done += buffer.size();
    const std::string text = carry + buffer;
    for (std::string_view id : {"CHAP", "CTOC"})
      for (auto p = text.find(id); p != std::string::npos; p = text.find(id, p + 1)) ++count;
    // The last three bytes go in front of the next block, so that a name split as CH and AP is
    // still found. Three bytes cannot hold a whole name, so none is counted twice.
    carry = text.substr(text.size() - std::min<std::size_t>(text.size(), 3));
  }
  return count;
}

// RIFF files keep an ID3v2 tag in a chunk of their own.
int _riff_chapter_frames(std::ifstream& in, std::uint64_t file_size) {
  int count = 0;
  char header[8];
  // The first chunk follows the 12 bytes of RIFF, size and form type.
  for (std::uint64_t pos = 12; pos + 8 <= file_size;) {
    in.seekg(static_cast<std::streamoff>(pos));
    if (!in.read(header, 8)) break;
    const std::string_view id(header, 4);
    const std::uint64_t length = static_cast<std::uint8_t>(header[4]) | static_cast<std::uint8_t>(header[5]) << 8 |
                                 static_cast<std::uint8_t>(header[6]) << 16 |
                                 static_cast<std::uint64_t>(static_cast<std::uint8_t>(header[7])) << 24;
    if (id == "ID3 " || id == "id3 ") count += _id3_chapter_frames(in, pos + 8, file_size);
    // Chunks are padded to an even length: one of 5 bytes moves pos by 8 + 5 + 1 = 14.
    pos += 8 + length + (length & 1);
  }
  return count;
}

void _check_nesting(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  if (!in || end < 12) return;
  const auto size = static_cast<std::uint64_t>(end);
  char head[12];
  in.seekg(0);
  if (!in.read(head, 12)) return;
  const std::string_view h(head, 12);
  bool too_deep = false;
  if (h.starts_with("ID3")) too_deep = _id3_chapter_frames(in, 0, size) > MAX_ID3_CHAPTER_FRAMES;
  else if (h.starts_with("RIFF")) too_deep = _riff_chapter_frames(in, size) > MAX_ID3_CHAPTER_FRAMES;
  else too_deep = _mp4_depth(in, size) > MAX_MP4_ATOM_DEPTH;
  if (too_deep)
    throw Error(ErrorCode::MEDIA_TOO_DEEP, {.path = path});
}

}  // namespace

MediaTagKeys read_media_tag_keys(const std::filesystem::path& path) {
  _silence_taglib();
  // TagLib cannot tell an unreadable file from an unknown format; we must.
  if (!std::ifstream(path, std::ios::binary).is_open())
    throw Error(ErrorCode::MEDIA_UNOPENABLE, {.path = path});
  // This has to come before FileRef, since running out of stack is not an exception that the
  // handlers below could catch. It stands outside the try block, so MEDIA_TOO_DEEP reaches the
  // caller unchanged.
  _check_nesting(path);
  try {
    const TagLib::FileRef ref(path.c_str(), false);  // closes the file when it goes
    MediaTagKeys result;
    if (ref.isNull()) return result;
    result.recognised = true;
    const TagLib::PropertyMap properties = ref.file()->properties();
    for (const auto& [key, values] : properties) result.keys.push_back(key.to8Bit(true));
    return result;
  } catch (const std::bad_alloc&) {
    // Running out of memory says nothing about the file, so it is not reported as unreadable tags.
    throw;
  } catch (const std::exception& e) {
    throw Error(ErrorCode::MEDIA_TAGS_UNREADABLE, {.path = path, .detail = e.what()});
  }
}

}  // namespace kelvra::platform
