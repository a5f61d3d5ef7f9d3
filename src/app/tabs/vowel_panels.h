// The pieces that the blink and vowel tabs both build: their groups, hint
// labels, and the two panels each tab holds several times, the per-vowel
// picture grid (name, path field, "選択") and the placement editor (pin,
// chooser, x/y/width spin boxes with nudge buttons, help). Main thread.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "placement/transform_editors.h"
#include "state/control_vars.h"

// Rows of every picture grid, in this order.
inline constexpr std::array<std::pair<VowelKey, std::string_view>, 6> VOWEL_UI_ITEMS = {{
    {VowelKey::closed, "口閉じ"},
    {VowelKey::a, "あ"},
    {VowelKey::i, "い"},
    {VowelKey::u, "う"},
    {VowelKey::e, "え"},
    {VowelKey::o, "お"},
}};

// The editors' choosers, set when their panels are built.
extern std::string vowel_adjust_combo;
extern std::string full_vowel_adjust_combo;
extern std::string full_blink_vowel_adjust_combo;

// The hint that opens a bulk-import group, packed.
void build_bulk_hint(const std::string& group, const char* text);

// One grid instance: vowels from `first_row` on; a description, when given,
// sits in row 0 above them.
struct PictureGrid {
    const VowelMap<tk::StringVar>& paths;
    void (*picker)(VowelKey);
    int first_row;
    std::string_view description;
};
// Fills the existing label frame `frame`.
void build_picture_grid(const std::string& frame, const PictureGrid& grid);

// One editor instance.
struct EditorPanel {
    const TransformEditor& editor;
    std::string& combo;
    const tk::BoolVar& pin_var;
    std::string_view pin_text;
    int position_limit;  // x and y spin from -limit to +limit
    int max_width;       // width spins from 10
    void (*nudge)(long long dx, long long dy, long long dw);
    std::string help;
    std::vector<std::string> help_pady;
    bool judgement_note;  // the vowel editors point at the live judgement strip
};
// Creates the editor's fields and guard, then fills the existing label
// frame `frame`. Adds no trace.
void build_placement_editor(const std::string& frame, const EditorPanel& panel);
