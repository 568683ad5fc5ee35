#pragma once

namespace kelvo::platform {

// Every screenshot allocates and frees a few buffers of 0.5-2 MB (the encoder's output, the
// Base64 text, the reply frame). glibc's default threshold would map each of them afresh, a page
// fault for every 4 kB, until the first large free raises the threshold for good and lets every
// worker thread's arena keep many megabytes. Fixed thresholds keep such buffers in the heap for
// reuse, give larger blocks back at once and trim what lies free beyond 4 MB; two arenas bound
// what the worker threads keep. Call once, before any thread starts.
void boundHeap();

}  // namespace kelvo::platform
