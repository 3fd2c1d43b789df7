// Making a PDF smaller: identical images and font programs stored once,
// resources no page uses dropped, and images stored at more than the
// resolution they are printed at brought down to it (where each is printed
// is worked out here, the pictures are converted in pdf_image_shrink.cpp).
// What a page shows stays where it was; text, annotations, links, bookmarks
// and form fields are not touched. The compact writing itself (object
// streams, Flate at its highest level) is PdfEditDocument::write's.
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFMatrix.hh>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string_view>

#include "platform/qpdf/internal/pdf_edit.hpp"
#include "platform/qpdf/internal/pdf_image_shrink.hpp"
#include "platform/qpdf/internal/qpdf_embedded.hpp"

namespace kelvra::platform {
namespace {

// Drawing operators read to find where images are placed, over the whole
// document. Past it no image is brought down: an image whose every use has
// not been seen might be shown larger somewhere.
constexpr std::size_t _MAX_SURVEY_OPERATORS = MAX_DOCUMENT_OPERATORS;
// Forms inside forms followed; deeper ones count as unseen uses.
constexpr int _MAX_FORM_DEPTH = 16;
// Objects followed to find the images that annotations, patterns, Type 3
// glyphs and soft-mask groups use.
constexpr std::size_t _MAX_COLLECT_NODES = 1'000'000;

struct _SurveyCut : std::runtime_error {
  _SurveyCut() : std::runtime_error("placement survey over its budget") {}
};

// The largest size, in points, at which each image is drawn.
struct _Shown {
  double width = 0;
  double height = 0;
};

struct _Survey {
  std::map<QPDFObjGen, _Shown> shown;
  // Images used where their printed size is not worked out (annotation
  // appearances, patterns, Type 3 glyphs, soft-mask groups, pages whose
  // content could not be read): left as they are.
  std::set<QPDFObjGen> unknown;
  std::size_t operators = 0;
};

bool _is_image(QPDFObjectHandle stream) {
  return stream.isStream() && stream.getDict().getKey("/Subtype").isNameAndEquals("/Image");
}

// Every image reachable from `root`, without following links back up to a
// page or out to other annotations.
void _collect_images(QPDFObjectHandle root, std::set<QPDFObjGen>& out) {
  std::vector<QPDFObjectHandle> stack{root};
  std::set<QPDFObjGen> visited;
  std::size_t nodes = 0;
  while (!stack.empty()) {
    QPDFObjectHandle node = stack.back();
    stack.pop_back();
    if (++nodes > _MAX_COLLECT_NODES) throw _SurveyCut();
    if (node.isIndirect() && !visited.insert(node.getObjGen()).second) continue;
    if (node.isStream()) {
      if (_is_image(node)) out.insert(node.getObjGen());
      node = node.getDict();
    }
    if (node.isDictionary()) {
      for (const std::string& key : node.getKeys()) {
        if (key == "/Parent" || key == "/P" || key == "/Annots" || key == "/Dest" || key == "/A") continue;
        stack.push_back(node.getKey(key));
      }
    } else if (node.isArray()) {
      for (int i = 0; i < node.getArrayNItems(); ++i) stack.push_back(node.getArrayItem(i));
    }
  }
}

// Images a resources dictionary offers to something other than "Do".
void _collect_hidden_uses(QPDFObjectHandle resources, _Survey& survey) {
  if (!resources.isDictionary()) return;
  for (const char* key : {"/Pattern", "/Font", "/ExtGState"}) _collect_images(resources.getKey(key), survey.unknown);
}

std::optional<double> _number(QPDFObjectHandle o) {
  if (o.isInteger()) return static_cast<double>(o.getIntValue());
  if (o.isReal()) return o.getNumericValue();
  return std::nullopt;
}

std::optional<QPDFMatrix> _matrix(QPDFObjectHandle array) {
  if (!array.isArray() || array.getArrayNItems() != 6) return std::nullopt;
  double v[6];
  for (int i = 0; i < 6; ++i) {
    const std::optional<double> n = _number(array.getArrayItem(i));
    if (!n || !std::isfinite(*n)) return std::nullopt;
    v[i] = *n;
  }
  return QPDFMatrix(v[0], v[1], v[2], v[3], v[4], v[5]);
}

// Follows the current transformation through a content stream and notes the
// size at which each image XObject is drawn ("Do"): the image's unit square
// goes to the parallelogram spanned by the matrix's first two rows.
class _PlacementWalker : public QPDFObjectHandle::ParserCallbacks {
 public:
  _PlacementWalker(_Survey& survey, QPDFObjectHandle resources, QPDFMatrix ctm, std::vector<QPDFObjGen>& forms)
      : survey_(survey), resources_(resources), ctm_(ctm), forms_(forms) {
    _collect_hidden_uses(resources_, survey_);
  }

  void handleObject(QPDFObjectHandle object) override {
    if (++survey_.operators > _MAX_SURVEY_OPERATORS) throw _SurveyCut();
    if (!object.isOperator()) {
      if (operands_.size() < 8) operands_.push_back(object);
      return;
    }
    const std::string op = object.getOperatorValue();
    if (op == "q") {
      if (saved_.size() < MAX_GSTATE_DEPTH) {
        saved_.push_back(ctm_);
      } else {
        ++unsaved_;
      }
    } else if (op == "Q") {
      if (unsaved_ > 0) {
        --unsaved_;
      } else if (!saved_.empty()) {
        ctm_ = saved_.back();
        saved_.pop_back();
      }
    } else if (op == "cm" && operands_.size() == 6) {
      QPDFObjectHandle array = QPDFObjectHandle::newArray(operands_);
      if (const std::optional<QPDFMatrix> m = _matrix(array)) ctm_.concat(*m);
    } else if (op == "Do" && operands_.size() == 1 && operands_[0].isName()) {
      draw(operands_[0].getName());
    }
    operands_.clear();
  }

  void handleEOF() override {}

 private:
  void draw(const std::string& name) {
    if (!resources_.isDictionary()) return;
    QPDFObjectHandle xobjects = resources_.getKey("/XObject");
    if (!xobjects.isDictionary()) return;
    QPDFObjectHandle xobject = xobjects.getKey(name);
    if (!xobject.isStream()) return;
    QPDFObjectHandle dict = xobject.getDict();
    if (_is_image(xobject)) {
      _Shown& shown = survey_.shown[xobject.getObjGen()];
      shown.width = std::max(shown.width, std::hypot(ctm_.a, ctm_.b));
      shown.height = std::max(shown.height, std::hypot(ctm_.c, ctm_.d));
      return;
    }
    if (!dict.getKey("/Subtype").isNameAndEquals("/Form")) return;
    const QPDFObjGen id = xobject.getObjGen();
    if (std::find(forms_.begin(), forms_.end(), id) != forms_.end()) return;  // a form that draws itself
    if (static_cast<int>(forms_.size()) >= _MAX_FORM_DEPTH) {
      _collect_images(xobject, survey_.unknown);
      return;
    }
    QPDFMatrix inner = ctm_;
    if (const std::optional<QPDFMatrix> m = _matrix(dict.getKey("/Matrix"))) inner.concat(*m);
    QPDFObjectHandle own = dict.getKey("/Resources");
    forms_.push_back(id);
    _PlacementWalker walker(survey_, own.isDictionary() ? own : resources_, inner, forms_);
    try {
      xobject.parseAsContents(&walker);
    } catch (const _SurveyCut&) {
      throw;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      _collect_images(xobject, survey_.unknown);
    }
    forms_.pop_back();
  }

  _Survey& survey_;
  QPDFObjectHandle resources_;
  QPDFMatrix ctm_;
  std::vector<QPDFObjGen>& forms_;
  std::vector<QPDFMatrix> saved_;
  std::size_t unsaved_ = 0;
  std::vector<QPDFObjectHandle> operands_;
};

// Where every image of every page is drawn, or nothing when the document is
// too large to follow.
std::optional<_Survey> _survey(QPDF& pdf) {
  _Survey survey;
  try {
    for (QPDFObjectHandle& page_object : bounded_pages(pdf)) {
      QPDFPageObjectHelper page(page_object);
      QPDFObjectHandle resources = page.getAttribute("/Resources", false);
      double unit = 1;
      if (const std::optional<double> u = _number(page_object.getKey("/UserUnit")); u && *u > 0) unit = *u;
      std::vector<QPDFObjGen> forms;
      _PlacementWalker walker(survey, resources, QPDFMatrix(unit, 0, 0, unit, 0, 0), forms);
      try {
        page.parseContents(&walker);
      } catch (const _SurveyCut&) {
        throw;
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception&) {
        _collect_images(resources, survey.unknown);
      }
      QPDFObjectHandle annots = page_object.getKey("/Annots");
      if (annots.isArray()) {
        for (int i = 0; i < annots.getArrayNItems(); ++i) {
          QPDFObjectHandle annot = annots.getArrayItem(i);
          if (annot.isDictionary()) _collect_images(annot.getKey("/AP"), survey.unknown);
        }
      }
    }
  } catch (const _SurveyCut&) {
    return std::nullopt;
  }
  return survey;
}

// Replaces, in `node` and the direct objects inside it, every reference to
// a key of `replaced` by a reference to its value.
void _redirect(QPDFObjectHandle node, const std::map<QPDFObjGen, QPDFObjectHandle>& replaced, int depth) {
  if (depth > 64) return;
  if (node.isStream()) node = node.getDict();
  if (node.isDictionary()) {
    for (const std::string& key : node.getKeys()) {
      QPDFObjectHandle value = node.getKey(key);
      if (value.isIndirect()) {
        const auto it = replaced.find(value.getObjGen());
        if (it != replaced.end()) node.replaceKey(key, it->second);
      } else if (value.isDictionary() || value.isArray()) {
        _redirect(value, replaced, depth + 1);
      }
    }
  } else if (node.isArray()) {
    for (int i = 0; i < node.getArrayNItems(); ++i) {
      QPDFObjectHandle value = node.getArrayItem(i);
      if (value.isIndirect()) {
        const auto it = replaced.find(value.getObjGen());
        if (it != replaced.end()) node.setArrayItem(i, it->second);
      } else if (value.isDictionary() || value.isArray()) {
        _redirect(value, replaced, depth + 1);
      }
    }
  }
}

std::string _dictionary_text(QPDFObjectHandle stream) {
  QPDFObjectHandle dict = stream.getDict().shallowCopy();
  dict.removeKey("/Length");
  return dict.unparse();
}

std::optional<std::string> _raw_bytes(QPDFObjectHandle stream) {
  try {
    const std::shared_ptr<Buffer> raw = stream.getRawStreamData();
    return std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Images and embedded font programs whose dictionaries and stored bytes are
// the same (a logo on every page of merged files, one font embedded by each
// of them) are written once. Returns how many copies were dropped.
int _merge_identical_streams(QPDF& pdf) {
  std::vector<QPDFObjectHandle> objects = pdf.getAllObjects();
  std::set<QPDFObjGen> font_programs;
  for (QPDFObjectHandle& object : objects) {
    if (!object.isDictionary() || !object.getKey("/Type").isNameAndEquals("/FontDescriptor")) continue;
    for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"}) {
      QPDFObjectHandle program = object.getKey(key);
      if (program.isStream()) font_programs.insert(program.getObjGen());
    }
  }
  // Only streams of the same dictionary and declared length can be the
  // same; the bytes of the others (each page's own scan) are not read. A
  // damaged /Length at worst leaves a copy unmerged.
  std::map<std::pair<std::string, long long>, std::vector<QPDFObjectHandle>> alike;
  for (QPDFObjectHandle& object : objects) {
    if (!object.isStream() || (!_is_image(object) && !font_programs.count(object.getObjGen()))) continue;
    QPDFObjectHandle length = object.getDict().getKey("/Length");
    alike[{_dictionary_text(object), length.isInteger() ? length.getIntValue() : -1}].push_back(object);
  }
  std::map<QPDFObjGen, QPDFObjectHandle> replaced;
  for (auto& [_, streams] : alike) {
    if (streams.size() < 2) continue;
    std::map<std::pair<std::size_t, std::size_t>, std::vector<QPDFObjectHandle>> seen;
    for (QPDFObjectHandle& object : streams) {
      const std::optional<std::string> raw = _raw_bytes(object);
      if (!raw) continue;
      std::vector<QPDFObjectHandle>& same_hash = seen[{std::hash<std::string_view>{}(*raw), raw->size()}];
      bool merged = false;
      for (QPDFObjectHandle& earlier : same_hash) {
        if (_raw_bytes(earlier) != raw) continue;
        replaced.emplace(object.getObjGen(), earlier);
        merged = true;
        break;
      }
      if (!merged) same_hash.push_back(object);
    }
  }
  if (replaced.empty()) return 0;
  for (QPDFObjectHandle& object : objects) _redirect(object, replaced, 0);
  _redirect(pdf.getTrailer(), replaced, 0);
  return static_cast<int>(replaced.size());
}

}  // namespace

PdfShrinkFigures PdfEditDocument::shrink(const PdfShrinkSettings& settings) {
  return qpdf_guard(impl_->source, PdfEditStep::SHRINK, [&] {
    PdfShrinkFigures figures;
    QPDF& pdf = *impl_->pdf;
    // Resources that no page's content names (qpdf keeps those of a page it
    // cannot read).
    QPDFPageDocumentHelper(pdf).removeUnreferencedResources();
    figures.streams_merged = _merge_identical_streams(pdf);
    impl_->compact = true;
    if (settings.target_dpi <= 0) return figures;
    const std::optional<_Survey> survey = _survey(pdf);
    if (!survey) {
      figures.survey_cut = true;
      return figures;
    }
    std::vector<ShownImage> images;
    for (const auto& [id, shown] : survey->shown) {
      if (survey->unknown.count(id) || shown.width <= 0 || shown.height <= 0) continue;
      QPDFObjectHandle image = pdf.getObjectByObjGen(id);
      if (image.isStream()) images.push_back({.image = image, .width = shown.width, .height = shown.height});
    }
    shrink_images(images, settings, figures);
    return figures;
  });
}

}  // namespace kelvra::platform
