// The loudness meter on the basic tab: "Volume: " and a bar, every 50 ms.
#pragma once

#include <string>

inline constexpr int VOLUME_METER_INTERVAL_MS = 50;
inline constexpr double VOLUME_BAR_MAXIMUM = 0.1;

// "Volume: " and the loudness with five decimals.
std::string volume_text(double loudness);
// The bar is full from VOLUME_BAR_MAXIMUM up.
double volume_bar_value(double loudness);

// Checks that the microphone still delivers (watch_microphone), shows
// `volume` on volume_label and volume_bar, then re-arms itself after 50 ms,
// until shutdown_event is set. Main thread.
void update_volume();
