// The pictures the render loop draws: loading with alpha, smooth scaling,
// the loop's picture slots and the reload that fills them (preview thread).
#pragma once

#include <SDL.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/picture_decoding.h"
#include "preview/geometry.h"
#include "state/records.h"
#include "state/snapshot.h"

// The format of the pictures the loop draws, with per-pixel alpha.
inline constexpr Uint32 PICTURE_FORMAT = SDL_PIXELFORMAT_ARGB8888;

// A new picture of that size (contents undefined).
Picture make_picture(Size size);
Size size_of(const Picture& picture);
// Called with a file's declared size before anything is decoded; throwing
// from it refuses the file.
using DeclaredSizeCheck = std::function<void(long long width, long long height)>;
// A picture file opened, weighed by `check` when given, decoded, converted to
// PICTURE_FORMAT and set up for blending.
Picture load_picture(const std::string& path, const DeclaredSizeCheck& check = {});
// A new picture: `source` (in PICTURE_FORMAT) smoothly scaled to exactly
// `size`, blended by alpha: an edge pixel mixes only the picture's own
// colours, and fully transparent pixels stay fully transparent.
Picture scale_smooth(const Picture& source, Size size);

// One scaled picture kept while its source and target size stay the same, so
// that a frame draws what a fresh scaling would give without redoing it.
struct ScaleCache {
    Picture source;
    Size size;
    Picture scaled;  // none when the size is beyond the picture limit
    // The last scaling refused, so that it is logged once, not every frame.
    Picture refused_source;
    Size refused_size;
};
// `source` at `size`: the source itself when the size is its own; none, with
// an error record the first time, when the size is beyond the picture limit.
Picture scaled_picture(ScaleCache& cache, const Picture& source, Size size);

// The decoded pictures, replaced whole by every reload.
struct PictureSlots {
    Picture character;
    std::vector<Picture> loaded_mouth_images;  // one entry per mouth row, empty when not loaded
    Picture loaded_blink_character;
    VowelMap<Picture> loaded_vowel_images;
    VowelMap<Picture> loaded_full_vowel_images;
    VowelMap<Picture> loaded_full_blink_vowel_images;
};

// What one reload may decode, in bytes: four pictures at the picture
// limit. A scene of 26 different photographs of 3000x3000 fits; each file
// counts once however many slots name it, with its full decoded size even
// when its slots keep only a capped copy.
inline constexpr long long RELOAD_PICTURE_BUDGET = 4 * PICTURE_MAX_PIXELS * 4;

// Empties every slot and loads every picture named by the frame's copy,
// capping the character and eyes-closed picture by rule A and the whole
// pictures by rule B. Each file is decoded once: slots naming it share the
// picture (and its capped copy, by rule), or its failure, and a full-size
// picture that only capped slots use is freed after the last. A picture that
// fails, or whose declared size would take the reload past `budget` bytes
// (refused before it is decoded), is logged and leaves its slot empty; the
// others still load.
void reload_pictures(PictureSlots& slots, const SharedSettings& frame, long long budget = RELOAD_PICTURE_BUDGET);

bool any_picture(const VowelMap<Picture>& pictures);
// Whether any eyes-closed picture of either kind is loaded.
bool any_blink_picture(const PictureSlots& slots);
