/*
 * Turns the settings and loaded pictures into a FramePlan and draws it. The row mouth is prepared
 * first, select_vowel_picture may then replace or remove it, and plan_frame takes that mouth and
 * the returned whole picture to settle what is shown where. Scaled copies live in the caller's
 * DrawCaches, which these steps fill and trim_caches empties when they grow too large. Only
 * draw_plan touches the screen surface.
 */
#include "preview/drawing.h"

#include <algorithm>

#include "logging/log.h"

namespace {

Picture lookup(const VowelMap<Picture>& pictures, ShownVowel key) {
    return key ? pictures[index_of(*key)] : Picture{};
}

// The key's picture, else the closed mouth's; `key` becomes "closed" when the
// fallback was taken.
Picture lookup_or_closed(const VowelMap<Picture>& pictures, ShownVowel& key) {
    // A key of none finds nothing and so also falls back to "closed"; a key already "closed" is
    // not looked up twice. The key changes even when the closed picture is missing too, so callers
    // must test the returned picture.
    Picture p = lookup(pictures, key);
    if (!p && key != VowelKey::closed) {
        key = VowelKey::closed;
        p = pictures[index_of(VowelKey::closed)];
    }
    return p;
}

// None for no key, which leaves the default placement to the caller.
std::optional<ImageTransform> transform_of(const VowelTransformMap& transforms, ShownVowel key) {
    if (!key) return std::nullopt;
    return transforms[index_of(*key)];
}

void blit(const Picture& picture, SDL_Surface* screen, const PreviewRect& rect) {
    // A local copy, since SDL_BlitSurface writes the clipped rectangle back into it.
    SDL_Rect dst{rect.left, rect.top, rect.width, rect.height};
    if (SDL_BlitSurface(picture.get(), nullptr, screen, &dst) != 0) {
        throw TracedError(std::string("SDL_BlitSurface: ") + SDL_GetError());
    }
}

// A whole picture placed by its transform: the scaled picture (none when
// its size is refused) and its offset from the surface centre (defaults 0,
// 0 and its own width).
struct WholePicture {
    Picture picture;
    int x = 0;
    int y = 0;
};

// Without a transform the size is asked for with no width, and the offset is 0, 0. The cache
// passed in must belong to the same key as the transform, or two placements would keep displacing
// each other's copy.
WholePicture place_whole(const Picture& source, const std::optional<ImageTransform>& t, ScaleCache& cache) {
    Size size = whole_picture_size(size_of(source), t ? std::optional<int>(t->width) : std::nullopt);
    return {scaled_picture(cache, source, size), t ? t->x : 0, t ? t->y : 0};
}

Uint8 channel(int value) { return static_cast<Uint8>(std::clamp(value, 0, 255)); }

}  // namespace

ScaleCache& cache_for(VowelScaleCaches& caches, ShownVowel key) {
    // The slot after the last vowel serves "no vowel", so that state never shares a copy with a
    // real one.
    return caches[key ? index_of(*key) : VOWEL_KEYS.size()];
}

FrameMouth prepare_row_mouth(std::optional<std::size_t> current_active_index, const PictureSlots& slots,
                             const std::vector<MouthRowData>& rows, const PreviewRect& character_rect,
                             DrawCaches& caches) {
    if (!current_active_index || *current_active_index >= slots.loaded_mouth_images.size()) return {};
    const Picture& picture = slots.loaded_mouth_images[*current_active_index];
    if (!picture) return {};
    // The loaded list may be longer than this frame's rows until the next
    // reload: a row without data takes the defaults.
    MouthRowData row = *current_active_index < rows.size() ? rows[*current_active_index] : MouthRowData{};
    // Grows only, and before the element is referenced below, because a resize may move the
    // caches.
    if (caches.row_mouths.size() <= *current_active_index) caches.row_mouths.resize(*current_active_index + 1);
    Picture mouth = scaled_picture(caches.row_mouths[*current_active_index], picture,
                                   row_mouth_size(size_of(picture), row.width));
    if (!mouth) return {};
    auto [cx, cy] = centre_of(character_rect);
    return {mouth, centred_rect(size_of(mouth), cx + row.x, cy + row.y)};
}

// Here `mouth` is both input and output: when no part can be drawn in "parts" mode, it keeps the
// row mouth it came with.
Picture select_vowel_picture(const SharedSettings& frame, const PictureSlots& slots, ShownVowel active_vowel,
                             const PreviewRect& character_rect, DrawCaches& caches, FrameMouth& mouth) {
    if (!frame.vowel_mode_enabled) return {};
    ShownVowel key = active_vowel;
    if (frame.vowel_render_mode == "full") {
        mouth = {};
        // The change to "closed" stays in the local key; the caller gets only the picture, and
        // plan_frame places it by the active vowel.
        return lookup_or_closed(slots.loaded_full_vowel_images, key);
    }
    Picture part = lookup_or_closed(slots.loaded_vowel_images, key);
    if (!part) return {};
    // The shown vowel's placement, also when its picture came from "closed".
    std::optional<ImageTransform> t = transform_of(frame.vowel_transforms, active_vowel);
    // Cached under the active vowel, not the fallback: two vowels that both borrow the closed part
    // may have different widths, and each keeps its own copy.
    Picture scaled = scaled_picture(cache_for(caches.vowel_parts, active_vowel), part,
                                    vowel_part_size(size_of(part), t ? t->width : MOUTH_PART_PLACEMENT.width));
    // A part too large to draw counts as missing: the row mouth stays.
    if (!scaled) return {};
    auto [cx, cy] = centre_of(character_rect);
    const int x = t ? t->x : MOUTH_PART_PLACEMENT.x, y = t ? t->y : MOUTH_PART_PLACEMENT.y;
    mouth = {scaled, centred_rect(size_of(scaled), cx + x, cy + y)};
    return {};
}

// Later choices override earlier ones: the character, then the whole vowel picture, then the
// eyes-closed picture. Each replaces `display` only once it has a drawable picture, so a failed
// step leaves the previous choice standing.
FramePlan plan_frame(const SharedSettings& frame, const PictureSlots& slots, const FrameMouth& mouth,
                     const Picture& active_full_character, ShownVowel active_vowel, bool blink_active,
                     DrawCaches& caches) {
    const RgbColor& bg = frame.background_color;
    FramePlan plan;
    plan.background = {channel(bg.r), channel(bg.g), channel(bg.b)};

    // The plain character is used unscaled, at offset 0, 0.
    WholePicture display{slots.character};
    bool using_full_blink_character = false;

    if (frame.vowel_mode_enabled && frame.vowel_render_mode == "full" && active_full_character) {
        Picture source = active_full_character;
        ShownVowel placed_by = active_vowel;
        if (frame.full_vowel_adjust_mode) {
            placed_by = vowel_key_from_name(frame.full_vowel_adjust_key);
            // When the pinned vowel has no picture, the active one is shown instead, but still
            // with the pinned vowel's placement, so the values being edited keep their effect.
            if (Picture p = lookup(slots.loaded_full_vowel_images, placed_by)) source = p;
        }
        // A whole picture too large to draw counts as missing: the character stays.
        if (WholePicture placed = place_whole(source, transform_of(frame.full_vowel_transforms, placed_by),
                                              cache_for(caches.full_vowels, placed_by));
            placed.picture) {
            display = placed;
        }
    }

    bool full_blink = frame.blink_render_mode == "full";
    // Outside vowel mode there is no vowel to follow, so the blink uses the closed mouth's
    // picture.
    ShownVowel full_blink_key = frame.vowel_mode_enabled ? active_vowel : ShownVowel(VowelKey::closed);
    // The eyes-closed fixed display shows its picture on every frame.
    bool pinned_blink = full_blink && frame.full_blink_vowel_adjust_mode;
    if (pinned_blink) full_blink_key = vowel_key_from_name(frame.full_blink_vowel_adjust_key);
    if (pinned_blink || (full_blink && blink_active)) {
        // This may change full_blink_key to "closed", and the transform and cache below then
        // follow the changed key: a borrowed picture takes its own placement, unlike the fallback
        // in select_vowel_picture.
        if (Picture source = lookup_or_closed(slots.loaded_full_blink_vowel_images, full_blink_key)) {
            WholePicture placed = place_whole(
                source, transform_of(frame.full_blink_vowel_transforms, full_blink_key),
                cache_for(caches.full_blinks, full_blink_key));
            if (placed.picture) {
                display = placed;
                using_full_blink_character = true;
            }
        }
    }

    if (display.picture) {
        // Offsets count from the surface centre: 30, -20 puts the picture's centre at 430, 280 on
        // the 800x600 surface.
        plan.display_rect = centred_rect(size_of(display.picture), PREVIEW_WIDTH / 2 + display.x,
                                         PREVIEW_HEIGHT / 2 + display.y);
        if (blink_active && frame.blink_render_mode == "parts" && slots.loaded_blink_character &&
            !using_full_blink_character) {
            // The eyes-closed character keeps its own size and shares only the centre with the
            // slot. display_rect is left alone, so it does not change with each blink.
            auto [cx, cy] = centre_of(*plan.display_rect);
            plan.character = slots.loaded_blink_character;
            plan.character_at = centred_rect(size_of(slots.loaded_blink_character), cx, cy);
        } else {
            plan.character = display.picture;
            plan.character_at = *plan.display_rect;
        }
    }

    if (mouth.mouth && mouth.mouth_rect) {
        plan.mouth = mouth.mouth;
        plan.mouth_at = *mouth.mouth_rect;
    }
    return plan;
}

namespace {

// Visits every cache in DrawCaches; a cache added there must be added here too, or trim_caches
// would neither count nor free it.
template <class Visit>
void for_each_cache(DrawCaches& caches, Visit visit) {
    for (ScaleCache& c : caches.row_mouths) visit(c);
    for (VowelScaleCaches* by_vowel : {&caches.vowel_parts, &caches.full_vowels, &caches.full_blinks}) {
        for (ScaleCache& c : *by_vowel) visit(c);
    }
}

}  // namespace

void trim_caches(DrawCaches& caches, const FramePlan& plan, long long budget) {
    long long kept = 0;
    for_each_cache(caches, [&](const ScaleCache& c) {
        // Counts bytes, row padding included: an 800x600 copy with a pitch of 3200 counts as
        // 1,920,000.
        if (c.scaled) kept += static_cast<long long>(c.scaled->pitch) * c.scaled->h;
    });
    if (kept <= budget) return;
    for_each_cache(caches, [&](ScaleCache& c) {
        // Copies the plan draws are spared even if they alone exceed the budget, since dropping
        // them would force a new scaling on the next frame.
        if (c.scaled == plan.character || c.scaled == plan.mouth) return;
        // Source and size go together with the copy: they describe what it was made from, and the
        // source would otherwise keep a picture alive.
        c.source = {};
        c.size = {};
        c.scaled = {};
    });
}

void draw_plan(SDL_Surface* screen, const FramePlan& plan) {
    const RgbColor& bg = plan.background;
    // The fill covers the whole surface, so it must come first; the mouth is blitted last to lie
    // over the character.
    if (SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, bg.r, bg.g, bg.b)) != 0) {
        throw TracedError(std::string("SDL_FillRect: ") + SDL_GetError());
    }
    if (plan.character) blit(plan.character, screen, plan.character_at);
    if (plan.mouth) blit(plan.mouth, screen, plan.mouth_at);
}
