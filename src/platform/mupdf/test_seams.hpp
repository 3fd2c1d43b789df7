#pragma once
// What only the tests reach into: the characters of a page as the renderer
// sees them, and the time budgets of the readings. Nothing of the program
// calls these.

#include <chrono>
#include <filesystem>
#include <vector>

namespace kelvra::platform {

// A character of a page with its box and baseline origin, in points from the
// displayed page's top-left corner (y grows downwards).
struct PdfPageChar {
  char32_t c = 0;
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  double origin_x = 0;
  double origin_y = 0;
  double size = 0;
};

struct PdfPageText {
  double width = 0;  // displayed page size in points
  double height = 0;
  std::vector<PdfPageChar> chars;
};

PdfPageText pdf_page_chars(const std::filesystem::path& path, int page_index);

// The time budget of each following reading on any thread, CONTENT_TIME_BUDGET
// unless changed; zero or less gives up before the first page (for tests).
void set_content_time_budget(std::chrono::milliseconds budget);
// The same for the visibility check within each reading, TRACE_TIME_BUDGET
// unless changed; zero or less renders nothing.
void set_trace_time_budget(std::chrono::milliseconds budget);

}  // namespace kelvra::platform
