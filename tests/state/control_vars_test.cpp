// Seeding the control-window variables from the loaded settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/control_vars.h"
#include "state/settings.h"
#include "tk/tcl_fixture.h"

namespace {

using Json = nlohmann::ordered_json;

// Loads the default settings but leaves the variables uncreated, so that a test can change the
// settings first. Creation reads the global settings, and later changes to them need another
// creation to be seen.
class ControlVarsTest : public TclTest {
protected:
    void SetUp() override {
        TclTest::SetUp();
        settings = default_settings();
    }
    // Lays `patch` over the defaults key by key, as loading a file does, then
    // creates the variables.
    void create_with(const Json& patch) {
        // Only top-level keys are laid over. A patch holding a map replaces the whole default map,
        // so entries it leaves out are really missing and reach the fallback rules.
        for (const auto& [key, value] : patch.items()) settings[key] = value;
        create_control_variables();
    }
};

struct Placement {
    long long x, y, width;
};

// Keeps the order of the vowel map, which the literal lists in the tests rely on: "a" is at index
// 1, "i" at 2 and "e" at 4.
std::vector<Placement> placements(const VowelMap<TransformVars>& vars) {
    std::vector<Placement> out;
    for (const auto& t : vars) out.push_back({t.x.get(), t.y.get(), t.width.get()});
    return out;
}

void expect_placements(const VowelMap<TransformVars>& vars, const std::vector<Placement>& expected) {
    const auto got = placements(vars);
    // Has to stop here on a mismatch, because the loop indexes both lists with the size of the
    // first.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(std::string(VOWEL_KEY_NAMES[i]));
        EXPECT_EQ(got[i].x, expected[i].x);
        EXPECT_EQ(got[i].y, expected[i].y);
        EXPECT_EQ(got[i].width, expected[i].width);
    }
}

// Six is the number of entries in a vowel map, so the result can be compared with a whole map.
std::vector<Placement> all(Placement p) { return std::vector<Placement>(6, p); }

TEST_F(ControlVarsTest, DefaultsGiveTheDefaultValuesAndFixedTexts) {
    create_control_variables();
    // Compares the text held by each variable rather than its converted value. That way "3.0" and
    // "3" count as different, and integers, doubles and strings fit in one table.
    const std::vector<std::pair<const tk::Var*, std::string>> expected = {
        {&character_path_var, ""},
        {&mouth_x_var, "0"},
        {&mouth_y_var, "-100"},
        {&mouth_width_var, "80"},
        {&mouth_render_mode_var, "parts"},
        {&blink_y_var, "-145"},
        {&blink_width_var, "120"},
        {&blink_min_interval_var, "3.0"},
        {&blink_max_interval_var, "7.0"},
        {&blink_render_mode_var, "parts"},
        {&full_vowel_adjust_key_var, "closed"},
        {&vowel_silence_threshold_var, "0.008"},
        {&vowel_sensitivity_var, "1.0"},
        {&vowel_calibration_status_var, "待機中"},
        {&manual_test_mode_var, "off"},
        {&mic_var, ""},
        {&adjust_mouth_var, ""},
        {&adjust_status_var, "固定表示OFF：通常の口パク表示です"},
        {&calibration_target_var, ""},
        {&background_name_var, "グリーン"},
        {&status_var, "準備完了"},
        {&vowel_live_var, "判定: -"},
    };
    for (const auto& [var, text] : expected) EXPECT_EQ(var->text(), text) << var->name();
    for (const auto* var : {&blink_test_display_var, &vowel_mode_enabled_var, &full_vowel_adjust_mode_var,
                            &full_blink_vowel_adjust_mode_var, &vowel_adjust_mode_var, &adjust_mode_var,
                            &obs_mode_var})
        EXPECT_FALSE(var->get()) << var->name();
    for (const auto& var : vowel_calibration_label_vars) EXPECT_EQ(var.get(), "未登録");
    for (const auto* map : {&full_vowel_path_vars, &full_blink_vowel_path_vars, &vowel_path_vars})
        for (const auto& var : *map) EXPECT_EQ(var.get(), "");
    // Mouth parts and whole pictures have different defaults: the parts sit at y -100 with width
    // 80, the whole pictures at 0 with width 400.
    expect_placements(vowel_transform_vars, all({0, -100, 80}));
    expect_placements(full_vowel_transform_vars, all({0, 0, 400}));
    expect_placements(full_blink_vowel_transform_vars, all({0, 0, 400}));
    EXPECT_TRUE(vowel_calibration_targets.empty());
    EXPECT_TRUE(mouth_rows.empty());
    EXPECT_FALSE(adjust_loading_values);
}

TEST_F(ControlVarsTest, LegacyVowelPlacementFillsOnlyWhatStoredTransformsLack) {
    struct Case {
        const char* name;
        Json patch;
        std::vector<Placement> expected;
    };
    const Json defaults = default_settings()["vowel_transforms"];
    // Each field is taken from the stored entry first, then from the legacy key, then from the
    // default. In the partial case "a" keeps its own x of 5, gets y -60 from the legacy key and
    // width 80 from the default. The other vowels have no x anywhere and get 0.
    const std::vector<Case> cases = {
        // Loading put the complete default map in: the legacy keys reach nothing.
        {"no stored map", {{"vowel_transforms", defaults}, {"vowel_x", 12}, {"vowel_y", 7}, {"vowel_width", 33}},
         all({0, -100, 80})},
        {"empty map", {{"vowel_transforms", Json::object()}, {"vowel_x", 12}}, all({12, -100, 80})},
        {"one partial entry",
         {{"vowel_transforms", {{"a", {{"x", 5}}}}}, {"vowel_y", -60}},
         {{0, -60, 80}, {5, -60, 80}, {0, -60, 80}, {0, -60, 80}, {0, -60, 80}, {0, -60, 80}}},
        {"null map", {{"vowel_transforms", nullptr}, {"vowel_width", 90}}, all({0, -100, 90})},
        {"legacy as text", {{"vowel_transforms", Json::object()}, {"vowel_x", "15"}}, all({15, -100, 80})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from fresh defaults, since the patch is written into the global
        // settings and would otherwise leak into the next case.
        settings = default_settings();
        create_with(c.patch);
        expect_placements(vowel_transform_vars, c.expected);
    }
}

TEST_F(ControlVarsTest, WholePictureMapsFillMissingEntriesAndFields) {
    Json transforms = default_settings()["full_vowel_transforms"];
    // One entry is missing as a whole and one has only its x. The first becomes 0, 0, 400, the
    // second 3, 0, 400, so gaps are filled field by field and not by replacing the entry.
    transforms.erase("u");
    transforms["e"] = {{"x", 3}};
    Json paths = {{"a", "a.png"}, {"unknown", "x.png"}};
    // Legacy keys belong to the mouth parts only.
    create_with({{"full_vowel_transforms", transforms},
                 {"full_blink_vowel_transforms", transforms},
                 {"full_vowel_paths", paths},
                 {"vowel_x", 99}});
    const std::vector<Placement> expected = {{0, 0, 400}, {0, 0, 400}, {0, 0, 400},
                                             {0, 0, 400}, {3, 0, 400}, {0, 0, 400}};
    expect_placements(full_vowel_transform_vars, expected);
    expect_placements(full_blink_vowel_transform_vars, expected);
    const std::vector<std::string> expected_paths = {"", "a.png", "", "", "", ""};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(full_vowel_path_vars[i].get(), expected_paths[i]);
    // An unknown key in a stored map must be dropped, not turned into one more Tcl variable.
    // Asking the interpreter shows this, since the C++ map has no place for such a key.
    EXPECT_EQ(tk::call({"info", "exists", "::full_vowel_path_vars_unknown"}), "0");
}

TEST_F(ControlVarsTest, CalibrationTargetsKeepOnlyPairsThatReadAsNumbers) {
    struct Case {
        const char* name;
        Json stored;
        CalibrationTargets expected;
    };
    // A target needs at least two leading elements that read as numbers. So [450, 880, 3] gives
    // 450 and 880, while 300, a text, [700] and a nested pair are dropped without harming their
    // neighbours. The closed mouth is left out even with a good pair. Texts may carry spaces, and
    // true and false read as 1 and 0.
    const std::vector<Case> cases = {
        {"mixed entries",
         {{"a", {700, 950}},
          {"i", 300},
          {"u", "text"},
          {"e", {500, "no number"}},
          {"o", {450, 880, 3}},
          {"closed", {1, 2}}},
         {{VowelKey::a, {700.0, 950.0}}, {VowelKey::o, {450.0, 880.0}}}},
        {"texts and truth values convert",
         {{"u", {"320.5", " 1100 "}}, {"i", {true, false}}},
         {{VowelKey::i, {1.0, 0.0}}, {VowelKey::u, {320.5, 1100.0}}}},
        {"too short, null, nested", {{"a", {700}}, {"i", nullptr}, {"u", {{1, 2}, 3}}, {"e", Json::array()}}, {}},
        {"not a map", Json::array({{700, 950}}), {}},
        {"null", nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings = default_settings();
        create_with({{"vowel_calibration_targets", c.stored}});
        EXPECT_EQ(vowel_calibration_targets, c.expected);
    }
}

// Seeds that their kind reads stay as stored.
TEST_F(ControlVarsTest, SeedsAreStoredUnconverted) {
    // The stored form and the value read from it can differ. The text " 2.50" keeps its space and
    // trailing zero but reads as 2.5, and 3.7 stays "3.7" while an integer read cuts it to 3. A
    // null reads as empty text or as 0, depending on the variable.
    create_with({{"character_path", nullptr},
                 {"mouth_x", nullptr},
                 {"mouth_y", 3.7},
                 {"mouth_width", "120"},
                 {"blink_min_interval", " 2.50"},
                 {"blink_max_interval", 9},
                 {"vowel_mode_enabled", 1},
                 {"obs_mode", "false"},
                 {"blink_render_mode", 5},
                 {"vowel_paths", {{"a", 12}}}});
    EXPECT_EQ(character_path_var.get(), "");
    EXPECT_EQ(mouth_x_var.get(), 0);
    EXPECT_EQ(mouth_y_var.text(), "3.7");
    EXPECT_EQ(mouth_y_var.get(), 3);
    EXPECT_EQ(mouth_width_var.get(), 120);
    EXPECT_EQ(blink_min_interval_var.text(), " 2.50");
    EXPECT_EQ(blink_min_interval_var.get(), 2.5);
    EXPECT_EQ(blink_max_interval_var.get(), 9.0);
    EXPECT_TRUE(vowel_mode_enabled_var.get());
    EXPECT_FALSE(obs_mode_var.get());
    EXPECT_EQ(blink_render_mode_var.get(), "5");
    EXPECT_EQ(vowel_path_vars[index_of(VowelKey::a)].get(), "12");
}

// Shapes the program never writes must not stop it from starting.
TEST_F(ControlVarsTest, MisShapedValuesFallBackToTheKeysDefault) {
    // Puts a list or a map where a scalar belongs, and a scalar or a list where a map belongs. The
    // damage stays local: the path of "i" survives although the one of "a" beside it can't be
    // used.
    create_with({{"character_path", {"a", "b"}},
                 {"mouth_width", {{"w", 1}}},
                 {"full_vowel_paths", "all.png"},
                 {"vowel_paths", {{"a", {"x.png"}}, {"i", "i.png"}}},
                 {"full_blink_vowel_transforms", Json::array({1, 2})},
                 {"vowel_transforms", {{"a", 5}, {"i", {{"x", {1}}, {"y", -20}}}}},
                 {"vowel_x", 7}});
    EXPECT_EQ(character_path_var.get(), "");
    EXPECT_EQ(mouth_width_var.get(), 80);
    for (const auto& var : full_vowel_path_vars) EXPECT_EQ(var.get(), "");
    EXPECT_EQ(vowel_path_vars[index_of(VowelKey::a)].get(), "");
    EXPECT_EQ(vowel_path_vars[index_of(VowelKey::i)].get(), "i.png");
    expect_placements(full_blink_vowel_transform_vars, all({0, 0, 400}));
    // An entry that isn't a map, such as 5 for "a", takes the plain defaults and ignores the
    // legacy x of 7. An entry that is a map falls back field by field, so "i" gets 7 for its
    // unusable x and keeps its y of -20. Missing entries take the legacy x too.
    expect_placements(vowel_transform_vars,
                      {{7, -100, 80}, {0, -100, 80}, {7, -20, 80}, {7, -100, 80}, {7, -100, 80}, {7, -100, 80}});
}

// A hand-edited file must not stop the program from starting: a scalar its
// variable cannot read is replaced by the key's default (the file stays).
TEST_F(ControlVarsTest, ScalarsOfAKindTheirVariableCannotReadFallBackToTheKeysDefault) {
    const std::vector<const tk::Var*> integers = {&mouth_x_var, &mouth_y_var, &mouth_width_var,
                                                  &blink_x_var, &blink_y_var, &blink_width_var};
    const std::vector<const tk::Var*> doubles = {&blink_min_interval_var, &blink_max_interval_var,
                                                 &vowel_silence_threshold_var, &vowel_sensitivity_var};
    const std::vector<const tk::Var*> truths = {&blink_test_display_var,       &vowel_mode_enabled_var,
                                                &full_vowel_adjust_mode_var,   &full_blink_vowel_adjust_mode_var,
                                                &vowel_adjust_mode_var,        &obs_mode_var};
    // Reads texts instead of typed values, so the three kinds of variable share one comparison and
    // a bad text left in place would show up as itself.
    const auto texts = [](const std::vector<const tk::Var*>& vars) {
        std::vector<std::string> out;
        for (const tk::Var* var : vars) out.push_back(var->text());
        return out;
    };
    // Takes the expected texts from a creation with untouched settings, so the test doesn't repeat
    // the defaults. This must come before the first patch.
    create_control_variables();
    const auto default_integers = texts(integers), default_doubles = texts(doubles), default_truths = texts(truths);

    struct Case {
        // The variable and default lists are references to the locals above, so those must outlive
        // the cases.
        const std::vector<const char*> keys;
        const std::vector<const tk::Var*>& vars;
        const std::vector<std::string>& defaults;
        std::vector<Json> wrong;
    };
    // Each group lists values that its own kind refuses. Integers turn down 1e20 as a number and
    // as text, and also "0x10"; doubles turn down "NaN", "inf" and a decimal comma; truth values
    // turn down words such as "maybe".
    const Case cases[] = {
        {{"mouth_x", "mouth_y", "mouth_width", "blink_x", "blink_y", "blink_width"},
         integers, default_integers, {"abc", 1e20, "wide", "", "1e20", "0x10"}},
        {{"blink_min_interval", "blink_max_interval", "vowel_silence_threshold", "vowel_sensitivity"},
         doubles, default_doubles, {"abc", "NaN", "inf", "", "1,5"}},
        {{"blink_test_display", "vowel_mode_enabled", "full_vowel_adjust_mode", "full_blink_vowel_adjust_mode",
          "vowel_adjust_mode", "obs_mode"},
         truths, default_truths, {"abc", "", "maybe"}},
    };
    for (const Case& c : cases) {
        for (const Json& wrong : c.wrong) {
            SCOPED_TRACE(wrong.dump());
            settings = default_settings();
            Json patch = Json::object();
            // Gives every key of the group the same bad value at once, so a single creation checks
            // them all.
            for (const char* key : c.keys) patch[key] = wrong;
            create_with(patch);
            EXPECT_EQ(texts(c.vars), c.defaults);
        }
    }

    // Inside the transform maps each field falls back as a missing one does.
    settings = default_settings();
    // Every field is unreadable, so the entry ends up as if it were empty: whole pictures get 0,
    // 0, 400. For the mouth parts x falls to the legacy 7. The legacy y is unreadable as well, so
    // y goes on to the default -100. The readable x of 5 for "i" is kept.
    const Json bad = {{"x", "abc"}, {"y", 1e20}, {"width", "wide"}};
    create_with({{"full_vowel_transforms", {{"a", bad}}},
                 {"full_blink_vowel_transforms", {{"closed", bad}}},
                 {"vowel_transforms", {{"a", bad}, {"i", {{"x", 5}, {"y", "?"}}}}},
                 {"vowel_x", 7},
                 {"vowel_y", "abc"}});
    expect_placements(full_vowel_transform_vars, all({0, 0, 400}));
    expect_placements(full_blink_vowel_transform_vars, all({0, 0, 400}));
    expect_placements(vowel_transform_vars,
                      {{7, -100, 80}, {7, -100, 80}, {5, -100, 80}, {7, -100, 80}, {7, -100, 80}, {7, -100, 80}});
}

// The stored colour is read as applying a file reads it; a value applying
// would refuse gives the default.
TEST_F(ControlVarsTest, BackgroundColourTakesTheFirstThreeElementsWithinTheirRange) {
    struct Case {
        const char* stored;  // laid over the defaults without background_color
        RgbColor expected;
    };
    // Elements are cut to integers before the range of 0 to 255 is checked: 12.7 gives 12 and -0.9
    // gives 0, which passes, but -1.9 gives -1 and is refused. One refused element among the first
    // three discards the whole colour, and a fourth is ignored.
    const Case cases[] = {
        {R"({"background_color": [1, 2, 3]})", {1, 2, 3}},
        {R"({"background_color": [255, 0, 12.7, 99]})", {255, 0, 12}},
        {R"({"background_color": ["7", true, -0.9]})", {7, 1, 0}},
        {R"({"background_color": [300, 0, 12]})", {0, 255, 0}},
        {R"({"background_color": [1, -5, 3]})", {0, 255, 0}},
        {R"({"background_color": [1, 2, -1.9]})", {0, 255, 0}},
        {R"({})", {0, 255, 0}},
        {R"({"background_color": [0, 255]})", {0, 255, 0}},
        {R"({"background_color": "#ff0000"})", {0, 255, 0}},
        {R"({"background_color": [1, "x", 3]})", {0, 255, 0}},
        {R"({"background_color": [1, null, 3]})", {0, 255, 0}},
        {R"({"background_color": {"r": 1, "g": 2, "b": 3}})", {0, 255, 0}},
    };
    for (const Case& c : cases) {
        settings = default_settings();
        // The default colour is removed so that the case without the key is really without it. The
        // odd colour set next would remain visible if creation failed to write the global.
        settings.erase("background_color");
        current_background_color = {9, 9, 9};
        create_with(Json::parse(c.stored));
        EXPECT_EQ(current_background_color, c.expected) << c.stored;
    }
}

TEST_F(ControlVarsTest, WidthMirrorKeepsTheLastCleanRead) {
    create_with({{"mouth_width", 120}});
    EXPECT_EQ(mouth_width_mirror.load(), 120);
    mouth_width_var.set(200);
    EXPECT_EQ(mouth_width_mirror.load(), 200);
    // Hands the variable a raw Tcl object, as the typed set() takes only a number. An empty text
    // doesn't read as an integer, so the mirror stays at 200.
    mouth_width_var.set_obj(Tcl_NewStringObj("", 0));
    EXPECT_EQ(mouth_width_mirror.load(), 200);
    // The number is a well-formed integer but exceeds the 32-bit range, whose top is
    // 2,147,483,647, so it counts as unreadable and 200 stays. The text "45.9" below does read,
    // and is cut to 45.
    mouth_width_var.set_obj(Tcl_NewStringObj("99999999999", -1));
    EXPECT_EQ(mouth_width_mirror.load(), 200);
    mouth_width_var.set_obj(Tcl_NewStringObj("45.9", -1));
    EXPECT_EQ(mouth_width_mirror.load(), 45);
}

}  // namespace
