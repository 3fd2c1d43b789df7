#pragma once
// What only the tests reach into: the time budgets of the readings. Nothing
// of the program calls these.

#include <chrono>
#include <cstddef>
#include <filesystem>

namespace kelvra::platform {

// The time budget of each following reading on any thread, CONTENT_TIME_BUDGET
// unless changed; zero or less gives up before the first page (for tests).
void set_content_time_budget(std::chrono::milliseconds budget);
// The same for the visibility check within each reading, TRACE_TIME_BUDGET
// unless changed; zero or less renders nothing.
void set_trace_time_budget(std::chrono::milliseconds budget);

// How often this thread's readings interpreted a page's content and began a
// display list of a page's drawing, since the last reset: each page's
// content is interpreted once, and only pages that may cover text pay for a
// display list.
struct PdfContentRuns {
  std::size_t content_runs = 0;
  std::size_t drawings = 0;
  std::size_t verdicts_without_render = 0;  // covered-text verdicts settled from the paint log
};
PdfContentRuns pdf_content_runs();
void reset_pdf_content_runs();

// Whether the readings on this thread record each page's drawing while
// reading its content (the default), or leave the covered-text renders to
// interpret the page again, as they did before: both must give the same
// verdicts.
void set_drawing_recorded_while_reading(bool recorded);

// The entries the paint log of the covered-text verdicts keeps of each kind
// on one page; 0 restores the program's limit. A page over it is rendered.
void set_paint_log_limit(std::size_t entries);

// Whether the covered-text verdicts of the common cases are settled without
// rendering (the default), or every verdict is rendered: both must give the
// same verdicts.
void set_trace_shortcut_used(bool used);

}  // namespace kelvra::platform
