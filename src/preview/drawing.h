// One frame's pictures and their composition on the 800x600 drawing surface:
// the row mouth, the vowel picture that replaces it in vowel mode, and the
// character slot (character, whole vowel picture or eyes-closed picture).
#pragma once

#include <SDL.h>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "preview/geometry.h"
#include "preview/pictures.h"
#include "preview/vowel_choice.h"
#include "state/snapshot.h"

// The frame's mouth picture, already scaled, and where it goes.
struct FrameMouth {
    Picture mouth;
    std::optional<PreviewRect> mouth_rect;
};

// One scaling per vowel shown, and one for none.
using VowelScaleCaches = std::array<ScaleCache, VOWEL_KEYS.size() + 1>;
ScaleCache& cache_for(VowelScaleCaches& caches, ShownVowel key);

// The scalings frames make, one per place a picture is shown, each kept while
// its source and size stay: a change of mouth row or vowel shows copies
// already made. Emptied by every reload, which replaces every source.
struct DrawCaches {
    std::vector<ScaleCache> row_mouths;  // by mouth row
    VowelScaleCaches vowel_parts;        // by vowel shown
    VowelScaleCaches full_vowels;        // by vowel shown, or pinned
    VowelScaleCaches full_blinks;        // by the vowel whose picture is shown
};

// The shown row's picture scaled to the row's width and placed at the row's
// offset from the character's centre; none without a shown, loaded row.
// Here and below, a picture whose drawn size is beyond the picture limit is
// never scaled: it counts as missing for the frame (scaled_picture logs it).
FrameMouth prepare_row_mouth(std::optional<std::size_t> current_active_index, const PictureSlots& slots,
                             const std::vector<MouthRowData>& rows, const PreviewRect& character_rect,
                             DrawCaches& caches);

// In vowel mode: "full" picks the shown vowel's whole picture (returned) and
// removes the mouth; "parts" replaces the mouth by the shown vowel's part
// when there is one. Outside vowel mode nothing changes and none is returned.
Picture select_vowel_picture(const SharedSettings& frame, const PictureSlots& slots, ShownVowel active_vowel,
                             const PreviewRect& character_rect, DrawCaches& caches, FrameMouth& mouth);

// What one frame draws: the background, then the character slot's picture,
// then the mouth over it. Equal plans give equal pixels, as pictures are
// never changed once made.
struct FramePlan {
    RgbColor background;  // clamped to 0-255
    Picture character;
    PreviewRect character_at;
    Picture mouth;
    PreviewRect mouth_at;
    std::optional<PreviewRect> display_rect;  // where the character slot goes, none when nothing does
    bool operator==(const FramePlan&) const = default;
};

// Picks the character slot (character, whole vowel picture or eyes-closed
// picture) and places it and the mouth.
FramePlan plan_frame(const SharedSettings& frame, const PictureSlots& slots, const FrameMouth& mouth,
                     const Picture& active_full_character, ShownVowel active_vowel, bool blink_active,
                     DrawCaches& caches);

// What the kept scaled copies may take together: one picture at the picture
// limit, far more than a scene's copies usually take.
inline constexpr long long KEPT_COPIES_BUDGET = PICTURE_MAX_PIXELS * 4;
// Past `budget` bytes of kept copies, gives back every copy but the ones
// `plan` draws; the others are made again when next shown.
void trim_caches(DrawCaches& caches, const FramePlan& plan, long long budget = KEPT_COPIES_BUDGET);

// Fills the background and blits the plan's pictures onto `screen`.
void draw_plan(SDL_Surface* screen, const FramePlan& plan);
