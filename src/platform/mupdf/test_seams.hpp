#pragma once
// What only the tests reach into: the time budgets of the readings. Nothing
// of the program calls these.

#include <chrono>
#include <filesystem>

namespace kelvra::platform {

// The time budget of each following reading on any thread, CONTENT_TIME_BUDGET
// unless changed; zero or less gives up before the first page (for tests).
void set_content_time_budget(std::chrono::milliseconds budget);
// The same for the visibility check within each reading, TRACE_TIME_BUDGET
// unless changed; zero or less renders nothing.
void set_trace_time_budget(std::chrono::milliseconds budget);

}  // namespace kelvra::platform
