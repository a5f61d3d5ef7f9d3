// The edit fields of the three placement editors of per-vowel pictures,
// which the preview writes when a picture is dragged there. Created with
// their editor's panel (0 until the first load). Main thread only.
#pragma once

#include "tk/tk.h"

extern tk::IntVar vowel_edit_x_var, vowel_edit_y_var, vowel_edit_width_var;
extern tk::IntVar full_vowel_edit_x_var, full_vowel_edit_y_var, full_vowel_edit_width_var;
extern tk::IntVar full_blink_vowel_edit_x_var, full_blink_vowel_edit_y_var, full_blink_vowel_edit_width_var;
