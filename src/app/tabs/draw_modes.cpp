/*
 * Switches the vowel and blink tabs between parts and full drawing by hiding the groups of both
 * modes and packing those of the chosen one. The radio buttons write the mode variable, and the
 * update functions read it when they run. Each switch ends by syncing the shared settings and then
 * setting reload_event, which has the preview load its pictures again.
 */
#include "app/tabs/draw_modes.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "app/tabs/blink_tab.h"
#include "app/tabs/vowel_groups.h"
#include "app/tabs/vowel_panels.h"
#include "app/tabs/vowel_tab.h"
#include "app/window.h"
#include "state/control_vars.h"
#include "state/snapshot.h"
#include "tk/tk.h"

namespace {

using Pad = std::vector<std::string>;

// Holds references, so both paths must outlive the call; the global frame strings do.
struct Placement {
    const std::string& frame;
    const std::string& after;
    Pad pady;
};

// Hides every mode group, packs the chosen ones in order, then lets the
// preview load the pictures of the new way of drawing.
void show_mode_groups(std::initializer_list<const std::string*> mode_groups, const std::vector<Placement>& shown) {
    // Forgetting a group that is not packed does nothing, so the previous mode need not be known.
    for (const std::string* group : mode_groups) tk::call({"pack", "forget", *group});
    // Order matters: -after needs a window already packed, so the images group goes in before the
    // adjust group that names it.
    for (const Placement& p : shown)
        tk::call({"pack", p.frame, "-after", p.after, "-fill", "x", "-padx", 12, "-pady", p.pady});
    // Synced before the event is set, so that a reload it triggers does not work from the old
    // mode.
    sync_shared_settings();
    reload_event.set();
}

}  // namespace

// Any other value, an empty one included, counts as parts mode.
bool is_full_mode(std::string_view mode) { return mode == "full"; }

void build_draw_mode_switch(const std::string& group, const tk::StringVar& mode, const char* parts_text,
                            const char* full_text, const char* hint) {
    tk::call({"radiobutton", group + ".parts", "-text", parts_text, "-variable", mode.name(), "-value", "parts"});
    tk::call({"pack", group + ".parts", "-anchor", "w"});
    tk::call({"radiobutton", group + ".full", "-text", full_text, "-variable", mode.name(), "-value", "full"});
    tk::call({"pack", group + ".full", "-anchor", "w", "-pady", Pad{"4", "0"}});
    build_hint_label(group + ".hint", hint);
    tk::call({"pack", group + ".hint", "-anchor", "w", "-pady", Pad{"6", "0"}});
}

void update_vowel_render_mode_ui() {
    const bool full = is_full_mode(vowel_render_mode_var.get());
    const std::string& images = full ? full_vowel_images_frame : vowel_images_frame;
    const std::string& adjust = full ? full_vowel_adjust_frame : vowel_adjust_frame;
    show_mode_groups({&vowel_images_frame, &vowel_adjust_frame, &full_vowel_images_frame, &full_vowel_adjust_frame},
                     {{images, vowel_threshold_frame, Pad{"6"}}, {adjust, images, Pad{"6"}}});
}

void update_blink_render_mode_ui() {
    const bool full = is_full_mode(blink_render_mode_var.get());
    const std::initializer_list<const std::string*> groups = {&blink_image_frame, &full_blink_vowel_images_frame,
                                                              &full_blink_vowel_adjust_frame};
    // The full panels go below the interval group, but the single picture goes straight below the
    // mode switch.
    if (full)
        show_mode_groups(groups, {{full_blink_vowel_images_frame, blink_interval_frame, Pad{"6", "6"}},
                                  {full_blink_vowel_adjust_frame, full_blink_vowel_images_frame, Pad{"0", "6"}}});
    else
        show_mode_groups(groups, {{blink_image_frame, blink_render_mode_frame, Pad{"6", "6"}}});
}

void rc6_setting_changed() { sync_shared_settings(); }

// For changes that need pictures loaded again, which rc6_setting_changed does not ask for; the
// sync comes first as in show_mode_groups.
void rc6_image_changed() {
    sync_shared_settings();
    reload_event.set();
}
