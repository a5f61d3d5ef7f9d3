// The content of the vowel tab page, and the stretch of start-up that builds
// it interleaved with the blink tab, wires the settings of both tabs and
// posts their first layouts.
#pragma once

#include <string>

// Widget paths inside vowel_tab, set by the build. The vowel-mode and
// silence groups are vowel_groups.h's.
extern std::string vowel_render_mode_frame;
extern std::string vowel_bulk_frame;
extern std::string vowel_images_frame;
extern std::string full_vowel_images_frame;
extern std::string full_vowel_adjust_frame;
extern std::string vowel_adjust_frame;

// Both tabs' groups, then the write traces of their settings, the first
// loads of the two vowel editors, and two idle calls that lay out the vowel
// tab and then the blink tab for their draw modes. Runs no handler itself.
void build_blink_and_vowel_tabs();
