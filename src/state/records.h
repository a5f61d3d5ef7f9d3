// Plain records that the settings, the control window and the preview share.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class VowelKey { closed, a, i, u, e, o };

// Every VowelKey in its fixed order, with its stored name and its label.
inline constexpr std::array<VowelKey, 6> VOWEL_KEYS = {VowelKey::closed, VowelKey::a, VowelKey::i,
                                                       VowelKey::u,      VowelKey::e, VowelKey::o};
inline constexpr std::array<std::string_view, 6> VOWEL_KEY_NAMES = {"closed", "a", "i", "u", "e", "o"};
inline constexpr std::array<std::string_view, 6> VOWEL_KEY_LABELS = {"口閉じ", "あ", "い", "う", "え", "お"};

constexpr std::size_t index_of(VowelKey key) { return static_cast<std::size_t>(key); }
constexpr std::string_view name_of(VowelKey key) { return VOWEL_KEY_NAMES[index_of(key)]; }
constexpr std::string_view label_of(VowelKey key) { return VOWEL_KEY_LABELS[index_of(key)]; }
std::optional<VowelKey> vowel_key_from_name(std::string_view name);

// One value per VowelKey, indexed by index_of(key).
template <class T>
using VowelMap = std::array<T, 6>;

struct ImageTransform {
    int x = 0;
    int y = 0;  // + downwards, as stored
    int width = 80;
    bool operator==(const ImageTransform&) const = default;
};

// Where a mouth part goes when nothing else is stored: the mouth rows, the
// mouth placement keys and the vowel parts.
inline constexpr ImageTransform MOUTH_PART_PLACEMENT{0, -100, 80};
// Where a whole-picture vowel goes when nothing else is stored.
inline constexpr ImageTransform WHOLE_PICTURE_PLACEMENT{0, 0, 400};

using VowelPathMap = VowelMap<std::string>;
using VowelTransformMap = VowelMap<ImageTransform>;

struct RgbColor {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const RgbColor&) const = default;
};

inline constexpr RgbColor DEFAULT_BACKGROUND_COLOR{0, 255, 0};

// The loudness band of the one row a list without rows is given.
inline constexpr double FIRST_ROW_MIN = 0.003;
inline constexpr double FIRST_ROW_MAX = 0.02;
// A row added without bounds starts this far above the one before it (the
// first at FIRST_ROW_MIN) and is this wide.
inline constexpr double MOUTH_ROW_BAND_STEP = 0.01;

// A mouth row as stored and as drawn.
struct MouthRowData {
    std::string path;
    double min = 0.0;
    double max = 0.1;
    int x = MOUTH_PART_PLACEMENT.x;
    int y = MOUTH_PART_PLACEMENT.y;
    int width = MOUTH_PART_PLACEMENT.width;
    bool operator==(const MouthRowData&) const = default;
};

// [F1, F2] in hertz.
struct FormantTarget {
    double f1 = 0.0;
    double f2 = 0.0;
    bool operator==(const FormantTarget&) const = default;
};

// Calibrated formant targets per vowel ("a" to "o"), in insertion order.
using CalibrationTargets = std::vector<std::pair<VowelKey, FormantTarget>>;
