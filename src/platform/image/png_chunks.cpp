/*
 * Walks the chunks of a PNG from the signature to IEND and copies those on a fixed list into a new
 * string. Each step takes one chunk, whose length and type are checked before use, and then
 * decides whether to copy it, drop it, or throw because the picture could not survive the loss.
 * The pixel limit is checked on the first chunk, before any chunk is copied.
 */
#include "platform/image/png_chunks.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/image/image_codec.hpp"

namespace kelvra::platform {
namespace {

constexpr std::string_view _SIGNATURE{"\x89PNG\r\n\x1A\n", 8};
constexpr std::uint32_t _MAX_CHUNK_LENGTH = 0x7FFFFFFF;
constexpr std::size_t _CHUNK_FRAME_BYTES = 12;  // length, type, CRC
constexpr std::size_t _IHDR_BYTES = 13;

constexpr std::array<std::string_view, 12> _KEPT = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "gAMA",
                                                    "cHRM", "sRGB", "iCCP", "sBIT", "pHYs", "bKGD"};

// The views point into the caller's bytes, so a chunk is usable only as long as those stay in
// memory.
struct _Chunk {
  std::string_view type;
  std::string_view data;
  std::string_view whole;  // length, type, data and CRC
  bool crc_matches = false;
};

[[noreturn]] void _damaged(ImageDamage why, std::string chunk = {}) {
  throw Error(ErrorCode::IMAGE_PNG_UNPROCESSABLE, {.detail = std::move(chunk), .figures = {static_cast<std::int64_t>(why)}});
}

std::uint32_t _be32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<std::uint8_t>(b[at + k]);
  return v;
}

bool _is_type(std::string_view type) {
  return std::all_of(type.begin(), type.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// The chunk at `at`: its length is believed only as far as the bytes reach.
_Chunk _chunk_at(std::string_view png, std::size_t at) {
  // Keeps the subtraction in the length check from wrapping. `at` itself never passes the end,
  // because it advances by chunks that were found to fit.
  if (png.size() - at < _CHUNK_FRAME_BYTES) _damaged(ImageDamage::ENDS_BEFORE_IEND);
  const std::uint32_t length = _be32(png, at);
  // Compared by subtraction so that no sum can overflow: with 20 bytes left, a length of 8 passes
  // and 9 does not.
  if (length > _MAX_CHUNK_LENGTH || length > png.size() - at - _CHUNK_FRAME_BYTES) {
    _damaged(ImageDamage::CHUNK_PAST_END);
  }
  _Chunk c{.type = png.substr(at + 4, 4), .data = png.substr(at + 8, length),
           .whole = png.substr(at, length + _CHUNK_FRAME_BYTES)};
  if (!_is_type(c.type)) _damaged(ImageDamage::CHUNK_TYPE_UNREADABLE);
  // The CRC covers type and data but not the length field, hence the start at 4 and the 4 extra
  // bytes.
  const std::string_view checked = png.substr(at + 4, length + 4);
  const uLong crc = crc32_z(crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(checked.data()), checked.size());
  c.crc_matches = crc == _be32(png, at + 8 + length);
  return c;
}

bool _kept(std::string_view type) { return std::find(_KEPT.begin(), _KEPT.end(), type) != _KEPT.end(); }

// A critical chunk (upper-case first letter) cannot be left out without
// changing what the picture is.
bool _critical(std::string_view type) { return type[0] >= 'A' && type[0] <= 'Z'; }

void _check_header(const _Chunk& c) {
  // The size must be known before the next line, since _be32 does not check its range.
  if (c.type != "IHDR" || c.data.size() != _IHDR_BYTES) _damaged(ImageDamage::NOT_STARTING_WITH_IHDR);
  check_pixel_count(_be32(c.data, 0), _be32(c.data, 4));
}

}  // namespace

std::string png_without_metadata(std::string_view png) {
  if (!png.starts_with(_SIGNATURE)) _damaged(ImageDamage::NO_SIGNATURE);
  std::string out(_SIGNATURE);
  bool picture_data = false;
  for (std::size_t at = _SIGNATURE.size();;) {
    const _Chunk c = _chunk_at(png, at);
    if (at == _SIGNATURE.size()) _check_header(c);
    // Advances before the branches below, since each `continue` relies on it to reach the next
    // chunk.
    at += c.whole.size();
    if (!_kept(c.type)) {
      if (_critical(c.type)) throw Error(ErrorCode::IMAGE_PNG_UNKNOWN_CRITICAL_CHUNK, {.detail = std::string(c.type)});
      continue;
    }
    if (!c.crc_matches) {
      if (_critical(c.type)) _damaged(ImageDamage::CHUNK_CRC, std::string(c.type));
      continue;
    }
    picture_data = picture_data || c.type == "IDAT";
    out.append(c.whole);
    if (c.type == "IEND") break;
  }
  if (!picture_data) _damaged(ImageDamage::NO_PICTURE_DATA);
  return out;
}

}  // namespace kelvra::platform
