// The content of the blink tab page: the draw-mode switch, the bulk-import
// group, the single eyes-closed picture with its pin, the blink interval,
// and for "full" mode the eyes-closed whole pictures with their editor.
// The vowel tab's build interleaves these steps (vowel_tab.h).
#pragma once

#include <string>

// Widget paths inside blink_tab, set by the build functions.
extern std::string blink_render_mode_frame;
extern std::string blink_bulk_frame;
extern std::string blink_image_frame;
extern std::string blink_path_row;
extern std::string blink_interval_frame;
extern std::string full_blink_vowel_images_frame;
extern std::string full_blink_vowel_adjust_frame;

// The first four groups, packed as built.
void build_blink_tab_groups();
// The eyes-closed whole-picture grid and its placement editor, packed, with
// the editor's traces and its first load.
void build_full_blink_vowel_panels();
