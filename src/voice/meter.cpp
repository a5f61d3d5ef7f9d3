/*
 * Redraws the level as a text and a bar from one reading of volume per tick, and reschedules
 * itself until shutdown_event is set.
 */
#include "voice/meter.h"

#include <algorithm>
#include <cstdio>

#include "app/basic_tab.h"
#include "preview/snapshot.h"
#include "tk/tk.h"
#include "voice/capture.h"

std::string volume_text(double loudness) {
    char text[64];
    std::snprintf(text, sizeof text, "Volume: %.5f", loudness);
    return text;
}

double volume_bar_value(double loudness) {
    return std::min(loudness, VOLUME_BAR_MAXIMUM);
}

void update_volume() {
    if (shutdown_event.is_set()) return;
    try {
        const double loudness = volume;
        tk::call({volume_label, "configure", "-text", volume_text(loudness)});
        tk::call({volume_bar, "configure", "-value", volume_bar_value(loudness)});
    } catch (...) {
        // A meter that cannot be drawn this tick simply tries again.
    }
    // Placed after the try block so that a tick whose drawing threw still schedules the next.
    tk::after(VOLUME_METER_INTERVAL_MS, update_volume);
}
