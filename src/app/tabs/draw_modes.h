// The parts/full switches of the blink and vowel tabs: each tab shows only
// the groups of the chosen way of drawing. Also the two change handlers
// through which edits of blink and vowel settings and of picture paths reach
// the preview. Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "tk/tk.h"

// Only the exact text "full" selects whole pictures; anything else is parts.
bool is_full_mode(std::string_view mode);

// Fills a tab's switch group: the "parts" and "full" radio buttons on `mode`
// (no command: the variable's trace does the work) and a grey hint below.
void build_draw_mode_switch(const std::string& group, const tk::StringVar& mode, const char* parts_text,
                            const char* full_text, const char* hint);

// Lay the tab out for its mode variable, then sync and request a reload.
void update_vowel_render_mode_ui();
void update_blink_render_mode_ui();

// Sync only: a setting the render loop reads from the snapshot.
void rc6_setting_changed();
// Sync, then reload: a picture path changed.
void rc6_image_changed();
