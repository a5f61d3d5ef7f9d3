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

using VowelPathMap = VowelMap<std::string>;
using VowelTransformMap = VowelMap<ImageTransform>;

struct RgbColor {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const RgbColor&) const = default;
};

// A mouth row as stored and as drawn.
struct MouthRowData {
    std::string path;
    double min = 0.0;
    double max = 0.1;
    int x = 0;
    int y = -100;
    int width = 80;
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
