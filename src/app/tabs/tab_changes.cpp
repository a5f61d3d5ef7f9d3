/*
 * Clears the adjusting displays when the selected notebook page changes. The event handler and the
 * self-renewing timer both end in apply_main_tab_change, where last_main_tab_id filters out
 * repeats. start_main_tab_watch has to record that id first, or the first poll would take the
 * start-up tab for a change.
 */
#include "app/tabs/tab_changes.h"


#include "app/window.h"
#include "logging/log.h"
#include "state/control_vars.h"
#include "state/snapshot.h"
#include "tk/tk.h"

std::string last_main_tab_id;

namespace {

constexpr const char* ADJUST_OFF_TEXT = "OFF：通常の口パク表示です";

// Runs one step; whatever it throws only skips that step.
template <class Fn>
void guarded(Fn&& step) {
    try {
        step();
    } catch (...) {
    }
}

// Switches a display's variable off; true when it was on.
bool switch_off(const tk::BoolVar& var) {
    // An unset variable is not written again, because Tk runs write traces even when the value
    // stays the same.
    if (!var.get()) return false;
    var.set(false);
    return true;
}

}  // namespace

void clear_adjust_preview_modes() {
    bool changed = false;
    guarded([&] { changed |= switch_off(adjust_mode_var); });
    // Reads and clears the shared flag in one step, so it counts as a change even when the
    // variable above was already off or could not be read.
    if (adjust_mode.exchange(false)) changed = true;
    guarded([] { adjust_status_var.set(ADJUST_OFF_TEXT); });
    for (const tk::BoolVar* var : {&blink_test_display_var, &full_blink_vowel_adjust_mode_var,
                                   &vowel_adjust_mode_var, &full_vowel_adjust_mode_var})
        guarded([&] { changed |= switch_off(*var); });
    guarded([&] {
        if (manual_test_mode_var.get() == "off") return;
        manual_test_mode_var.set("off");
        changed = true;
    });
    // Nothing was on, so an ordinary tab change costs neither a sync nor a reload.
    if (!changed) return;
    try {
        // The sync comes before the event so that whoever wakes on it finds the new values. If it
        // fails, the event is still set.
        sync_shared_settings();
    } catch (...) {
        log_current_exception("タブ切替時の固定表示解除設定同期失敗");
    }
    reload_event.set();
}

void apply_main_tab_change() {
    std::string selected;
    try {
        selected = tk::call({notebook, "select"});
    } catch (...) {
        // The last id stays as it was, so a later check can still notice the change.
        return;
    }
    if (selected == last_main_tab_id) return;
    // Stored before the clearing, so another check for the same tab returns at once.
    last_main_tab_id = selected;
    clear_adjust_preview_modes();
}

void on_main_tab_changed() {
    try {
        tk::after_idle(apply_main_tab_change);
    } catch (...) {
        apply_main_tab_change();
    }
}

void watch_main_tab_change() {
    try {
        apply_main_tab_change();
        // The next poll is booked only after this check has returned, so polls do not pile up.
        tk::after(120, watch_main_tab_change);
    } catch (const tk::Error&) {
        // The control window is gone: the poll ends.
    } catch (...) {
        log_current_exception("タブ切り替え監視エラー");
        try {
            tk::after(500, watch_main_tab_change);
        } catch (...) {
        }
    }
}

void start_main_tab_watch() {
    last_main_tab_id = tk::call({notebook, "select"});
    tk::bind(notebook, "<<NotebookTabChanged>>", [](const std::vector<std::string>&) { on_main_tab_changed(); },
             {}, true);
    tk::after(120, watch_main_tab_change);
}
