// Assigning the pictures of one folder to the six vowel keys of one picture
// set at once: a window with one chooser per key, pre-set from the file
// names, whose apply button writes the set's path variables. Main thread.
#pragma once

#include <string>

// `target` names the picture set: "vowel_parts" (vowel_path_vars),
// "vowel_full" (full_vowel_path_vars) or "blink_full"
// (full_blink_vowel_path_vars). Any other text throws std::invalid_argument.

// Command of the three bulk buttons: asks for a folder, then opens the window.
void bulk_import_vowels(const std::string& target);
// Opens a new, independent window for `folder` (or warns when it holds no
// picture) and returns at once.
void show_bulk_mapping_window(const std::string& folder, const std::string& target);
