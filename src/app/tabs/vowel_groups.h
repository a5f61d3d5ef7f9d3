// Two groups of the vowel tab: the vowel-mode switch "母音認識" (the tab's
// first group) and the silence threshold "無音判定". The tab's build calls
// them at their places among its other groups.
#pragma once

#include <string>

// Widget paths, set by the build functions.
extern std::string vowel_mode_frame;
extern std::string vowel_threshold_frame;

// Packs "母音認識" into vowel_tab: the vowel-mode check box and its note.
void build_vowel_mode_frame();
// Packs "無音判定" into vowel_tab: the silence-threshold spin box.
void build_vowel_threshold_frame();
