// Pictures printed above the target resolution brought down to it: colour
// and grey photographs as JPEG, 1-bit pictures as 1-bit Flate, soft masks
// with their image. The document is read and changed on the calling thread
// only; the decoding, resampling and encoding in between run on workers
// (OrderedWorkers), each on data of its own.
#include "platform/qpdf/internal/pdf_image_shrink.hpp"

#include <qpdf/Pipeline.hh>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <set>
#include <string_view>

#include "platform/image/image_codec.hpp"
#include "platform/image/jpeg_reduction.hpp"
#include "platform/image/sample_resampling.hpp"
#include "platform/os/processors.hpp"
#include "platform/pdf/pdf_limits.hpp"
#include "platform/qpdf/internal/ordered_workers.hpp"
#include "platform/qpdf/internal/qpdf_embedded.hpp"

namespace kelvra::platform {
namespace {

// An image printed at less than this much above the target is kept: its
// picture would lose a little for a few bytes.
constexpr double _RESAMPLE_MARGIN = 1.1;

// Components of a colour space whose samples a JPEG can hold as they are:
// 1 (grey) or 3 (RGB); 0 for anything else (indexed, separations, CMYK, Lab).
int _plain_components(QPDFObjectHandle space) {
  if (space.isName()) {
    const std::string name = space.getName();
    if (name == "/DeviceGray" || name == "/CalGray") return 1;
    if (name == "/DeviceRGB" || name == "/CalRGB") return 3;
    return 0;
  }
  if (!space.isArray() || space.getArrayNItems() < 2 || !space.getArrayItem(0).isName()) return 0;
  const std::string family = space.getArrayItem(0).getName();
  if (family == "/CalGray") return 1;
  if (family == "/CalRGB") return 3;
  if (family == "/ICCBased") {
    QPDFObjectHandle profile = space.getArrayItem(1);
    if (!profile.isStream()) return 0;
    QPDFObjectHandle n = profile.getDict().getKey("/N");
    if (n.isInteger() && (n.getIntValue() == 1 || n.getIntValue() == 3)) return static_cast<int>(n.getIntValue());
  }
  return 0;
}

bool _has_filter(const std::vector<std::string>& filters, std::string_view name) {
  return std::find(filters.begin(), filters.end(), name) != filters.end();
}

bool _has_picture_codec(const std::vector<std::string>& filters) {
  for (const char* codec : {"/DCTDecode", "/JPXDecode", "/JBIG2Decode", "/CCITTFaxDecode"}) {
    if (_has_filter(filters, codec)) return true;
  }
  return false;
}

struct _Full : std::runtime_error {
  _Full() : std::runtime_error("decoded image longer than its size says") {}
};

class _Collect : public Pipeline {
 public:
  _Collect(std::vector<std::uint8_t>& out, std::size_t limit) : Pipeline("image samples", nullptr), out_(out), limit_(limit) {}
  void write(unsigned char const* data, size_t len) override {
    const std::size_t room = limit_ - out_.size();
    out_.insert(out_.end(), data, data + std::min(len, room));
    if (len > room) throw _Full();  // trailing bytes past the picture: enough is read
  }
  void finish() override {}

 private:
  std::vector<std::uint8_t>& out_;
  std::size_t limit_;
};

class _Count : public Pipeline {
 public:
  _Count() : Pipeline("stream length", nullptr) {}
  void write(unsigned char const*, size_t len) override { bytes += len; }
  void finish() override {}
  std::size_t bytes = 0;
};

// The image's samples with every filter undone (none of them a picture
// codec), exactly `bytes` long; nothing when they cannot be read whole.
std::optional<std::vector<std::uint8_t>> _decoded_samples(QPDFObjectHandle image, std::size_t bytes) {
  std::vector<std::uint8_t> samples;
  samples.reserve(bytes);
  _Collect sink(samples, bytes);
  bool filtered = false;
  try {
    const bool ok = image.pipeStreamData(&sink, &filtered, 0, qpdf_dl_specialized, true);
    if (!ok) return std::nullopt;
  } catch (const _Full&) {
    filtered = true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!filtered && !stream_filter_names(image.getDict()).empty()) return std::nullopt;
  if (samples.size() < bytes) return std::nullopt;  // a damaged stream: its picture is not known whole
  return samples;
}

// The stored length of a stream, read through without being kept.
std::size_t _raw_size(QPDFObjectHandle image) {
  _Count count;
  try {
    bool filtered = false;
    if (!image.pipeStreamData(&count, &filtered, 0, qpdf_dl_none, true)) return 0;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return 0;
  }
  return count.bytes;
}

bool _flag(QPDFObjectHandle dict, const char* key) {
  QPDFObjectHandle v = dict.getKey(key);
  return v.isBool() && v.getBoolValue();
}

struct _Size {
  int width = 0;
  int height = 0;
};

std::optional<_Size> _size(QPDFObjectHandle dict) {
  QPDFObjectHandle w = dict.getKey("/Width");
  QPDFObjectHandle h = dict.getKey("/Height");
  if (!w.isInteger() || !h.isInteger()) return std::nullopt;
  const long long width = w.getIntValue();
  const long long height = h.getIntValue();
  if (width <= 0 || height <= 0 || too_many_pixels(width, height)) return std::nullopt;
  return _Size{static_cast<int>(width), static_cast<int>(height)};
}

// The target's side in pixels for a source side: `wanted`, or the source's
// side divided by a whole number when that lies within a percent of it. A
// 600 dpi A4 scan (4960 pixels wide) is wanted at 2481 pixels for 300 dpi;
// taken at 2480, every new pixel averages exactly two by two, where 2481
// would mix uneven spans and fold fine print into a pattern of its own.
int _whole_fraction(int source, int wanted) {
  if (source <= wanted) return source;
  const int divisor = static_cast<int>(std::lround(static_cast<double>(source) / wanted));
  if (divisor >= 2 && source % divisor == 0 && std::abs(source / divisor - wanted) <= wanted / 100) return source / divisor;
  return wanted;
}

void _set_size(QPDFObjectHandle dict, int width, int height, int bits) {
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(bits));
}

// What converting a picture holds beside its source's bytes, roughly, for
// those converted whole: the source's samples, the new ones and the
// encoder's state.
constexpr std::size_t _WHOLE_CONVERSION_OVERHEAD = 4 * 1024 * 1024;

// The memory that the pictures being converted at once may hold: with the
// document itself (a 250 MB scanned bundle takes about 130 MB) well below
// 1 GB whatever the file's size. A 600 dpi A4 colour page takes about 40 MB.
constexpr std::size_t _CONVERSION_BUDGET_BYTES = 384 * 1024 * 1024;
// Conversions at once at most, however many processors the machine has.
constexpr unsigned _MAX_WORKERS = 16;

unsigned _worker_count(unsigned asked) {
  if (asked == 0) asked = usable_processors();
  return std::clamp(asked, 1U, _MAX_WORKERS);
}

// A converted picture's new stream data; nothing when it stays as it was.
using _Converted = std::optional<std::string>;

// Images are read and changed on the caller's thread only; the decoding,
// resampling and encoding between run on the workers (OrderedWorkers),
// each on data of its own.
class _Shrinker {
 public:
  _Shrinker(const PdfShrinkSettings& settings, PdfShrinkFigures& figures)
      : settings_(settings), figures_(figures), workers_(_worker_count(settings.workers), _CONVERSION_BUDGET_BYTES) {}

  void image(QPDFObjectHandle image, double shown_width, double shown_height) {
    QPDFObjectHandle dict = image.getDict();
    const std::optional<_Size> size = _size(dict);
    if (!size) return;
    const int width = std::max(1, static_cast<int>(std::ceil(shown_width / 72.0 * settings_.target_dpi - 1e-6)));
    const int height = std::max(1, static_cast<int>(std::ceil(shown_height / 72.0 * settings_.target_dpi - 1e-6)));
    if (size->width <= width * _RESAMPLE_MARGIN && size->height <= height * _RESAMPLE_MARGIN) return;
    const _Size target{_whole_fraction(size->width, width), _whole_fraction(size->height, height)};
    const bool added = _flag(dict, "/ImageMask") ? bilevel(image, *size, target, true) : picture(image, *size, target);
    if (!added) ++figures_.images_left;
  }

  // Waits for the pictures, then brings down the soft masks of those that
  // were, by the same factors.
  void finish() {
    workers_.finish_all();
    for (const _DueMask& due : masks_due_) mask(due.smask, due.scale_x, due.scale_y);
    workers_.finish_all();
  }

 private:
  struct _DueMask {
    QPDFObjectHandle smask;
    double scale_x = 1;
    double scale_y = 1;
  };

  // False when the picture stays as it is without being converted.
  bool picture(QPDFObjectHandle image, _Size size, _Size target) {
    QPDFObjectHandle dict = image.getDict();
    // A /Decode array or a colour-key mask means particular sample values:
    // a JPEG keeps none exactly.
    if (dict.hasKey("/Decode") || dict.getKey("/Mask").isArray()) return false;
    QPDFObjectHandle smask = dict.getKey("/SMask");
    if (smask.isStream() && smask.getDict().hasKey("/Matte")) return false;  // colours pre-blended with the mask
    const int components = _plain_components(dict.getKey("/ColorSpace"));
    QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
    if (components == 0 || !bits.isInteger()) return false;
    if (bits.getIntValue() == 1 && components == 1) return bilevel(image, size, target, false);
    if (bits.getIntValue() != 8) return false;
    const std::vector<std::string> filters = stream_filter_names(dict);
    if (!filters.empty() && filters.back() == "/DCTDecode") return jpeg(image, filters, size, target, components);
    if (_has_picture_codec(filters)) return false;
    const std::size_t bytes = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) *
                              static_cast<std::size_t>(components);
    auto samples = std::make_shared<std::optional<std::vector<std::uint8_t>>>(_decoded_samples(image, bytes));
    if (!*samples) return false;
    const std::size_t raw = _raw_size(image);
    auto converted = std::make_shared<_Converted>();
    workers_.add(
        2 * bytes + _WHOLE_CONVERSION_OVERHEAD,
        [samples, converted, size, target, components, settings = settings_] {
          SampleGrid grid{.width = size.width, .height = size.height, .components = components, .samples = std::move(**samples)};
          samples->reset();
          const SampleGrid reduced = average_down(grid, target.width, target.height);
          grid = {};
          try {
            *converted = encode_jpeg_samples(reduced, settings.jpeg_quality, settings.subsample_chroma);
          } catch (const Error& e) {
            if (e.code() != ErrorCode::IMAGE_JPEG_UNWRITABLE) throw;  // the encoder failed: the picture stays
          }
        },
        [this, image, converted, size, target, raw] { store_picture(image, *converted, raw, size, target); });
    return true;
  }

  bool jpeg(QPDFObjectHandle image, const std::vector<std::string>& filters, _Size size, _Size target, int components) {
    QPDFObjectHandle dict = image.getDict();
    QPDFObjectHandle parms = dict.getKey("/DecodeParms");
    if (parms.isArray()) parms = parms.getArrayItem(parms.getArrayNItems() - 1);
    // /ColorTransform may say how the channels are meant; only the default is read here.
    if (parms.isDictionary() && parms.hasKey("/ColorTransform")) return false;
    std::optional<JpegStream> stream = read_jpeg_stream(image, MAX_PDF_IMAGE_STREAM_BYTES);
    if (!stream || stream->cut_off) return false;
    auto source = std::make_shared<std::string>(std::move(stream->bytes));
    const std::optional<JpegReduction> plan = plan_jpeg_reduction(*source,
                                                                  {.components = components,
                                                                   .width = target.width,
                                                                   .height = target.height,
                                                                   .quality = settings_.jpeg_quality,
                                                                   .subsample_chroma = settings_.subsample_chroma},
                                                                  MAX_IMAGE_PIXELS);
    if (!plan) return false;
    // Only DCT stored: the stream is the JPEG itself.
    const std::size_t raw = filters.size() == 1 ? source->size() : _raw_size(image);
    auto converted = std::make_shared<_Converted>();
    workers_.add(
        source->size() + plan->working_bytes,
        [source, converted, plan = *plan] {
          *converted = reduce_jpeg(*source, plan, MAX_IMAGE_PIXELS);
          *source = std::string();
        },
        [this, image, converted, size, raw, reduced = _Size{plan->goal.width, plan->goal.height}] {
          store_picture(image, *converted, raw, size, reduced);
        });
    return true;
  }

  void store_picture(QPDFObjectHandle image, const _Converted& jpeg, std::size_t raw, _Size size, _Size reduced) {
    if (!jpeg || jpeg->size() >= raw) {
      ++figures_.images_left;
      return;
    }
    image.replaceStreamData(*jpeg, QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
    QPDFObjectHandle dict = image.getDict();
    _set_size(dict, reduced.width, reduced.height, 8);
    ++figures_.images_resampled;
    QPDFObjectHandle smask = dict.getKey("/SMask");
    if (smask.isStream()) {
      masks_due_.push_back({.smask = smask,
                            .scale_x = static_cast<double>(reduced.width) / size.width,
                            .scale_y = static_cast<double>(reduced.height) / size.height});
    }
  }

  // A 1-bit picture stays 1-bit: halftones and text scans would blur and
  // grow as JPEG.
  bool bilevel(QPDFObjectHandle image, _Size size, _Size target, bool stencil) {
    QPDFObjectHandle dict = image.getDict();
    if (dict.hasKey("/Decode")) return false;
    QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
    if (!(bits.isInteger() && bits.getIntValue() == 1) && !(stencil && bits.isNull())) return false;
    if (_has_picture_codec(stream_filter_names(dict))) return false;
    const std::size_t bytes = (static_cast<std::size_t>(size.width) + 7) / 8 * static_cast<std::size_t>(size.height);
    auto samples = std::make_shared<std::optional<std::vector<std::uint8_t>>>(_decoded_samples(image, bytes));
    if (!*samples) return false;
    const std::size_t raw = _raw_size(image);
    auto converted = std::make_shared<_Converted>();
    workers_.add(
        2 * bytes + _WHOLE_CONVERSION_OVERHEAD,
        [samples, converted, size, target] {
          *converted = deflate_best(bilevel_down(**samples, size.width, size.height, target.width, target.height));
          samples->reset();
        },
        [this, image, converted, target, raw]() mutable {
          if (converted->has_value() && (*converted)->size() < raw) {
            image.replaceStreamData(**converted, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
            _set_size(image.getDict(), target.width, target.height, 1);
            ++figures_.images_resampled;
          } else {
            ++figures_.images_left;
          }
        });
    return true;
  }

  // A soft mask is brought down with its image, by the same factors, and
  // kept lossless (Flate): its edges are what the eye sees. A mask that
  // cannot be read stays as it is; a mask may have a size of its own.
  void mask(QPDFObjectHandle smask, double scale_x, double scale_y) {
    if (!masks_done_.insert(smask.getObjGen()).second) return;
    QPDFObjectHandle dict = smask.getDict();
    const std::optional<_Size> size = _size(dict);
    QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
    if (!size || !bits.isInteger() || bits.getIntValue() != 8 || dict.hasKey("/Decode")) return;
    if (_has_picture_codec(stream_filter_names(dict))) return;
    const _Size target{std::max(1, static_cast<int>(std::ceil(size->width * scale_x))),
                       std::max(1, static_cast<int>(std::ceil(size->height * scale_y)))};
    if (target.width >= size->width && target.height >= size->height) return;
    const std::size_t bytes = static_cast<std::size_t>(size->width) * static_cast<std::size_t>(size->height);
    auto samples = std::make_shared<std::optional<std::vector<std::uint8_t>>>(_decoded_samples(smask, bytes));
    if (!*samples) return;
    auto converted = std::make_shared<SampleGrid>();
    auto packed = std::make_shared<std::string>();
    workers_.add(
        2 * bytes + _WHOLE_CONVERSION_OVERHEAD,
        [samples, converted, packed, size = *size, target] {
          *converted = average_down(
              SampleGrid{.width = size.width, .height = size.height, .components = 1, .samples = std::move(**samples)},
              target.width, target.height);
          samples->reset();
          *packed = deflate_best(converted->samples);
          converted->samples = {};
        },
        [smask, converted, packed]() mutable {
          smask.replaceStreamData(*packed, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
          _set_size(smask.getDict(), converted->width, converted->height, 8);
        });
  }

  const PdfShrinkSettings& settings_;
  PdfShrinkFigures& figures_;
  std::set<QPDFObjGen> masks_done_;
  std::vector<_DueMask> masks_due_;
  OrderedWorkers workers_;  // last: its threads end before the rest goes
};

}  // namespace

void shrink_images(const std::vector<ShownImage>& images, const PdfShrinkSettings& settings,
                   PdfShrinkFigures& figures) {
  _Shrinker shrinker(settings, figures);
  for (const ShownImage& shown : images) {
    // None is started after a stop, and the pictures still with the workers
    // are dropped unfinished: a stopped document is only partly shrunk and
    // goes unwritten.
    if (settings.stop && settings.stop->load(std::memory_order_relaxed)) {
      figures.stopped = true;
      break;
    }
    shrinker.image(shown.image, shown.width, shown.height);
  }
  if (!figures.stopped) shrinker.finish();
}

}  // namespace kelvra::platform
