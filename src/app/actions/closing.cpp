#include "app/actions/closing.h"

#include <unistd.h>

#include "app/actions/loudness_calibration.h"
#include "logging/log.h"
#include "preview/render_loop.h"
#include "state/control_vars.h"
#include "tk/tk.h"
#include "voice/capture.h"

bool closing_started = false;
std::optional<double> close_started_time;

void close_everything() {
    if (closing_started) return;
    closing_started = true;
    // The loudness calibration's next tick finds this and stops unapplied.
    calibration_running = false;
    close_started_time = monotonic_seconds();
    log_info("終了処理開始");
    shutdown_event.set();
    stop_microphone();
    status_var.set("終了しています...");
    tk::after(CLOSE_POLL_MS, wait_for_preview_close);
}

void wait_for_preview_close() {
    if (!preview_thread.alive()) {
        log_info("正常終了");
        // Posts that arrive from now on are dropped instead of reaching
        // widgets that are being destroyed.
        tk::close_poster();
        tk::call({"destroy", "."});
        return;
    }
    if (close_started_time && monotonic_seconds() - *close_started_time > CLOSE_TIMEOUT_SECONDS) {
        // The log writes every record straight to its file, so nothing is
        // lost by ending here; the preview thread may still be inside SDL.
        log_warning("Preview終了タイムアウト");
        _exit(0);
    }
    tk::after(CLOSE_POLL_MS, wait_for_preview_close);
}
