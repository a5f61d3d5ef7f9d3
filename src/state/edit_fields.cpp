/*
 * Defines an x, y and width variable for each of three placement editors.
 */
#include "state/edit_fields.h"

tk::IntVar vowel_edit_x_var, vowel_edit_y_var, vowel_edit_width_var;
tk::IntVar full_vowel_edit_x_var, full_vowel_edit_y_var, full_vowel_edit_width_var;
tk::IntVar full_blink_vowel_edit_x_var, full_blink_vowel_edit_y_var, full_blink_vowel_edit_width_var;
