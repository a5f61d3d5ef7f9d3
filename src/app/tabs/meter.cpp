#include "app/tabs/meter.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/tabs/basic_tab.h"
#include "state/snapshot.h"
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
        watch_microphone();
        const double loudness = volume;
        // Configuring a widget redraws it even to what it shows already, and
        // a quiet microphone keeps the meter still for long stretches.
        const std::string text = volume_text(loudness);
        if (tk::call({volume_label, "cget", "-text"}) != text) tk::call({volume_label, "configure", "-text", text});
        const double value = volume_bar_value(loudness);
        if (std::stod(tk::call({volume_bar, "cget", "-value"})) != value) {
            tk::call({volume_bar, "configure", "-value", value});
        }
    } catch (...) {
        // A meter that cannot be drawn this tick simply tries again.
    }
    tk::after(VOLUME_METER_INTERVAL_MS, update_volume);
}
