// The single-picture pickers: file dialog, validation, path variable, then
// the snapshot copy and the reload signal. Button commands, main thread.
#pragma once

#include "settings/records.h"

void select_character();
void choose_blink_image();
void choose_vowel_image(VowelKey key);
void choose_full_vowel_image(VowelKey key);
void choose_full_blink_vowel_image(VowelKey key);
