#include "platform/qpdf/internal/qpdf_page_tree.hpp"

#include <qpdf/QPDFObjectHandle.hh>

#include <set>
#include <utility>
#include <vector>

#include "platform/pdf/pdf_limits.hpp"

namespace kelvra::platform {

void check_page_tree(QPDF& pdf) {
  QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
  if (!root.isDictionary()) return;  // qpdf reports the damage itself
  // Walked as qpdf walks it: a node with /Kids is a page tree node, anything
  // else in a /Kids array is a page. Nodes on the current path are kept to
  // step over loops; a node reached again by another path counts again, as
  // qpdf would list its pages again.
  struct Entry {
    QPDFObjectHandle node;
    int next_kid;
  };
  std::vector<Entry> path{{root, 0}};
  std::set<QPDFObjGen> on_path{root.getObjGen()};
  std::size_t pages = 0;
  std::size_t nodes = 1;
  while (!path.empty()) {
    Entry& top = path.back();
    QPDFObjectHandle kids = top.node.getKey("/Kids");
    const int count = kids.isArray() ? kids.getArrayNItems() : 0;
    if (top.next_kid >= count) {
      on_path.erase(top.node.getObjGen());
      path.pop_back();
      continue;
    }
    QPDFObjectHandle kid = kids.getArrayItem(top.next_kid++);
    if (++nodes > MAX_PAGE_TREE_NODES) throw_limit(PAGE_COUNT_LIMIT);
    if (kid.isDictionary() && kid.hasKey("/Kids")) {
      const QPDFObjGen id = kid.getObjGen();
      if (id.isIndirect() && on_path.count(id)) continue;
      if (path.size() >= MAX_PAGE_TREE_DEPTH) {
        throw_limit({LimitKind::PAGE_TREE_DEPTH, static_cast<std::int64_t>(MAX_PAGE_TREE_DEPTH)});
      }
      if (id.isIndirect()) on_path.insert(id);
      path.push_back({kid, 0});
    } else if (++pages > MAX_PDF_PAGES) {
      throw_limit(PAGE_COUNT_LIMIT);
    }
  }
}

}  // namespace kelvra::platform
