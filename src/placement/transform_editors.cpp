/*
 * Runs three placement editors through one set of functions, each taking a TransformEditor that
 * points to a store, a chosen key, three fields and a guard flag. Choosing a key loads its stored
 * values into the fields. A write to a field, typed or nudged, runs the traced saver, which stores
 * all three and syncs the snapshot; the flag stops a load from starting that save. The fields have
 * to be created before they are traced or loaded, because creation assigns new variables to them.
 */
#include "placement/transform_editors.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <string>

#include "state/snapshot.h"

// One flag for each editor, so that a load in one does not hold back saves in the others.
bool vowel_transform_loading = false;
bool full_vowel_transform_loading = false;
bool full_blink_vowel_transform_loading = false;

// Only addresses are kept here, so create_edit_fields can assign the variables later without
// touching these constants.
const TransformEditor vowel_editor{"vowel",         &vowel_transform_vars, &vowel_adjust_key_var,
                                   &vowel_edit_x_var, &vowel_edit_y_var,   &vowel_edit_width_var,
                                   &vowel_transform_loading};
const TransformEditor full_vowel_editor{"full_vowel",           &full_vowel_transform_vars,
                                        &full_vowel_adjust_key_var, &full_vowel_edit_x_var,
                                        &full_vowel_edit_y_var,     &full_vowel_edit_width_var,
                                        &full_vowel_transform_loading};
const TransformEditor full_blink_vowel_editor{"full_blink_vowel",           &full_blink_vowel_transform_vars,
                                              &full_blink_vowel_adjust_key_var, &full_blink_vowel_edit_x_var,
                                              &full_blink_vowel_edit_y_var,     &full_blink_vowel_edit_width_var,
                                              &full_blink_vowel_transform_loading};

namespace {

// The stored entry of the editor's chosen key, or nullptr for a key the
// store does not have.
const TransformVars* chosen_entry(const TransformEditor& editor) {
    // The key is read from the chooser at each call, so a load or save follows the choice of that
    // moment. The result points into the store itself: what the save sets through it changes the
    // stored entry, const though it is.
    const auto key = vowel_key_from_name(editor.key_var->get());
    return key ? &(*editor.store)[index_of(*key)] : nullptr;
}

// The same turn serves both directions: a stored -40 shows as 40 and is saved as -40 again. The
// throw comes before y is written, on either side.
long long negated(long long value) {
    if (auto result = checked_negate(value)) return *result;
    throw tk::ReadError("y has no negation in the integer range");
}

// Throws for a field that does not read as an integer as well as for an overflow; nudge_transform
// catches both.
long long stepped(const tk::IntVar& field, long long step) {
    if (auto result = checked_add(field.get(), step)) return *result;
    throw tk::ReadError(field.name() + " stepped beyond the integer range");
}

}  // namespace

std::optional<long long> checked_add(long long a, long long b) {
    long long sum = 0;
    // The compiler builtin reports the overflow, where a plain signed a + b would be undefined
    // behaviour. The largest long long plus 1 gives nothing.
    if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
    return sum;
}

std::optional<long long> checked_negate(long long a) {
    // The range reaches one further below zero than above it, so this is the one value whose
    // negation does not fit.
    if (a == std::numeric_limits<long long>::min()) return std::nullopt;
    return -a;
}

void create_edit_fields(const TransformEditor& editor) {
    const std::string prefix = std::string(editor.name) + "_edit_";
    *editor.x = tk::IntVar::create(prefix + "x_var", 0);
    *editor.y = tk::IntVar::create(prefix + "y_var", 0);
    *editor.width = tk::IntVar::create(prefix + "width_var", 0);
    *editor.loading = false;
}

void trace_edit_fields(const TransformEditor& editor, void (*saver)()) {
    for (const tk::IntVar* field : {editor.x, editor.y, editor.width}) field->trace_write(saver);
}

void load_transform_to_ui(const TransformEditor& editor) {
    const TransformVars* stored = chosen_entry(editor);
    if (!stored) return;
    struct Guard {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(*editor.loading);
    // Read all three before writing any, so a bad stored value leaves the
    // fields as they were.
    const long long x = stored->x.get();
    const long long y = negated(stored->y.get());
    const long long width = stored->width.get();
    // Each set runs the traced saver, which returns at once while the flag is up. Otherwise this
    // first write would store the new x together with the previous key's y and width.
    editor.x->set(x);
    editor.y->set(y);
    editor.width->set(width);
}

void save_transform_from_ui(const TransformEditor& editor) {
    if (*editor.loading) return;
    const TransformVars* stored = chosen_entry(editor);
    if (!stored) return;
    try {
        stored->x.set(editor.x->get());
        stored->y.set(negated(editor.y->get()));
        // The lower limit applies to the store, not to the field: a typed 4 stays visible and is
        // stored as 10, and typing on to 45 stores 45.
        stored->width.set(std::max(MIN_TRANSFORM_WIDTH, editor.width->get()));
        // Reached only once all three values are stored, so a field that cannot be read leaves the
        // snapshot unsynced.
        sync_shared_settings();
    } catch (const std::exception&) {
        // Half-typed text is normal while editing; the next good write catches up.
    }
}

void nudge_transform(const TransformEditor& editor, long long dx, long long dy, long long dw) {
    try {
        // The trace runs within the set, so x is stored and synced before y is stepped, and a
        // nudge of two fields saves twice. A step of 0 writes nothing to its field.
        if (dx != 0) editor.x->set(stepped(*editor.x, dx));
        if (dy != 0) editor.y->set(stepped(*editor.y, dy));
        // Here the field is limited too: width 12 with dw = -5 becomes 10, not 7, so field and
        // store agree.
        if (dw != 0) editor.width->set(std::max(MIN_TRANSFORM_WIDTH, stepped(*editor.width, dw)));
    } catch (const std::exception&) {
        // A field that is not a number cannot be stepped.
    }
}

void change_adjust_key(const TransformEditor& editor) {
    // A stored value that cannot be read throws out of this load, and the sync is then skipped.
    load_transform_to_ui(editor);
    sync_shared_settings();
}

// These wrappers fix the editor. The save ones thereby have the plain void() form that
// trace_edit_fields takes, which leaves no room for an editor argument; a saver has to be paired
// with the fields of its own editor.
void load_vowel_transform_to_ui() { load_transform_to_ui(vowel_editor); }
void load_full_vowel_transform_to_ui() { load_transform_to_ui(full_vowel_editor); }
void load_full_blink_vowel_transform_to_ui() { load_transform_to_ui(full_blink_vowel_editor); }
void save_vowel_transform_from_ui() { save_transform_from_ui(vowel_editor); }
void save_full_vowel_transform_from_ui() { save_transform_from_ui(full_vowel_editor); }
void save_full_blink_vowel_transform_from_ui() { save_transform_from_ui(full_blink_vowel_editor); }
void nudge_vowel_transform(long long dx, long long dy, long long dw) { nudge_transform(vowel_editor, dx, dy, dw); }
void nudge_full_vowel_transform(long long dx, long long dy, long long dw) {
    nudge_transform(full_vowel_editor, dx, dy, dw);
}
void nudge_full_blink_vowel_transform(long long dx, long long dy, long long dw) {
    nudge_transform(full_blink_vowel_editor, dx, dy, dw);
}
void on_vowel_adjust_key_changed() { change_adjust_key(vowel_editor); }
void on_full_vowel_adjust_key_changed() { change_adjust_key(full_vowel_editor); }
