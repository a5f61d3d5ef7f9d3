// The single-picture pickers: file dialog, validation, path variable, then
// the snapshot copy and the reload signal. Button commands, main thread.
#pragma once

#include <optional>
#include <string>

#include "state/records.h"

void select_character();
void choose_blink_image();
void choose_vowel_image(VowelKey key);
void choose_full_vowel_image(VowelKey key);
void choose_full_blink_vowel_image(VowelKey key);

// Opens the file dialog for one picture (PNG only when `mouth`, else PNG or
// JPEG) and validates the choice. Returns the path, or nothing when the user
// cancelled or the file was refused (the refusal is shown under `error_title`).
std::optional<std::string> pick_picture(const std::string& dialog_title, bool mouth,
                                        const std::string& error_title);
