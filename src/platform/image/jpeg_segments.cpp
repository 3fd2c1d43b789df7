#include "platform/image/jpeg_segments.hpp"

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "platform/image/image_codec.hpp"

namespace kelvra::platform {
namespace {

constexpr std::string_view _EXIF_HEADER{"Exif\0\0", 6};
constexpr std::string_view _JFIF_HEADER{"JFIF\0", 5};
constexpr std::string_view _ICC_HEADER{"ICC_PROFILE\0", 12};
constexpr std::string_view _ADOBE_HEADER{"Adobe"};
constexpr std::size_t _JFIF_BASE_BYTES = 14;  // identifier, version, density; the thumbnail follows
constexpr int _APP0 = 0xE0;
constexpr int _APP1 = 0xE1;
constexpr int _APP2 = 0xE2;
constexpr int _APP14 = 0xEE;
constexpr int _APP15 = 0xEF;
constexpr int _COM = 0xFE;
constexpr int _SOS = 0xDA;
constexpr int _EOI = 0xD9;
constexpr std::uint16_t _GPS_POINTER = 0x8825;
constexpr std::uint16_t _ORIENTATION = 0x0112;
constexpr std::uint32_t _TIFF_SHORT = 3;

struct _Segment {
  int marker = 0;
  std::size_t start = 0;    // offset of its 0xFF
  std::size_t payload = 0;  // offset after the length field
  std::size_t end = 0;      // offset after the segment
};

// How far the marker structure could be followed.
struct _Layout {
  std::vector<_Segment> segments;  // SOS included; the scan data lies between segments
  std::size_t followed = 0;        // offset up to which the bytes were understood
  bool scan = false;               // a scan was reached
  bool end = false;                // the first picture's EOI was reached; followed is past it
};

std::uint8_t _byte(std::string_view b, std::size_t i) { return static_cast<std::uint8_t>(b[i]); }

bool _restart(int marker) { return marker >= 0xD0 && marker <= 0xD7; }

// The offset of the first marker after entropy-coded data starting at
// `from` (stuffed 0xFF00 and restart markers belong to the data).
std::size_t _next_marker(std::string_view b, std::size_t from) {
  for (std::size_t i = b.find('\xFF', from); i != std::string_view::npos; i = b.find('\xFF', i + 1)) {
    std::size_t k = i + 1;
    while (k < b.size() && _byte(b, k) == 0xFF) ++k;
    if (k >= b.size()) return std::string_view::npos;
    if (_byte(b, k) != 0x00 && !_restart(_byte(b, k))) return i;
    i = k;
  }
  return std::string_view::npos;
}

// The segments from SOI on: up to the first scan, or through the scans to
// the first picture's EOI. Stops quietly where the bytes break off or are
// no JPEG.
_Layout _walk(std::string_view b, bool through_scans) {
  _Layout out;
  if (b.size() < 4 || _byte(b, 0) != 0xFF || _byte(b, 1) != 0xD8) return out;
  std::size_t i = out.followed = 2;
  for (;;) {
    if (out.scan) {
      i = _next_marker(b, i);
      if (i == std::string_view::npos) return out;
    }
    if (i >= b.size() || _byte(b, i) != 0xFF) return out;
    const std::size_t start = i;
    while (i < b.size() && _byte(b, i) == 0xFF) ++i;  // fill bytes
    if (i >= b.size()) return out;
    const int marker = _byte(b, i++);
    if (marker == _EOI && out.scan) {
      out.end = true;
      out.followed = i;
      return out;
    }
    if (marker == 0x01 || _restart(marker)) continue;  // no length
    if (marker == 0xD8 || marker == _EOI || marker == 0x00) return out;
    if (b.size() - i < 2) return out;
    const std::size_t length = (static_cast<std::size_t>(_byte(b, i)) << 8) | _byte(b, i + 1);
    if (length < 2 || length > b.size() - i) return out;
    out.segments.push_back({marker, start, i + 2, i + length});
    i += length;
    out.followed = i;
    if (marker == _SOS) {
      out.scan = true;
      if (!through_scans) return out;
    }
  }
}

// The numbers of a TIFF structure (an Exif block after its "Exif\0\0"),
// read in its byte order; nothing for what lies outside it.
class _Tiff {
 public:
  explicit _Tiff(std::string_view tiff) : tiff_(tiff), big_(tiff.starts_with("MM")) {
    valid_ = tiff.size() >= 8 && (big_ || tiff.starts_with("II"));
  }

  std::optional<std::uint32_t> num(std::size_t at, int bytes) const {
    if (!valid_ || at > tiff_.size() || static_cast<std::size_t>(bytes) > tiff_.size() - at) return std::nullopt;
    std::uint32_t v = 0;
    for (int k = 0; k < bytes; ++k) v = (v << 8) | _byte(tiff_, at + static_cast<std::size_t>(big_ ? k : bytes - 1 - k));
    return v;
  }

  // The offset of IFD0's entry for `tag`.
  std::optional<std::size_t> ifd0_entry(std::uint16_t tag) const {
    const auto ifd0 = num(4, 4);
    const auto count = ifd0 ? num(*ifd0, 2) : std::nullopt;
    if (!count) return std::nullopt;
    for (std::uint32_t e = 0; e < *count; ++e) {
      const std::size_t entry = *ifd0 + 2 + static_cast<std::size_t>(e) * 12;
      const auto found = num(entry, 2);
      if (!found) return std::nullopt;
      if (*found == tag) return entry;
    }
    return std::nullopt;
  }

 private:
  std::string_view tiff_;
  bool big_ = false;
  bool valid_ = false;
};

// Whether the Exif block's IFD0 points to a GPS directory with entries.
bool _has_gps(const _Tiff& tiff) {
  const auto entry = tiff.ifd0_entry(_GPS_POINTER);
  const auto gps = entry ? tiff.num(*entry + 8, 4) : std::nullopt;
  const auto count = gps ? tiff.num(*gps, 2) : std::nullopt;
  return count && *count > 0;
}

// The Exif orientation when it turns or mirrors the picture (2 to 8).
std::optional<std::uint16_t> _turning_orientation(const _Tiff& tiff) {
  const auto entry = tiff.ifd0_entry(_ORIENTATION);
  if (!entry || tiff.num(*entry + 2, 2) != _TIFF_SHORT || tiff.num(*entry + 4, 4) != 1u) return std::nullopt;
  const auto value = tiff.num(*entry + 8, 2);
  if (!value || *value < 2 || *value > 8) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

// An APP1 segment holding nothing but the orientation: a little-endian TIFF
// header and an IFD0 of one SHORT entry, no further directory.
std::string _orientation_segment(std::uint16_t orientation) {
  using namespace std::string_literals;
  std::string tiff = "II*\0"s + "\x08\0\0\0"s + "\x01\0"s;
  tiff += "\x12\x01"s + "\x03\0"s + "\x01\0\0\0"s;
  tiff += static_cast<char>(orientation & 0xFF);
  tiff += static_cast<char>(orientation >> 8);
  tiff += "\0\0"s + "\0\0\0\0"s;
  const std::size_t length = 2 + _EXIF_HEADER.size() + tiff.size();
  return "\xFF\xE1"s + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + std::string(_EXIF_HEADER) + tiff;
}

// The JFIF header without the thumbnail it may carry (a picture of the
// photo as it was before it was cropped or blacked out).
std::string _jfif_without_thumbnail(std::string_view payload) {
  std::string out = "\xFF\xE0";
  out += static_cast<char>(0);
  out += static_cast<char>(2 + _JFIF_BASE_BYTES);
  out.append(payload.substr(0, _JFIF_BASE_BYTES - 2));
  out.append(2, '\0');
  return out;
}

struct _Rebuild {
  std::string_view source;
  bool keep_orientation = false;
  std::string out;
  bool exif_written = false;

  void add(const _Segment& s) {
    const std::string_view whole = source.substr(s.start, s.end - s.start);
    const std::string_view payload = source.substr(s.payload, s.end - s.payload);
    if (s.marker == _APP0) {
      if (!payload.starts_with(_JFIF_HEADER) || payload.size() < _JFIF_BASE_BYTES) return;
      const bool thumbnail = payload.size() > _JFIF_BASE_BYTES || payload[12] != 0 || payload[13] != 0;
      if (thumbnail) out += _jfif_without_thumbnail(payload);
      else out.append(whole);
    } else if (s.marker == _APP1) {
      if (!keep_orientation || exif_written || !payload.starts_with(_EXIF_HEADER)) return;
      const auto orientation = _turning_orientation(_Tiff(payload.substr(_EXIF_HEADER.size())));
      if (!orientation) return;
      out += _orientation_segment(*orientation);
      exif_written = true;
    } else if ((s.marker == _APP2 && payload.starts_with(_ICC_HEADER)) ||
               (s.marker == _APP14 && payload.starts_with(_ADOBE_HEADER)) ||
               ((s.marker < _APP0 || s.marker > _APP15) && s.marker != _COM)) {
      out.append(whole);
    }
  }
};

// SOI, the segments kept, the scan data between them byte for byte, and the
// rest up to the first picture's EOI (to the end of the bytes when no EOI
// was found).
std::string _rebuilt(std::string_view b, const _Layout& layout, bool keep_orientation) {
  const std::size_t tail_end = layout.end ? layout.followed : b.size();
  _Rebuild rebuild{.source = b, .keep_orientation = keep_orientation};
  rebuild.out.reserve(tail_end);
  rebuild.out.append(b.substr(0, 2));
  std::size_t kept_from = 2;
  for (const _Segment& s : layout.segments) {
    rebuild.out.append(b.substr(kept_from, s.start - kept_from));
    rebuild.add(s);
    kept_from = s.end;
  }
  rebuild.out.append(b.substr(kept_from, tail_end - kept_from));
  return std::move(rebuild.out);
}

bool _is_frame_marker(int m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

[[noreturn]] void _damaged(ImageDamage why) {
  throw Error(ErrorCode::IMAGE_JPEG_UNPROCESSABLE, {.figures = {static_cast<std::int64_t>(why)}});
}

// The frame header before the first scan, and its size within the limit.
void _check_frame(std::string_view b, const _Layout& layout) {
  for (const _Segment& s : layout.segments) {
    if (s.marker == _SOS) break;
    if (!_is_frame_marker(s.marker) || s.end - s.payload < 5) continue;
    const int height = (_byte(b, s.payload + 1) << 8) | _byte(b, s.payload + 2);
    const int width = (_byte(b, s.payload + 3) << 8) | _byte(b, s.payload + 4);
    check_pixel_count(width, height);
    return;
  }
  _damaged(ImageDamage::NO_FRAME_HEADER);
}

}  // namespace

std::optional<std::uint16_t> tiff_orientation(std::string_view tiff) { return _turning_orientation(_Tiff(tiff)); }

std::optional<int> tiff_page_count(std::string_view bytes, int max_pages) {
  const _Tiff tiff(bytes);
  std::optional<std::uint32_t> offset = tiff.num(4, 4);
  std::unordered_set<std::uint32_t> seen;
  int pages = 0;
  while (offset && *offset != 0 && pages < max_pages) {
    if (!seen.insert(*offset).second) return std::nullopt;  // a directory that leads back
    const auto entries = tiff.num(*offset, 2);
    if (!entries) return std::nullopt;
    ++pages;
    offset = tiff.num(std::size_t{*offset} + 2 + std::size_t{*entries} * 12, 4);
  }
  if (!offset || pages == 0) return std::nullopt;
  return pages;
}

JpegMetadata read_jpeg_metadata(std::string_view jpeg) {
  JpegMetadata found;
  for (const _Segment& s : _walk(jpeg, false).segments) {
    const std::string_view payload = jpeg.substr(s.payload, s.end - s.payload);
    if (s.marker != _APP1 || !payload.starts_with(_EXIF_HEADER)) continue;
    const _Tiff tiff(payload.substr(_EXIF_HEADER.size()));
    if (!found.exif) found.orientation = _turning_orientation(tiff);
    found.exif = true;
    if (_has_gps(tiff)) found.gps = true;
  }
  return found;
}

std::optional<std::string> without_jpeg_metadata(std::string_view jpeg) {
  const _Layout layout = _walk(jpeg, true);
  if (!layout.scan) return std::nullopt;
  std::string out = _rebuilt(jpeg, layout, false);
  if (out == jpeg) return std::nullopt;
  return out;
}

std::string jpeg_file_without_metadata(std::string_view jpeg) {
  const _Layout layout = _walk(jpeg, true);
  if (!layout.scan) _damaged(ImageDamage::SEGMENTS_BROKEN);
  if (!layout.end) _damaged(ImageDamage::DATA_CUT_OFF);
  _check_frame(jpeg, layout);
  return _rebuilt(jpeg, layout, true);
}

}  // namespace kelvra::platform
