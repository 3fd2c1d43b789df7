#include "platform/image/jpeg_segments.hpp"

#include <cstdint>
#include <vector>

namespace kelvra::platform {
namespace {

constexpr std::string_view _EXIF_HEADER{"Exif\0\0", 6};
constexpr int _APP1 = 0xE1;
constexpr int _APP13 = 0xED;
constexpr int _COM = 0xFE;
constexpr int _SOS = 0xDA;

struct _Segment {
  int marker = 0;
  std::size_t start = 0;    // offset of its 0xFF
  std::size_t payload = 0;  // offset after the length field
  std::size_t end = 0;      // offset after the segment
};

// The segments from SOI to the first scan (SOS included as the last one);
// false when the bytes break off or are no JPEG before that.
bool _segments(std::string_view b, std::vector<_Segment>& out) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(b[i]); };
  if (b.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return false;
  std::size_t i = 2;
  while (i < b.size()) {
    if (byte(i) != 0xFF) return false;
    const std::size_t start = i;
    while (i < b.size() && byte(i) == 0xFF) ++i;  // fill bytes
    if (i >= b.size()) return false;
    const int marker = byte(i++);
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD8 || marker == 0xD9 || marker == 0x00) return false;
    if (i + 2 > b.size()) return false;
    const std::size_t length = (static_cast<std::size_t>(byte(i)) << 8) | byte(i + 1);
    if (length < 2 || i + length > b.size()) return false;
    out.push_back({marker, start, i + 2, i + length});
    if (marker == _SOS) return true;
    i += length;
  }
  return false;
}

// Whether the Exif block's IFD0 points to a GPS directory with entries.
bool _has_gps(std::string_view tiff) {
  if (tiff.size() < 8) return false;
  const bool big = tiff.substr(0, 2) == "MM";
  if (!big && tiff.substr(0, 2) != "II") return false;
  auto num = [&](std::size_t at, int bytes) -> std::optional<std::uint32_t> {
    if (at > tiff.size() || static_cast<std::size_t>(bytes) > tiff.size() - at) return std::nullopt;
    std::uint32_t v = 0;
    for (int k = 0; k < bytes; ++k) {
      const auto c = static_cast<std::uint8_t>(tiff[at + static_cast<std::size_t>(big ? k : bytes - 1 - k)]);
      v = (v << 8) | c;
    }
    return v;
  };
  const auto ifd0 = num(4, 4);
  if (!ifd0) return false;
  const auto count = num(*ifd0, 2);
  if (!count) return false;
  for (std::uint32_t e = 0; e < *count; ++e) {
    const std::size_t entry = *ifd0 + 2 + static_cast<std::size_t>(e) * 12;
    const auto tag = num(entry, 2);
    if (!tag) return false;
    if (*tag != 0x8825) continue;
    const auto gps = num(entry + 8, 4);
    if (!gps) return false;
    const auto gps_count = num(*gps, 2);
    return gps_count && *gps_count > 0;
  }
  return false;
}

bool _cut(int marker) { return marker == _APP1 || marker == _APP13 || marker == _COM; }

}  // namespace

JpegMetadata read_jpeg_metadata(std::string_view jpeg) {
  std::vector<_Segment> segments;
  (void)_segments(jpeg, segments);
  JpegMetadata found;
  for (const _Segment& s : segments) {
    const std::string_view payload = jpeg.substr(s.payload, s.end - s.payload);
    if (s.marker != _APP1 || !payload.starts_with(_EXIF_HEADER)) continue;
    found.exif = true;
    if (_has_gps(payload.substr(_EXIF_HEADER.size()))) found.gps = true;
  }
  return found;
}

std::optional<std::string> without_jpeg_metadata(std::string_view jpeg) {
  std::vector<_Segment> segments;
  if (!_segments(jpeg, segments)) return std::nullopt;
  bool any = false;
  for (const _Segment& s : segments) any = any || _cut(s.marker);
  if (!any) return std::nullopt;
  std::string out;
  out.reserve(jpeg.size());
  out.append(jpeg.substr(0, 2));
  std::size_t kept_from = 2;  // bytes between segments (none in a well-formed file) go along
  for (const _Segment& s : segments) {
    out.append(jpeg.substr(kept_from, s.start - kept_from));
    if (!_cut(s.marker)) out.append(jpeg.substr(s.start, s.end - s.start));
    kept_from = s.end;
  }
  out.append(jpeg.substr(kept_from));  // the scans, byte for byte
  return out;
}

}  // namespace kelvra::platform
