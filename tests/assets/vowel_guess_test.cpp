// Guessing each vowel key's picture from the file names of one folder.
#include "assets/vowel_guess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One question to guess_vowel_file and its answer. The test creates no files: the names alone
// decide.
struct Case {
    // Not unique, since several rows share a label; the failure message adds the key and the mode
    // to tell them apart.
    const char* why;
    std::vector<std::string> names;  // file names in scan order; a leading '/' makes a full path
    // The mouth shape asked for. Each row asks for one key, so a list meant for several keys is
    // repeated, as SIX is.
    VowelKey key;
    // True looks among names holding a blink word, false among the rest: blink_a.png is the answer
    // for a when true and no answer when false.
    bool blink;
    std::string expected;  // the file name returned, "" for none
};

// Turns a.png into /pics/a.png and leaves /pics/blink/a.png alone, which lets a row put a blink
// word in the folder part.
std::string path_of(const std::string& name) { return name.starts_with('/') ? name : "/pics/" + name; }

// closed.png stands before e.png and o.png and contains both letters, so the rows for e and o also
// show that a latin letter must be the whole name. This list and the next are copied into CASES
// during start-up, so they must be defined above it.
const std::vector<std::string> SIX = {"a.png", "closed.png", "e.png", "i.png", "o.png", "u.png"};
// Every name contains 閉じ through 目閉じ, so all six fit the closed key and the first one wins, even
// though the last also says 口閉じ.
const std::vector<std::string> EYES_CLOSED = {"目閉じ_あ.png", "目閉じ_い.png", "目閉じ_う.png",
                                              "目閉じ_え.png", "目閉じ_お.png", "目閉じ_口閉じ.png"};

// Case and separators go before comparing. An exact name beats a loose fit wherever it stands in
// the list; among equals the first path wins. Kana and the longer aliases may fit inside a name, a
// latin vowel may not, though in blink mode it may carry an affix such as blink or metoji.
// time_closed becomes timeclosed, which contains meclose, so it counts as a blink file. In the
// byte rows "\xff" and "a.png" are separate literals because a is a hex digit and would join the
// escape.
const std::vector<Case> CASES = {
    {"each key its own file", SIX, VowelKey::closed, false, "closed.png"},
    {"each key its own file", SIX, VowelKey::a, false, "a.png"},
    {"each key its own file", SIX, VowelKey::i, false, "i.png"},
    {"each key its own file", SIX, VowelKey::u, false, "u.png"},
    {"each key its own file", SIX, VowelKey::e, false, "e.png"},
    {"each key its own file", SIX, VowelKey::o, false, "o.png"},
    // Romaji and letter case
    {"upper case", {"A.PNG"}, VowelKey::a, false, "A.PNG"},
    {"jpeg extension", {"O.jpeg"}, VowelKey::o, false, "O.jpeg"},
    {"latin letter inside a longer name", {"mouth_a.png"}, VowelKey::a, false, ""},
    {"latin letter at either end", {"e_mouth.png", "mouth_e.png"}, VowelKey::e, false, ""},
    {"romaji alias", {"toji.png"}, VowelKey::closed, false, "toji.png"},
    {"romaji alias, upper case", {"TOJIRU.PNG"}, VowelKey::closed, false, "TOJIRU.PNG"},
    {"separators removed before comparing", {"Kuchi-Closed.png"}, VowelKey::closed, false, "Kuchi-Closed.png"},
    {"path order beats alias order", {"b_toji.png", "c_closed.png"}, VowelKey::closed, false, "b_toji.png"},
    {"exact later beats loose earlier", {"closed_mouth.png", "mouth_closed.png"}, VowelKey::closed, false,
     "mouth_closed.png"},
    {"closed alias inside", {"disclosed.png"}, VowelKey::closed, false, "disclosed.png"},
    {"hidden file sorts first and fits", {"._a.png", "a.png"}, VowelKey::a, false, "._a.png"},
    // Japanese
    {"kana vowel", {"あ.png"}, VowelKey::a, false, "あ.png"},
    {"kana vowel inside", {"mouth_あ.png"}, VowelKey::a, false, "mouth_あ.png"},
    {"exact kana later beats loose earlier", {"あいう.png", "い.png"}, VowelKey::i, false, "い.png"},
    {"one file for two keys", {"あい.png"}, VowelKey::a, false, "あい.png"},
    {"one file for two keys", {"あい.png"}, VowelKey::i, false, "あい.png"},
    {"kanji alias", {"口閉じ.png"}, VowelKey::closed, false, "口閉じ.png"},
    {"kanji alias with ideographic space", {"口　閉じ.png"}, VowelKey::closed, false, "口　閉じ.png"},
    {"decomposed じ is another text", {"口閉し\u3099.png"}, VowelKey::closed, false, ""},
    // Blink words decide which files count
    {"blink word hides a file", {"blink_a.png"}, VowelKey::a, false, ""},
    {"blink word inside a word", {"blinking_a.png"}, VowelKey::a, false, ""},
    {"meclose inside time_closed", {"time_closed.png"}, VowelKey::closed, false, ""},
    {"only the file name counts", {"/pics/blink/a.png"}, VowelKey::a, false, "/pics/blink/a.png"},
    {"only the file name counts", {"/pics/blink/a.png"}, VowelKey::a, true, ""},
    {"blink prefix", {"blink_a.png"}, VowelKey::a, true, "blink_a.png"},
    {"blink suffix", {"a_blink.png"}, VowelKey::a, true, "a_blink.png"},
    {"blink prefix, mixed case", {"blink-A.png"}, VowelKey::a, true, "blink-A.png"},
    {"eyeclosed prefix", {"eyeclosed_a.png"}, VowelKey::a, true, "eyeclosed_a.png"},
    {"metoji suffix", {"a_metoji.png"}, VowelKey::a, true, "a_metoji.png"},
    {"eyesclosed is no affix", {"a_eyesclosed.png"}, VowelKey::a, true, ""},
    {"meclose is no affix", {"meclose_a.png"}, VowelKey::a, true, ""},
    {"目閉じ is no affix for a latin letter", {"目閉じ_a.png"}, VowelKey::a, true, ""},
    {"目閉じ with a kana vowel", {"目閉じ_あ.png"}, VowelKey::a, true, "目閉じ_あ.png"},
    {"目閉じ hides a file", {"目閉じ_あ.png"}, VowelKey::a, false, ""},
    {"目つぶり with a kana vowel", {"目つぶり_あ.png"}, VowelKey::a, true, "目つぶり_あ.png"},
    {"目つぶり hides a file", {"目つぶり_あ.png"}, VowelKey::a, false, ""},
    {"瞬き with a kana vowel", {"瞬き_あ.png"}, VowelKey::a, true, "瞬き_あ.png"},
    {"瞬き hides a file", {"瞬き_あ.png"}, VowelKey::a, false, ""},
    {"closed inside the blink word", {"time_closed.png"}, VowelKey::closed, true, "time_closed.png"},
    {"combined form beats the earlier loose fit", {"a_eyeclosed.png", "blink_closed.png"}, VowelKey::closed,
     true, "blink_closed.png"},
    {"the blink word alone holds closed", {"eyeclosed.png"}, VowelKey::closed, true, "eyeclosed.png"},
    {"the blink word alone holds no e", {"eyeclosed.png"}, VowelKey::e, true, ""},
    {"閉じ inside 目閉じ takes the first file", EYES_CLOSED, VowelKey::closed, true, "目閉じ_あ.png"},
    {"kana vowel among eyes-closed files", EYES_CLOSED, VowelKey::o, true, "目閉じ_お.png"},
    // Odd characters
    {"full-width letter stays full-width", {"Ａ.png"}, VowelKey::a, false, ""},
    {"lower-cased İ is i plus a dot", {"İ.png"}, VowelKey::i, false, ""},
    {"Tcl specials", {"[exec touch x].png", "{a b}.png", "$HOME_あ.png"}, VowelKey::a, false, "$HOME_あ.png"},
    {"brackets stay in the stem", {"(a).png"}, VowelKey::a, false, ""},
    {"emoji before a kana vowel", {"😀う.png"}, VowelKey::u, false, "😀う.png"},
    // Names that are not UTF-8
    {"stray byte before a latin letter", {"\xff" "a.png"}, VowelKey::a, false, ""},
    {"stray byte before a kana vowel", {"\xff" "あ.png"}, VowelKey::a, false, "\xff" "あ.png"},
    {"cut-off あ", {"\xe3\x81.png"}, VowelKey::a, false, ""},
    {"stray bytes do not hide a later exact name", {"\xfe\xff.png", "a.png"}, VowelKey::a, false, "a.png"},
    // Nothing to choose from
    {"empty list", {}, VowelKey::closed, false, ""},
    {"empty list", {}, VowelKey::closed, true, ""},
};

// One test walks the whole table with EXPECT, so a failing row does not keep later rows from being
// checked.
TEST(GuessVowelFile, PicksByTheRulesOfEachMode) {
    for (const Case& c : CASES) {
        std::vector<std::string> paths;
        // The row's order is kept and nothing is sorted here, because the rows on ties depend on
        // which path comes first.
        for (const std::string& name : c.names) paths.push_back(path_of(name));
        // None must stay an empty string: path_of would turn it into /pics/, which could not equal
        // the empty answer.
        const std::string expected = c.expected.empty() ? "" : path_of(c.expected);
        // The answer is compared as a full path, byte for byte, so names that are not UTF-8 must
        // come back unchanged.
        EXPECT_EQ(guess_vowel_file(paths, c.key, c.blink), expected)
            << c.why << " (key " << name_of(c.key) << (c.blink ? ", blink" : "") << ")";
    }
}

}  // namespace
