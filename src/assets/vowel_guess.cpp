/*
 * Picks from a list of picture paths the one whose file name fits a vowel key. Paths and aliases
 * both go through normalize_image_stem, so that they are compared in the same spelling. The paths
 * are first filtered by whether they hold an eyes-closed word, then tried in two passes, whole
 * names before partial ones, and the order of the list settles ties.
 */
#include "assets/vowel_guess.h"

#include <array>
#include <string_view>

#include "assets/file_names.h"

namespace {

using Words = std::vector<std::string_view>;

// Rows are read by index_of(key), so their order has to follow it.
const VowelMap<Words>& aliases() {
    static const VowelMap<Words> table = {{
        {"closed", "close", "mouthclosed", "kuchiclosed", "口閉じ", "toji", "tojiru", "とじ", "閉じ"},
        {"a", "あ"},
        {"i", "い"},
        {"u", "う"},
        {"e", "え"},
        {"o", "お"},
    }};
    return table;
}

constexpr std::array<std::string_view, 8> BLINK_WORDS = {"blink",  "eyeclosed", "eyesclosed", "meclose",
                                                         "metoji", "目閉じ",     "目つぶり",   "瞬き"};
// Only these three combine with an alias ("blink_a", "a_metoji").
constexpr std::array<std::string_view, 3> BLINK_AFFIXES = {"blink", "eyeclosed", "metoji"};

// Finds a word anywhere in the stem. The words themselves are not normalised, so they must be
// written as normalize_image_stem leaves them.
bool has_blink_word(const std::string& stem) {
    for (std::string_view word : BLINK_WORDS)
        if (stem.find(word) != std::string::npos) return true;
    return false;
}

bool is_combined_form(const std::string& stem, const std::string& alias) {
    for (std::string_view affix : BLINK_AFFIXES) {
        // Matching lengths leave no room for text between the two parts: "blinka" is 5 + 1 bytes
        // and fits alias "a", "blinkxa" is one too long.
        if (stem.size() != affix.size() + alias.size()) continue;
        std::string_view s = stem;
        if ((s.starts_with(affix) && s.ends_with(alias)) || (s.starts_with(alias) && s.ends_with(affix)))
            return true;
    }
    return false;
}

bool exact_fit(const std::string& stem, const std::string& alias, bool blink) {
    return stem == alias || (blink && is_combined_form(stem, alias));
}

bool loose_fit(const std::string& stem, const std::string& alias) {
    // A lone Latin letter would match inside almost any name.
    const bool ascii_letter = alias.size() == 1 && static_cast<unsigned char>(alias[0]) < 128;
    if (ascii_letter) return stem == alias || is_combined_form(stem, alias);
    // Byte search is code-point search here: UTF-8 never matches mid-character.
    return stem.find(alias) != std::string::npos;
}

}  // namespace

std::string guess_vowel_file(const std::vector<std::string>& paths, VowelKey key, bool blink) {
    std::vector<std::string> key_aliases;
    for (std::string_view alias : aliases()[index_of(key)]) key_aliases.push_back(normalize_image_stem(alias));

    struct Candidate {
        const std::string* path;
        std::string stem;
    };
    std::vector<Candidate> candidates;
    for (const std::string& path : paths) {
        std::string stem = normalize_image_stem(path);
        // Without this filter the stem "eyeclosed" would loosely fit alias "closed" in the
        // open-eyed search. The pointer stays valid because `paths` outlives the call.
        if (has_blink_word(stem) == blink) candidates.push_back({&path, std::move(stem)});
    }
    for (const Candidate& c : candidates)
        for (const std::string& alias : key_aliases)
            if (exact_fit(c.stem, alias, blink)) return *c.path;
    // Reached only when no candidate fitted exactly, so a partial match early in the list cannot
    // beat a whole name later on.
    for (const Candidate& c : candidates)
        for (const std::string& alias : key_aliases)
            if (loose_fit(c.stem, alias)) return *c.path;
    return {};
}
