// Ending the program when the control window is closed (main thread): stop
// the producers, wait for the preview thread, then destroy the control
// window; end the process with status 0 when the thread does not end in 3 s.
#pragma once

#include <optional>

inline constexpr int CLOSE_POLL_MS = 100;
inline constexpr double CLOSE_TIMEOUT_SECONDS = 3.0;

extern bool closing_started;
extern std::optional<double> close_started_time;  // monotonic seconds

// The control window's close handler; only its first call does anything.
void close_everything();
// Polls preview_thread every 100 ms until it has ended or the time-out passed.
void wait_for_preview_close();
