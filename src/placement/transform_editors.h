// The three placement editors of per-vowel pictures (mouth parts, whole
// vowel pictures, eyes-closed whole pictures): edit fields that show one
// chosen picture's stored transform and write every change straight back.
// The fields show y with its sign reversed (+ up); the stores keep + down.
// Main thread only.
#pragma once

#include <optional>

#include "state/control_vars.h"
#include "state/edit_fields.h"
#include "tk/tk.h"

// True only while the editor's load fills its fields.
extern bool vowel_transform_loading;
extern bool full_vowel_transform_loading;
extern bool full_blink_vowel_transform_loading;

// One editor: its store, chosen key, edit fields and loading guard.
struct TransformEditor {
    const char* name;  // edit fields are "<name>_edit_x_var" and so on
    VowelMap<TransformVars>* store;
    tk::StringVar* key_var;
    tk::IntVar* x;
    tk::IntVar* y;
    tk::IntVar* width;
    bool* loading;
};

extern const TransformEditor vowel_editor;
extern const TransformEditor full_vowel_editor;
extern const TransformEditor full_blink_vowel_editor;

// The smallest width an editor stores.
inline constexpr long long MIN_TRANSFORM_WIDTH = 10;

// a + b and -a, or nothing when the result does not fit.
std::optional<long long> checked_add(long long a, long long b);
std::optional<long long> checked_negate(long long a);

// Creates the editor's three fields at 0 and clears its guard.
void create_edit_fields(const TransformEditor& editor);
// Write traces on the three fields, x, y, width, that run `saver`.
void trace_edit_fields(const TransformEditor& editor, void (*saver)());

// Store -> fields for the chosen key (nothing for a key the store lacks).
// Fills all three or none; a stored value that does not read as an integer
// reaches the caller, with the guard cleared.
void load_transform_to_ui(const TransformEditor& editor);
// Fields -> store for the chosen key (y negated, width at least 10), then
// the snapshot. Any failure ends it silently; members stored before it stay.
void save_transform_from_ui(const TransformEditor& editor);
// Steps the fields; each write stores through the field's trace. Any failure
// ends it silently.
void nudge_transform(const TransformEditor& editor, long long dx, long long dy, long long dw);
// Load, then the snapshot, so that a pinned picture follows the chooser.
void change_adjust_key(const TransformEditor& editor);

void load_vowel_transform_to_ui();
void load_full_vowel_transform_to_ui();
void load_full_blink_vowel_transform_to_ui();
void save_vowel_transform_from_ui();
void save_full_vowel_transform_from_ui();
void save_full_blink_vowel_transform_from_ui();
void nudge_vowel_transform(long long dx, long long dy, long long dw);
void nudge_full_vowel_transform(long long dx, long long dy, long long dw);
void nudge_full_blink_vowel_transform(long long dx, long long dy, long long dw);
void on_vowel_adjust_key_changed();
void on_full_vowel_adjust_key_changed();
