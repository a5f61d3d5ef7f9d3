#include "preview/pictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <map>
#include <utility>

#include "logging/log.h"

namespace {

// Pictures are blended every frame: run-length encoding lets SDL skip their
// transparent runs and copy their opaque ones.
void prepare_for_blending(const Picture& p) {
    if (SDL_SetSurfaceBlendMode(p.get(), SDL_BLENDMODE_BLEND) != 0 || SDL_SetSurfaceRLE(p.get(), 1) != 0) {
        throw TracedError(std::string("SDL_SetSurfaceBlendMode/RLE: ") + SDL_GetError());
    }
}

Picture plain_picture(Size size) {
    return adopt_surface(SDL_CreateRGBSurfaceWithFormat(0, size.width, size.height, 32, PICTURE_FORMAT),
                         "SDL_CreateRGBSurfaceWithFormat");
}

// PICTURE_FORMAT pixels (alpha in the top byte) to premultiplied alpha and
// back. Both are exact for alpha 0 and 255.
Uint32 premultiplied(Uint32 p) {
    const Uint32 a = p >> 24;
    auto channel = [&](int shift) {
        Uint32 t = ((p >> shift) & 0xFF) * a + 128;  // c * a / 255, rounded
        return ((t + (t >> 8)) >> 8) << shift;
    };
    return (p & 0xFF000000) | channel(16) | channel(8) | channel(0);
}

Uint32 straight(Uint32 p) {
    static const auto scale = [] {
        std::array<Uint32, 256> t{};  // 255 / alpha in 16.16 fixed point; 0 for alpha 0
        for (Uint32 a = 1; a < 256; ++a) t[a] = ((255u << 16) + a / 2) / a;
        return t;
    }();
    const Uint32 s = scale[p >> 24];
    auto channel = [&](int shift) {
        return std::min<Uint32>(255, (((p >> shift) & 0xFF) * s + 0x8000) >> 16) << shift;
    };
    return (p & 0xFF000000) | channel(16) | channel(8) | channel(0);
}

// What a smooth scaling reads for one row or column of the scaled picture:
// the two source rows or columns around its centre and the weight (0-256) of
// the second, centres aligned as bilinear stretching aligns them and edges
// clamped.
struct Sample {
    int first = 0;
    int second = 0;
    Uint32 weight = 0;
};

std::vector<Sample> samples(int from, int to) {
    std::vector<Sample> out(to);
    for (int i = 0; i < to; ++i) {
        const double at = (i + 0.5) * from / to - 0.5;
        if (at <= 0) continue;
        if (at >= from - 1) {
            out[i] = {from - 1, from - 1, 0};
            continue;
        }
        const int first = static_cast<int>(at);
        out[i] = {first, first + 1, static_cast<Uint32>(std::lround((at - first) * 256))};
    }
    return out;
}

// Two pixels mixed channel by channel, `weight` (0-256) of `b`: two
// channels at a time, 16 bits apart, which no sum overflows.
Uint32 mix(Uint32 a, Uint32 b, Uint32 weight) {
    const Uint32 keep = 256 - weight;
    const Uint32 red_blue = (((a & 0x00FF00FF) * keep + (b & 0x00FF00FF) * weight + 0x00800080) >> 8) & 0x00FF00FF;
    const Uint32 alpha_green =
        (((a >> 8) & 0x00FF00FF) * keep + ((b >> 8) & 0x00FF00FF) * weight + 0x00800080) & 0xFF00FF00;
    return alpha_green | red_blue;
}

// Most pixels of a picture are fully opaque or fully transparent, which
// neither change alters.
template <class Change>
Uint32 unless_opaque_or_clear(Uint32 p, Change change) {
    const Uint32 alpha = p >> 24;
    return alpha == 255 ? p : alpha == 0 ? 0 : change(p);
}

}  // namespace

Picture make_picture(Size size) {
    Picture p = plain_picture(size);
    prepare_for_blending(p);
    return p;
}

Size size_of(const Picture& picture) { return {picture->w, picture->h}; }

Picture load_picture(const std::string& path, const DeclaredSizeCheck& check) {
    const PictureFile file = open_picture(path);
    if (check) check(file.width, file.height);
    Picture decoded = decode_picture(file);
    Picture p = adopt_surface(SDL_ConvertSurfaceFormat(decoded.get(), PICTURE_FORMAT, 0),
                              "SDL_ConvertSurfaceFormat");
    prepare_for_blending(p);
    return p;
}

// Stretched as they are, the colour of transparent pixels (black, mostly)
// bleeds into the edge; premultiplied, each pixel mixes its neighbours'
// colours by their alpha. Only the source pixels a scaled pixel reads are
// premultiplied, as it reads them: a large source scaled down costs the
// size of its copy, not its own.
Picture scale_smooth(const Picture& source, Size size) {
    if (source->format->format != PICTURE_FORMAT) throw TracedError("scale_smooth: not in PICTURE_FORMAT");
    Picture scaled = plain_picture(size);
    const std::vector<Sample> columns = samples(source->w, size.width), rows = samples(source->h, size.height);
    // A run-length encoded picture has its pixels only while locked.
    if (SDL_LockSurface(source.get()) != 0) throw TracedError(std::string("SDL_LockSurface: ") + SDL_GetError());
    const auto* from = static_cast<const Uint8*>(source->pixels);
    auto* to = static_cast<Uint8*>(scaled->pixels);
    auto read = [](const Uint32* row, int x) { return unless_opaque_or_clear(row[x], premultiplied); };
    for (int y = 0; y < size.height; ++y) {
        const Sample& r = rows[y];
        const auto* top = reinterpret_cast<const Uint32*>(from + r.first * source->pitch);
        const auto* bottom = reinterpret_cast<const Uint32*>(from + r.second * source->pitch);
        auto* out = reinterpret_cast<Uint32*>(to + y * scaled->pitch);
        for (int x = 0; x < size.width; ++x) {
            const Sample& c = columns[x];
            const Uint32 upper = mix(read(top, c.first), read(top, c.second), c.weight);
            const Uint32 lower = mix(read(bottom, c.first), read(bottom, c.second), c.weight);
            out[x] = unless_opaque_or_clear(mix(upper, lower, r.weight), straight);
        }
    }
    SDL_UnlockSurface(source.get());
    prepare_for_blending(scaled);
    return scaled;
}

Picture scaled_picture(ScaleCache& cache, const Picture& source, Size size) {
    if (size == size_of(source)) return source;
    if (cache.source == source && cache.size == size) return cache.scaled;
    Picture scaled;
    if (within_picture_limit(size.width, size.height)) {
        scaled = scale_smooth(source, size);
    } else if (cache.refused_source != source || !(cache.refused_size == size)) {
        log_error("描画サイズが大きすぎるため画像を表示しません: " + std::to_string(source->w) + "x" +
                  std::to_string(source->h) + " → " + std::to_string(size.width) + "x" +
                  std::to_string(size.height));
        cache.refused_source = source;
        cache.refused_size = size;
    }
    cache.source = source;
    cache.size = size;
    cache.scaled = scaled;
    return scaled;
}

namespace {

// One file of a reload: every slot naming it shares its picture, its capped
// copy (one per rule), or its failure, until its last slot is filled.
struct DecodedFile {
    int slots_left = 0;
    Picture picture;
    std::exception_ptr failure;
    std::vector<std::pair<Size (*)(Size), Picture>> capped;
};

// The files of one reload, by path, and the bytes its budget has left.
struct ReloadDecodes {
    std::map<std::string, DecodedFile> files;
    long long budget_left;
};

// A decoded picture's bytes in PICTURE_FORMAT.
long long picture_bytes(long long width, long long height) { return width * height * 4; }

void decode(ReloadDecodes& decodes, DecodedFile& file, const std::string& path) {
    try {
        Picture p = load_picture(path, [&](long long width, long long height) {
            const long long bytes = picture_bytes(width, height);
            if (bytes > decodes.budget_left) {
                throw TracedError("picture of " + std::to_string(width) + "x" + std::to_string(height) + " (" +
                                  std::to_string(bytes) + " bytes) beyond the budget of one reload: " +
                                  std::to_string(decodes.budget_left) + " bytes left");
            }
        });
        decodes.budget_left -= picture_bytes(p->w, p->h);
        file.picture = std::move(p);
    } catch (const std::exception&) {
        file.failure = std::current_exception();
    }
}

// The file's picture capped by `cap` (as it is without one); throws the
// file's failure.
Picture capped_picture(DecodedFile& file, Size (*cap)(Size)) {
    if (file.failure) std::rethrow_exception(file.failure);
    const Size size = size_of(file.picture);
    const Size capped = cap ? cap(size) : size;
    if (capped == size) return file.picture;
    for (const auto& [rule, picture] : file.capped) {
        if (rule == cap) return picture;
    }
    Picture p = scale_smooth(file.picture, capped);
    file.capped.emplace_back(cap, p);
    return p;
}

// A slot to fill from a file, capped by `cap` when one is given; a failure is
// logged under `message` and leaves the slot empty, or with the picture as
// decoded when only its capping failed and `keeps_uncapped`.
struct SlotLoad {
    Picture& slot;
    const std::string& path;
    Size (*cap)(Size);
    std::string message;
    bool keeps_uncapped = false;
};

}  // namespace

void reload_pictures(PictureSlots& slots, const SharedSettings& frame, long long budget) {
    slots = PictureSlots{};
    slots.loaded_mouth_images.resize(frame.mouth_images.size());

    std::vector<SlotLoad> loads;  // in loading order
    auto add = [&](Picture& slot, const std::string& path, Size (*cap)(Size), std::string message,
                   bool keeps_uncapped = false) {
        if (!path.empty()) loads.push_back({slot, path, cap, std::move(message), keeps_uncapped});
    };
    // Unlike the other slots, a character whose scaling fails stays at the
    // size it was decoded at.
    add(slots.character, frame.character_path, capped_size_rule_a, "キャラクター画像読み込み失敗", true);
    for (std::size_t i = 0; i < frame.mouth_images.size(); ++i) {
        const std::string& path = frame.mouth_images[i].path;
        add(slots.loaded_mouth_images[i], path, nullptr, "口画像読み込み失敗: " + path);
    }
    add(slots.loaded_blink_character, frame.blink_path, capped_size_rule_a, "瞬き画像読み込み失敗: " + frame.blink_path);
    auto add_map = [&](VowelMap<Picture>& map, const VowelPathMap& paths, Size (*cap)(Size), const char* message) {
        for (VowelKey key : VOWEL_KEYS) {
            const std::string& path = paths[index_of(key)];
            add(map[index_of(key)], path, cap, message + path);
        }
    };
    add_map(slots.loaded_vowel_images, frame.vowel_paths, nullptr, "母音口画像読み込み失敗: ");
    add_map(slots.loaded_full_vowel_images, frame.full_vowel_paths, capped_size_rule_b, "完成母音画像読み込み失敗: ");
    add_map(slots.loaded_full_blink_vowel_images, frame.full_blink_vowel_paths, capped_size_rule_b,
            "目閉じ完成画像読み込み失敗: ");

    ReloadDecodes decodes{.files = {}, .budget_left = budget};
    for (const SlotLoad& load : loads) ++decodes.files[load.path].slots_left;
    for (const SlotLoad& load : loads) {
        DecodedFile& file = decodes.files[load.path];
        if (!file.picture && !file.failure) decode(decodes, file, load.path);
        try {
            if (load.keeps_uncapped) load.slot = capped_picture(file, nullptr);
            load.slot = capped_picture(file, load.cap);
        } catch (const std::exception& e) {
            log_exception(load.message, e);
        }
        // A full-size picture that no later slot names is given back at once.
        if (--file.slots_left == 0) decodes.files.erase(load.path);
    }
}

bool any_picture(const VowelMap<Picture>& pictures) {
    return std::any_of(pictures.begin(), pictures.end(), [](const Picture& p) { return p != nullptr; });
}

bool any_blink_picture(const PictureSlots& slots) {
    return slots.loaded_blink_character || any_picture(slots.loaded_full_blink_vowel_images);
}
