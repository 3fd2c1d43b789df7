#pragma once
// How many processors this process may use.

namespace kelvra::platform {

// The processors the process is allowed to run on (a process pinned to a
// few, or started by a job system that restricts it), at least 1. The
// machine's own count says how many it has, not how many work for us:
// more threads than that only share the same processors and their caches.
unsigned usable_processors();

}  // namespace kelvra::platform
