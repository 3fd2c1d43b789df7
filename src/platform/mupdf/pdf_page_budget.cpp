/*
 * Runs a page's contents or annotations through MuPDF's run processor while counting operators,
 * path points, saved graphics states and marked content. _run_counted creates the processor, _hook
 * copies its operator table and puts counting wrappers in place, and the wrappers ask _tick before
 * they pass a call on. They share the thread's g_hooks and the caller's PageBudget. The first
 * limit to be passed is noted in the budget and raises the cookie's abort; from then on the
 * wrapped operators do nothing. page_limit turns the noted limit into the one that is reported.
 */
#include "platform/mupdf/internal/pdf_page_budget.hpp"

#include <cstring>

#include "platform/mupdf/internal/pdf_watchdog.hpp"
#include "platform/pdf/pdf_limits.hpp"

namespace kelvra::platform {
namespace {

// MuPDF's interpreter grows its graphics-state stack and the current path
// without bound, and neither reaches a device: a few kilobytes of nested `q`
// take gigabytes. The run processor's operators are wrapped to count what the
// page builds up and to stop it through the cookie, like the other page limits.
struct _Hooks {
  pdf_processor original;  // the run processor's own operators
  PageBudget* budget;
};

// One page is interpreted at a time on a thread (one engine context each).
thread_local _Hooks g_hooks;

// Counts one operator; false when the page has reached a limit and the
// operator is to be skipped.
bool _tick(std::size_t points) {
  PageBudget* b = g_hooks.budget;
  if (b->exceeded != PageLimit::NONE) return false;
  if (++b->operators > MAX_PAGE_OPERATORS) {
    exceed_page_limit(b, PageLimit::PAGE_OPERATORS);
    return false;
  }
  b->points += points;
  // This counts the path under construction, not the page, because painting sets it back to 0.
  // Reaching the bound is allowed, one point more is not.
  if (b->points > MAX_PATH_POINTS) {
    exceed_page_limit(b, PageLimit::PATH_POINTS);
    return false;
  }
  return true;
}

// The member pointer is a template argument, so each operator gets a plain function of its own
// with the signature its table entry expects.
template <auto Member, std::size_t Points = 0>
struct _Op;
template <typename... Args, void (*pdf_processor::*Member)(fz_context*, pdf_processor*, Args...), std::size_t Points>
struct _Op<Member, Points> {
  static void counted(fz_context* ctx, pdf_processor* proc, Args... args) {
    if (_tick(Points) && g_hooks.original.*Member) (g_hooks.original.*Member)(ctx, proc, args...);
  }
  // A painting operator ends the path.
  static void painting(fz_context* ctx, pdf_processor* proc, Args... args) {
    if (!_tick(0)) return;
    g_hooks.budget->points = 0;
    if (g_hooks.original.*Member) (g_hooks.original.*Member)(ctx, proc, args...);
  }
  static void wrap(pdf_processor* proc, bool paints) {
    // A null entry stays null, so the processor still shows that it lacks the operator.
    if (proc->*Member != nullptr) proc->*Member = paints ? painting : counted;
  }
};

void _save(fz_context* ctx, pdf_processor* proc) {
  if (!_tick(0)) return;
  // The state that goes past the bound is not saved: with a bound of 3, the fourth open q trips
  // the limit.
  if (++g_hooks.budget->depth > MAX_GSTATE_DEPTH) {
    exceed_page_limit(g_hooks.budget, PageLimit::GSTATE_DEPTH);
    return;
  }
  g_hooks.original.op_q(ctx, proc);
}

void _restore(fz_context* ctx, pdf_processor* proc) {
  if (!_tick(0)) return;
  // A surplus Q must not take the count below zero; it is still passed on for the engine to deal
  // with.
  if (g_hooks.budget->depth > 0) --g_hooks.budget->depth;
  g_hooks.original.op_Q(ctx, proc);
}

// A form restores the states it left saved when it ends.
void _form(fz_context* ctx, pdf_processor* proc, const char* name, pdf_obj* form, pdf_obj* resources) {
  if (!_tick(0)) return;
  // If a form starts at depth 2 and leaves three q open, the count is 5 when it returns and goes
  // back to 2. Otherwise forms drawn one after the other would add up to the limit.
  const std::size_t depth = g_hooks.budget->depth;
  g_hooks.original.op_Do_form(ctx, proc, name, form, resources);
  g_hooks.budget->depth = depth;
}

void _begin_marked(const char* tag) {
  PageBudget* b = g_hooks.budget;
  ++b->marked;
  // stamp_at holds the nesting level of the outermost open stamp, 0 when there is none. A stamp
  // opened at level 2 sets it to 2; another inside it at level 3 leaves it alone.
  if (b->stamp_at == 0 && tag != nullptr && std::strcmp(tag, STAMP_MARKED_CONTENT_TAG) == 0) b->stamp_at = b->marked;
}

void _bmc(fz_context* ctx, pdf_processor* proc, const char* tag) {
  if (!_tick(0)) return;
  _begin_marked(tag);
  if (g_hooks.original.op_BMC) g_hooks.original.op_BMC(ctx, proc, tag);
}

void _bdc(fz_context* ctx, pdf_processor* proc, const char* tag, pdf_obj* raw, pdf_obj* cooked) {
  if (!_tick(0)) return;
  _begin_marked(tag);
  if (g_hooks.original.op_BDC) g_hooks.original.op_BDC(ctx, proc, tag, raw, cooked);
}

void _emc(fz_context* ctx, pdf_processor* proc) {
  if (!_tick(0)) return;
  PageBudget* b = g_hooks.budget;
  if (b->marked > 0) {
    // Only the EMC of the stamp's own level ends it. With stamp_at 2, an EMC at level 3 just
    // lowers marked to 2, and the next one clears stamp_at. The test has to come before the
    // decrement.
    if (b->stamp_at == b->marked) b->stamp_at = 0;
    --b->marked;
  }
  if (g_hooks.original.op_EMC) g_hooks.original.op_EMC(ctx, proc);
}

void _hook(pdf_processor* proc, PageBudget* budget) {
  // The copy must come before any entry is replaced, or the wrappers would call themselves.
  g_hooks.original = *proc;
  g_hooks.budget = budget;
  if (proc->op_q != nullptr) proc->op_q = _save;
  if (proc->op_Q != nullptr) proc->op_Q = _restore;
  if (proc->op_Do_form != nullptr) proc->op_Do_form = _form;
  // Set even where the processor has no such operator, since the nesting must be tracked; these
  // wrappers check the original for null.
  proc->op_BMC = _bmc;
  proc->op_BDC = _bdc;
  proc->op_EMC = _emc;
  _Op<&pdf_processor::op_m, 1>::wrap(proc, false);
  _Op<&pdf_processor::op_l, 1>::wrap(proc, false);
  _Op<&pdf_processor::op_c, 3>::wrap(proc, false);
  _Op<&pdf_processor::op_v, 2>::wrap(proc, false);
  _Op<&pdf_processor::op_y, 2>::wrap(proc, false);
  // Weighs as much as a move, three lines and a close: 1 + 3 + 1.
  _Op<&pdf_processor::op_re, 5>::wrap(proc, false);
  _Op<&pdf_processor::op_h, 1>::wrap(proc, false);
  _Op<&pdf_processor::op_cm>::wrap(proc, false);
  _Op<&pdf_processor::op_w>::wrap(proc, false);
  _Op<&pdf_processor::op_W>::wrap(proc, false);
  _Op<&pdf_processor::op_Wstar>::wrap(proc, false);
  _Op<&pdf_processor::op_BT>::wrap(proc, false);
  _Op<&pdf_processor::op_ET>::wrap(proc, false);
  _Op<&pdf_processor::op_Td>::wrap(proc, false);
  _Op<&pdf_processor::op_Tm>::wrap(proc, false);
  _Op<&pdf_processor::op_Tf>::wrap(proc, false);
  _Op<&pdf_processor::op_TJ>::wrap(proc, false);
  _Op<&pdf_processor::op_Tj>::wrap(proc, false);
  _Op<&pdf_processor::op_g>::wrap(proc, false);
  _Op<&pdf_processor::op_rg>::wrap(proc, false);
  _Op<&pdf_processor::op_k>::wrap(proc, false);
  _Op<&pdf_processor::op_Do_image>::wrap(proc, false);
  _Op<&pdf_processor::op_sh>::wrap(proc, false);
  _Op<&pdf_processor::op_S>::wrap(proc, true);
  _Op<&pdf_processor::op_s>::wrap(proc, true);
  _Op<&pdf_processor::op_F>::wrap(proc, true);
  _Op<&pdf_processor::op_f>::wrap(proc, true);
  _Op<&pdf_processor::op_fstar>::wrap(proc, true);
  _Op<&pdf_processor::op_B>::wrap(proc, true);
  _Op<&pdf_processor::op_Bstar>::wrap(proc, true);
  _Op<&pdf_processor::op_b>::wrap(proc, true);
  _Op<&pdf_processor::op_bstar>::wrap(proc, true);
  _Op<&pdf_processor::op_n>::wrap(proc, true);
}

}  // namespace

void exceed_page_limit(PageBudget* b, PageLimit what) {
  // A later limit does not replace the first one noted.
  if (b->exceeded == PageLimit::NONE) b->exceeded = what;
  raise_cookie_abort(b->cookie);
}

Limit page_limit(PageLimit what) {
  const auto bound = [](auto value) { return static_cast<std::int64_t>(value); };
  switch (what) {
    case PageLimit::PAGE_CHARS: return {LimitKind::PAGE_CHARS, bound(MAX_PAGE_CHARS)};
    case PageLimit::PAGE_RECTS: return {LimitKind::PAGE_FILLED_RECTS, bound(MAX_PAGE_FILLED_RECTS)};
    case PageLimit::GSTATE_DEPTH: return {LimitKind::GSTATE_DEPTH, bound(MAX_GSTATE_DEPTH)};
    case PageLimit::PATH_POINTS: return {LimitKind::PATH_POINTS, bound(MAX_PATH_POINTS)};
    case PageLimit::PAGE_OPERATORS: return {LimitKind::PAGE_OPERATORS, bound(MAX_PAGE_OPERATORS)};
    // The shift divides by 1,048,576, so a bound of 268,435,456 would be reported as 256.
    case PageLimit::MEMORY: return {LimitKind::ENGINE_MEMORY, bound(MAX_ENGINE_MEMORY >> 20)};
    case PageLimit::TIME: break;
    case PageLimit::NONE: break;
  }
  return too_slow_limit();
}

namespace {

void _process_contents(fz_context* ctx, pdf_processor* proc, pdf_page* page, fz_cookie* cookie) {
  pdf_process_contents(ctx, proc, page->doc, pdf_page_resources(ctx, page), pdf_page_contents(ctx, page), cookie);
}

// The engine leaves out what a viewer does not show (Hidden, NoView, popups).
void _process_annotations(fz_context* ctx, pdf_processor* proc, pdf_page* page, fz_cookie* cookie) {
  for (pdf_annot* a = pdf_first_annot(ctx, page); a != nullptr && !cookie_aborted(cookie); a = pdf_next_annot(ctx, a)) {
    pdf_process_annot(ctx, proc, a, cookie);
  }
  for (pdf_annot* w = pdf_first_widget(ctx, page); w != nullptr && !cookie_aborted(cookie); w = pdf_next_widget(ctx, w)) {
    pdf_process_annot(ctx, proc, w, cookie);
  }
}

using _Process = void (*)(fz_context*, pdf_processor*, pdf_page*, fz_cookie*);

void _run_counted(fz_context* ctx, pdf_page* page, fz_device* device, PageBudget* budget, _Process process,
                  fz_default_colorspaces* default_cs) {
  pdf_processor* proc = nullptr;
  // Assigned inside fz_try and read after a possible longjmp, so its value must not live only in a
  // register.
  fz_var(proc);
  fz_try(ctx) {
    fz_rect mediabox;
    fz_matrix ctm;
    pdf_page_transform(ctx, page, &mediabox, &ctm);
    proc = pdf_new_run_processor(ctx, device, ctm, "View", nullptr, default_cs, budget->cookie);
    _hook(proc, budget);
    process(ctx, proc, page, budget->cookie);
    // Reached only when nothing was thrown. The drop below runs either way, and an error goes on
    // to the caller, which needs an fz_try of its own.
    pdf_close_processor(ctx, proc);
  }
  fz_always(ctx) { pdf_drop_processor(ctx, proc); }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

}  // namespace

void run_counted_contents(fz_context* ctx, pdf_page* page, fz_device* device, PageBudget* budget,
                          fz_default_colorspaces* default_cs) {
  _run_counted(ctx, page, device, budget, _process_contents, default_cs);
}

void run_counted_annotations(fz_context* ctx, pdf_page* page, fz_device* device, PageBudget* budget) {
  _run_counted(ctx, page, device, budget, _process_annotations, nullptr);
}

}  // namespace kelvra::platform
