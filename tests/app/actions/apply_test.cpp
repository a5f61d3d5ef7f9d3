// Applying a stored settings object to the real control window under Xvfb:
// every key in each stored form, the rows, the targets, the colour and the
// microphone, and an apply that fails part-way.
#include "app/actions/apply.h"

#include <map>

#include "app/actions/saving.h"
#include "app/control_window_fixture.h"
#include "placement/background.h"
#include "placement/transform_editors.h"
#include "state/settings_table.h"

namespace {

using json = nlohmann::ordered_json;

// Every key away from its default, as a preset would hold it.
const char* const STORED = R"({
  "first_run_completed": true,
  "character_path": "/pics/{a b}.png",
  "mic_device": null,
  "mouth_x": 7,
  "mouth_y": -20,
  "mouth_width": 90,
  "mouth_images": [
    {"path": "/pics/[exec x].png", "min": 0.01, "max": 0.05, "x": 7, "y": -20, "width": 90},
    {"path": "/pics/口.png", "min": 0.05, "max": 0.2, "x": -3, "y": 4, "width": 100}
  ],
  "mouth_render_mode": "full",
  "blink_path": "/pics/blink.png",
  "blink_x": 5,
  "blink_y": -150,
  "blink_width": 130,
  "blink_min_interval": 2.5,
  "blink_max_interval": 9.0,
  "blink_test_display": true,
  "blink_render_mode": "full",
  "vowel_mode_enabled": true,
  "vowel_render_mode": "full",
  "full_vowel_paths": {"closed": "/f/c.png", "a": "/f/a.png", "i": "", "u": "", "e": "", "o": "/f/o.png"},
  "full_vowel_transforms": {"closed": {"x": 1, "y": 2, "width": 300}, "a": {"x": 0, "y": 0, "width": 400},
    "i": {"x": 0, "y": 0, "width": 400}, "u": {"x": 0, "y": 0, "width": 400}, "e": {"x": 0, "y": 0, "width": 400},
    "o": {"x": 0, "y": 0, "width": 400}},
  "full_vowel_adjust_mode": true,
  "full_vowel_adjust_key": "a",
  "full_blink_vowel_paths": {"closed": "", "a": "/b/a.png", "i": "", "u": "", "e": "", "o": ""},
  "full_blink_vowel_transforms": {"closed": {"x": 0, "y": 0, "width": 400}, "a": {"x": 3, "y": 3, "width": 350},
    "i": {"x": 0, "y": 0, "width": 400}, "u": {"x": 0, "y": 0, "width": 400}, "e": {"x": 0, "y": 0, "width": 400},
    "o": {"x": 0, "y": 0, "width": 400}},
  "full_blink_vowel_adjust_mode": false,
  "full_blink_vowel_adjust_key": "a",
  "vowel_silence_threshold": 0.012,
  "vowel_sensitivity": 1.5,
  "vowel_calibration_targets": {"a": [810.0, 1210.0], "o": [510.0, 910.0]},
  "vowel_transforms": {"closed": {"x": 0, "y": -100, "width": 80}, "a": {"x": 0, "y": -100, "width": 80},
    "i": {"x": 9, "y": -90, "width": 70}, "u": {"x": 0, "y": -100, "width": 80}, "e": {"x": 0, "y": -100, "width": 80},
    "o": {"x": 0, "y": -100, "width": 80}},
  "vowel_paths": {"closed": "", "a": "", "i": "/v/i.png", "u": "", "e": "", "o": ""},
  "vowel_adjust_mode": true,
  "vowel_adjust_key": "i",
  "background_name": "白",
  "background_color": [255, 255, 255],
  "obs_mode": true
})";

// Adds one way of building input to the control window fixture: STORED with some keys replaced.
// Success and refusal tests both start from STORED, so a value changed there can move the
// expectations of many tests.
class ApplyTest : public ControlWindowTest {
protected:
    // The patch is a JSON object written as text. Its keys replace whole values and are not merged
    // into them: a patch of vowel_transforms that holds only "o" leaves the other five vowels
    // absent from that map.
    json with(const char* patch) {
        json data = json::parse(STORED);
        const json changes = json::parse(patch);
        for (const auto& [key, value] : changes.items()) data[key] = value;
        return data;
    }
};

// A round trip: applies STORED, collects the settings back from the window and compares the two,
// then checks what collecting does not show, namely the choosers, the editors, the calibration
// labels and the shared snapshot.
TEST_F(ApplyTest, EveryStoredValueReachesTheWindowAndTheSnapshot) {
    const json stored = json::parse(STORED);
    const SettingsData before = settings;
    ASSERT_TRUE(apply_settings_data(stored, false));

    // Collecting gives back what was applied, apart from the two keys the
    // apply never reads from the file.
    json collected = collect_current_settings_data();
    json expected = stored;
    // STORED says true here, but collecting is expected to report what settings holds, so the
    // expectation takes its value from there.
    expected["first_run_completed"] = settings["first_run_completed"];
    // ordered_json compares the members of an object in sequence, so this also pins the order in
    // which the keys are collected.
    EXPECT_EQ(collected, expected) << collected.dump(1);
    // Applying fills the window and the snapshot; the settings object itself must come out
    // unchanged.
    EXPECT_EQ(settings, before);
    EXPECT_TRUE(boxes.empty());

    EXPECT_EQ(adjust_mouth_index, 0);
    EXPECT_EQ(tk::call({adjust_mouth_combo, "cget", "-values"}), "{口画像 1} {口画像 2}");
    EXPECT_EQ(adjust_mouth_var.get(), "口画像 1");
    EXPECT_EQ(calibration_target_var.get(), "口画像 1");
    EXPECT_EQ(adjust_status_var.get(), "OFF：通常の口パク表示です");
    EXPECT_EQ(tk::call({background_preview, "cget", "-background"}), "#ffffff");
    // The editors show the chosen keys' transforms with y upwards.
    EXPECT_EQ(vowel_edit_x_var.get(), 9);
    // The chosen key is i, stored with y -90, so the editor shows 90 with the sign turned. The
    // next check follows the other chosen key, a, whose stored width is 350.
    EXPECT_EQ(vowel_edit_y_var.get(), 90);
    EXPECT_EQ(full_blink_vowel_edit_width_var.get(), 350);
    // The calibration labels follow the refilled targets.
    EXPECT_EQ(vowel_calibration_label_vars[0].get(), "登録済み  F1 810Hz / F2 1210Hz");
    // The labels run a, i, u, e, o. STORED calibrates only a and o, so indices 0 and 4 show
    // numbers and index 1, for i, says that nothing is registered.
    EXPECT_EQ(vowel_calibration_label_vars[1].get(), "未登録");
    EXPECT_EQ(vowel_calibration_label_vars[4].get(), "登録済み  F1 510Hz / F2 910Hz");

    // Held to the end of the test because the reads below are of state that other threads share.
    std::lock_guard lock(state_lock);
    EXPECT_TRUE(reload_event.is_set());
    EXPECT_TRUE(shared.vowel_mode_enabled);
    EXPECT_EQ(shared.vowel_sensitivity, 1.5);
    EXPECT_EQ(shared.background_color, (RgbColor{255, 255, 255}));
    ASSERT_EQ(shared.mouth_images.size(), 2u);
    EXPECT_EQ(shared.mouth_images[1], (MouthRowData{"/pics/口.png", 0.05, 0.2, -3, 4, 100}));
    EXPECT_EQ(vowel_calibration_targets,
              (CalibrationTargets{{VowelKey::a, {810.0, 1210.0}}, {VowelKey::o, {510.0, 910.0}}}));
}

TEST_F(ApplyTest, AnEmptyMapGivesEveryDefaultAndOneBlankRowAtTheSettingsPosition) {
    // STORED goes in first, so that a default seen after the second apply must have been written
    // by it and cannot be left over from the start of the test.
    ASSERT_TRUE(apply_settings_data(json::parse(STORED), false));
    settings["mouth_x"] = 40;
    // A position in settings may be text: "-60" is expected back as the number -60, both as the
    // plain key and in the blank row.
    settings["mouth_y"] = "-60";
    ASSERT_TRUE(apply_settings_data(json::object(), false));

    json collected = collect_current_settings_data();
    json expected = default_settings();
    expected["mouth_x"] = 40;
    expected["mouth_y"] = -60;
    // The blank row takes its x and y from settings, 40 and -60, but its width and bounds are the
    // plain defaults.
    expected["mouth_images"] = json::parse(R"([{"path": "", "min": 0.003, "max": 0.02, "x": 40, "y": -60, "width": 80}])");
    EXPECT_EQ(collected, expected) << collected.dump(1);
    EXPECT_TRUE(vowel_calibration_targets.empty());
    EXPECT_EQ(tk::call({background_preview, "cget", "-background"}), "#00ff00");
}

// Covers unknown keys at two levels: beside the settings, and inside a mouth_images item, where
// "threshold" means nothing. The text stored under first_run_completed must not reach settings
// either.
TEST_F(ApplyTest, OldKeysAndKeysBeyondTheSettingsAreIgnored) {
    const SettingsData before = settings;
    ASSERT_TRUE(apply_settings_data(
        json::parse(R"({"mouth_path": "/old.png", "vowel_x": 5, "vowel_width": 9, "extra": [1],
                        "first_run_completed": "yes", "mouth_images": [{"threshold": 0.5, "path": "/r.png"}]})"),
        false));
    ASSERT_EQ(mouth_rows.size(), 1u);
    EXPECT_EQ(mouth_rows[0]->path_var.get(), "/r.png");
    // The 0.5 under "threshold" leaves no trace: both bounds are those of an item that names none.
    EXPECT_DOUBLE_EQ(mouth_rows[0]->min_var.get(), 0.003);
    EXPECT_DOUBLE_EQ(mouth_rows[0]->max_var.get(), 0.02);
    // The stored vowel_x of 5 must not find its way into the transform of any key; closed stands
    // for them here.
    EXPECT_EQ(vowel_transform_vars[index_of(VowelKey::closed)].x.get(), 0);
    EXPECT_EQ(settings, before);
}

// One stored mouth_images value and the rows the window must hold afterwards. For a refused value,
// expected lists the rows built before the failing item, so an empty list means that no row is
// left.
struct RowsCase {
    const char* name;
    const char* rows;  // the stored mouth_images
    // The value apply_settings_data must return. When it is false, the test also demands exactly
    // one error box and a log record.
    bool applied;
    // Each row's variables as text: path, min, max, x, y, width.
    std::vector<std::vector<std::string>> expected;
};

class ApplyRowsTest : public ApplyTest, public ::testing::WithParamInterface<RowsCase> {};

// Brings a number to six significant digits, so that one value compares equal however it is
// spelled: "0.0200" and "0.02" both become "0.02". Text that is not a number from end to end comes
// back untouched.
std::string number_text(const tk::Var& var) {
    // Bounds are compared as numbers when they read as one, else as text.
    const std::string text = var.text();
    // std::stod throws on text that starts with no number, such as "abc", and on a value out of
    // range; both end at the plain return below.
    try {
        std::size_t used = 0;
        const double d = std::stod(text, &used);
        // std::stod stops at the first character it cannot use. "12px" would give 12 with 2 of 4
        // characters used, and must stay text.
        if (used == text.size()) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%.6g", d);
            return buffer;
        }
    } catch (...) {
    }
    return text;
}

TEST_P(ApplyRowsTest, RebuildsTheRowsFromTheStoredItems) {
    const RowsCase& c = GetParam();
    settings["mouth_x"] = 40;  // where a null placement comes from
    json data = json::object();
    data["mouth_images"] = json::parse(c.rows);
    EXPECT_EQ(apply_settings_data(data, false), c.applied);

    // Only the bounds go through number_text. The placement is compared as exact text, so a stored
    // width of 12.7 has to read "12" and not "12.0".
    std::vector<std::vector<std::string>> rows;
    for (const auto& r : mouth_rows)
        rows.push_back({r->path_var.get(), number_text(r->min_var), number_text(r->max_var), r->x_var.text(),
                        r->y_var.text(), r->width_var.text()});
    EXPECT_EQ(rows, c.expected);
    // Row labels count from 1, without gaps, even when a later item was refused.
    for (std::size_t i = 0; i < mouth_rows.size(); ++i)
        EXPECT_EQ(tk::call({mouth_rows[i]->label, "cget", "-text"}), std::to_string(i + 1));
    // The preview and the choosers have the rows there are, a failure part-way too.
    {
        std::lock_guard lock(state_lock);
        EXPECT_EQ(shared.mouth_images.size(), mouth_rows.size());
    }
    // Counted as a Tcl list because each name contains a space: "{口画像 1} {口画像 2}" has two items,
    // not four.
    EXPECT_EQ(tk::split_list(tk::call({adjust_mouth_combo, "cget", "-values"})).size(), mouth_rows.size());
    if (c.applied) {
        EXPECT_EQ(boxes.size(), 0u);
    } else {
        EXPECT_EQ(boxes.size(), 1u);
        // at(0) throws when no box was shown, where an index would read past the end; the EXPECT
        // above does not stop the test.
        EXPECT_EQ(boxes.at(0).title, "設定を読み込めません");
        EXPECT_NE(new_log().find("ERROR | 設定適用失敗"), std::string::npos);
    }
}

// Absent and null differ. An absent bound gives 0.003 or 0.02, while a null min after two rows
// gives 0.023 and a null max lies 0.01 above it. With a null min and an absent max the row keeps
// 0.023 over 0.02, so the bounds are not put in order. An absent x gives 0, but a null one takes
// the 40 from settings, as does the blank row of an empty list. Whole-number text may carry spaces
// and a number is cut, 12.7 to 12, yet the text "12.5" is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyRowsTest,
    ::testing::Values(
        RowsCase{"NoBounds", R"([{"path": "/a.png"}])", true, {{"/a.png", "0.003", "0.02", "0", "-100", "80"}}},
        RowsCase{"NullBoundsCountTheRowsBefore",
                 R"([{}, {}, {"min": null, "max": null}])",
                 true,
                 {{"", "0.003", "0.02", "0", "-100", "80"},
                  {"", "0.003", "0.02", "0", "-100", "80"},
                  {"", "0.023", "0.033", "0", "-100", "80"}}},
        RowsCase{"NullMinAbsentMax",
                 R"([{}, {}, {"min": null}])",
                 true,
                 {{"", "0.003", "0.02", "0", "-100", "80"},
                  {"", "0.003", "0.02", "0", "-100", "80"},
                  {"", "0.023", "0.02", "0", "-100", "80"}}},
        RowsCase{"WholeNumberTextAndCutNumber",
                 R"([{"x": "12", "y": " -7 ", "width": 12.7}])",
                 true,
                 {{"", "0.003", "0.02", "12", "-7", "12"}}},
        RowsCase{"NullPlacementFromTheSettings", R"([{"x": null, "path": null}])", true,
                 {{"", "0.003", "0.02", "40", "-100", "80"}}},
        RowsCase{"TextBoundKeptAsItStands", R"([{"min": "abc", "max": "0.5"}])", true,
                 {{"", "abc", "0.5", "0", "-100", "80"}}},
        // No upper bound can follow from a lower bound that is no number.
        RowsCase{"TextMinWithNullMax", R"([{"path": "/1.png"}, {"min": "abc", "max": null}])", false,
                 {{"/1.png", "0.003", "0.02", "0", "-100", "80"}}},
        RowsCase{"DecimalTextPlacementFailsAfterTheRowsBefore",
                 R"([{"path": "/1.png"}, {"x": "12.5"}, {"path": "/3.png"}])",
                 false,
                 {{"/1.png", "0.003", "0.02", "0", "-100", "80"}}},
        RowsCase{"FirstItemFailingLeavesNoRow", R"([{"width": [80]}])", false, {}},
        RowsCase{"ItemNotAMap", R"([{"path": "/1.png"}, "/2.png"])", false,
                 {{"/1.png", "0.003", "0.02", "0", "-100", "80"}}},
        RowsCase{"NullList", "null", false, {}},
        RowsCase{"EmptyListGivesTheBlankRow", "[]", true, {{"", "0.003", "0.02", "40", "-100", "80"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApplyTest, ATextBoundReachesTheSnapshotAsItsFallback) {
    ASSERT_TRUE(apply_settings_data(json::parse(R"({"mouth_images": [{"min": "abc", "max": 0.5}]})"), false));
    std::lock_guard lock(state_lock);
    ASSERT_EQ(shared.mouth_images.size(), 1u);
    EXPECT_EQ(shared.mouth_images[0].min, 0.0);
    EXPECT_EQ(shared.mouth_images[0].max, 0.5);
}

// The data holds two placements: the plain keys, 40 from the patch with -20 and 90 from STORED,
// and that of the first row. Selecting row one loads its placement into the editor, so 0, -90 and
// 70 must win.
TEST_F(ApplyTest, ThreeRowsSelectRowOneAndItsPlacementWinsOverTheStoredEditor) {
    ASSERT_TRUE(apply_settings_data(
        with(R"({"mouth_x": 40, "mouth_images": [{"x": 0, "y": -90, "width": 70}, {"x": 5}, {"x": 6}]})"), false));
    // Asserted because the checks below make sense only with three rows.
    ASSERT_EQ(mouth_rows.size(), 3u);
    for (const std::string& combo : {adjust_mouth_combo, calibration_target_combo})
        EXPECT_EQ(tk::call({combo, "cget", "-values"}), "{口画像 1} {口画像 2} {口画像 3}");
    EXPECT_EQ(adjust_mouth_var.get(), "口画像 1");
    EXPECT_EQ(calibration_target_var.get(), "口画像 1");
    EXPECT_EQ(mouth_x_var.get(), 0);
    EXPECT_EQ(mouth_y_var.get(), -90);
    EXPECT_EQ(mouth_width_var.get(), 70);
}

// One stored form of the calibration targets and the pairs that must survive it.
struct TargetsCase {
    const char* name;
    const char* stored;  // the value of vowel_calibration_targets, or "" for absent
    CalibrationTargets expected;
};

class ApplyTargetsTest : public ApplyTest, public ::testing::WithParamInterface<TargetsCase> {};

// A pair that cannot be used is dropped by itself: the apply still returns true in every case
// here, unlike a refused value in the vowel path or transform maps.
TEST_P(ApplyTargetsTest, KeepsExactlyTheValidPairs) {
    // A target left from before. No case expects e with 1 and 2, so this pair would show if
    // applying merged the stored targets into the old ones instead of replacing them.
    vowel_calibration_targets = {{VowelKey::e, {1.0, 2.0}}};
    json data = json::object();
    // An empty text leaves the key out, while the text "null" stores a JSON null. Both must clear
    // the old targets.
    if (*GetParam().stored) data["vowel_calibration_targets"] = json::parse(GetParam().stored);
    EXPECT_TRUE(apply_settings_data(data, false));
    EXPECT_EQ(vowel_calibration_targets, GetParam().expected);
}

// In MixedForms, o keeps the first two of its three numbers and the text "300" counts as 300,
// while u with one number and e with a text are dropped, as is closed although its pair is well
// formed. In UnconvertibleItem, "x" and null each cost their vowel the whole pair, but true counts
// as 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyTargetsTest,
    ::testing::Values(
        TargetsCase{"MixedForms",
                    R"({"o": [500, 900, 1], "a": [800, 1200], "i": ["300", 2300], "u": [350], "e": "x",
                        "closed": [1, 2]})",
                    {{VowelKey::a, {800.0, 1200.0}}, {VowelKey::i, {300.0, 2300.0}}, {VowelKey::o, {500.0, 900.0}}}},
        TargetsCase{"UnconvertibleItem", R"({"a": ["x", 1200], "u": [null, 1], "e": [true, 1]})",
                    {{VowelKey::e, {1.0, 1.0}}}},
        TargetsCase{"AList", R"([[800, 1200]])", {}}, TargetsCase{"Null", "null", {}},
        TargetsCase{"Absent", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// One value that must be refused, set into data that is otherwise accepted, so that the failure
// can come only from the patch.
struct FailureCase {
    const char* name;
    const char* patch;  // laid over STORED
};

class ApplyFailureTest : public ApplyTest, public ::testing::WithParamInterface<FailureCase> {};

// A refused value ends the apply with its box and log record; the final
// refresh (status text, snapshot, reload) is missing.
TEST_P(ApplyFailureTest, EndsWithTheErrorBox) {
    reload_event.clear();
    // A marker text: finding it unchanged after the apply shows that the final refresh did not
    // run.
    adjust_status_var.set("before");
    // Passes true to ask for the information box as well. Exactly one box, of kind error, then
    // shows that a failed apply does not also report success.
    EXPECT_FALSE(apply_settings_data(with(GetParam().patch), true));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, "error");
    EXPECT_EQ(boxes[0].title, "設定を読み込めません");
    EXPECT_FALSE(boxes[0].message.empty());
    EXPECT_EQ(adjust_status_var.get(), "before");
    EXPECT_NE(new_log().find("ERROR | 設定適用失敗"), std::string::npos);
}

// Each case breaks one conversion. The text "12.5" is refused for an integer although the number
// 12.7 would be cut, and a null is refused for blink_x although it has a meaning inside a mouth
// row. TransformMember places the bad value at the deepest level of a map. A colour needs three
// components, and 256 is one more than the highest accepted.
INSTANTIATE_TEST_SUITE_P(Cases, ApplyFailureTest,
                         ::testing::Values(FailureCase{"DecimalTextInteger", R"({"mouth_x": "12.5"})"},
                                           FailureCase{"NullInteger", R"({"blink_x": null})"},
                                           FailureCase{"TextDouble", R"({"blink_min_interval": "abc"})"},
                                           FailureCase{"ListDouble", R"({"vowel_sensitivity": [1]})"},
                                           FailureCase{"PathMapAList", R"({"vowel_paths": ["a"]})"},
                                           FailureCase{"TransformNotAMap", R"({"full_vowel_transforms": {"a": 5}})"},
                                           FailureCase{"TransformMapNull", R"({"vowel_transforms": null})"},
                                           FailureCase{"TransformMember", R"({"vowel_transforms": {"o": {"y": "up"}}})"},
                                           FailureCase{"ShortColour", R"({"background_color": [0, 255]})"},
                                           FailureCase{"ColourText", R"({"background_color": "#ffffff"})"},
                                           FailureCase{"ColourOutOfRange", R"({"background_color": [256, 0, 0]})"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApplyTest, DataThatIsNotAMapChangesNothing) {
    character_path_var.set("/kept.png");
    // The frame's widget name identifies the row itself. Comparing it afterwards tells a row left
    // alone from one that was destroyed and rebuilt with equal contents.
    const std::string row_frame = mouth_rows.at(0)->frame;
    // The data is the JSON list [1], which must be refused before the first variable is written or
    // a row is removed.
    EXPECT_FALSE(apply_settings_data(json::array({1}), false));
    EXPECT_EQ(character_path_var.get(), "/kept.png");
    ASSERT_EQ(mouth_rows.size(), 1u);
    EXPECT_EQ(mouth_rows[0]->frame, row_frame);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(ApplyTest, AShortColourFailsAtItsStepWithTheStepsBeforeItApplied) {
    // Adjust mode and the manual test are switched on first, so that seeing them off afterwards
    // proves that the apply reset them before it failed.
    adjust_mode_var.set(true);
    adjust_mode = true;
    manual_test_mode_var.set("a");
    EXPECT_FALSE(apply_settings_data(with(R"({"background_color": [0, 255], "background_name": "黒"})"), false));
    EXPECT_FALSE(adjust_mode_var.get());
    EXPECT_FALSE(adjust_mode);
    EXPECT_EQ(manual_test_mode_var.get(), "off");
    EXPECT_EQ(vowel_adjust_key_var.get(), "i");  // step 6
    // The name is written after the colour, so the stored "黒" never arrives, and both the name and
    // the colour stay at green.
    EXPECT_EQ(background_name_var.get(), "グリーン");
    EXPECT_EQ(current_background_color, (RgbColor{0, 255, 0}));
}

// The step at which applying writes each plain key, written out here so
// that a row moved to another step in the table is caught.
const std::map<std::string, ApplyStep> STEP_OF_KEY = {
    {"character_path", ApplyStep::first},
    {"mouth_x", ApplyStep::first},
    {"mouth_y", ApplyStep::first},
    {"mouth_width", ApplyStep::first},
    {"mouth_render_mode", ApplyStep::first},
    {"blink_path", ApplyStep::after_mouth_rows},
    {"blink_x", ApplyStep::after_mouth_rows},
    {"blink_y", ApplyStep::after_mouth_rows},
    {"blink_width", ApplyStep::after_mouth_rows},
    {"blink_min_interval", ApplyStep::after_mouth_rows},
    {"blink_max_interval", ApplyStep::after_mouth_rows},
    {"blink_test_display", ApplyStep::after_mouth_rows},
    {"blink_render_mode", ApplyStep::after_mouth_rows},
    {"vowel_mode_enabled", ApplyStep::after_mouth_rows},
    {"vowel_render_mode", ApplyStep::after_mouth_rows},
    {"vowel_silence_threshold", ApplyStep::after_mouth_rows},
    {"vowel_sensitivity", ApplyStep::after_mouth_rows},
    {"full_vowel_adjust_mode", ApplyStep::after_vowel_maps},
    {"full_vowel_adjust_key", ApplyStep::after_vowel_maps},
    {"full_blink_vowel_adjust_mode", ApplyStep::after_vowel_maps},
    {"full_blink_vowel_adjust_key", ApplyStep::after_vowel_maps},
    {"vowel_adjust_mode", ApplyStep::after_vowel_maps},
    {"vowel_adjust_key", ApplyStep::after_vowel_maps},
    {"background_name", ApplyStep::after_background_colour},
    {"obs_mode", ApplyStep::after_background_colour},
};

// One point at which the apply is made to stop, given by the last step that completes and a value
// that the following work refuses.
struct StepCase {
    const char* name;
    // Compared with <= in the test, so the enumerators of ApplyStep must rise in the order in
    // which the steps run.
    ApplyStep last_applied;
    const char* refused;  // laid over STORED: refused right after that step
};

class ApplyStepTest : public ApplyTest, public ::testing::WithParamInterface<StepCase> {};

// Every plain key and the rows away from their defaults, then a value refused
// right after one step: exactly the keys of that step and the ones before it
// are taken.
TEST_P(ApplyStepTest, ARefusalRightAfterAStepLeavesExactlyTheEarlierKeysApplied) {
    // STORED keeps this one flag at its default, false, which would trip the check below that each
    // stored value differs from its default.
    json data = with(R"({"full_blink_vowel_adjust_mode": true})");
    const json refused = json::parse(GetParam().refused);
    for (const auto& [key, value] : refused.items()) data[key] = value;
    EXPECT_FALSE(apply_settings_data(data, false));

    std::size_t keys = 0;
    // The callback is generic because the settings have variables of several types; Value is
    // whatever the variable's own get() returns, and the stored value and the default are both
    // brought to it.
    for_each_plain_setting([&](const SettingRow& row, const auto& setting) {
        ++keys;
        using Value = decltype(setting.var->get());
        const Value stored = data.at(row.key).template get<Value>();
        const Value fallback = Value(setting.fallback);
        // A value equal to its default would look the same whether it was applied or not. A failed
        // ASSERT here leaves the lambda, not the test.
        ASSERT_NE(stored, fallback) << row.key << " must differ from its default here";
        // Checked before the lookup so that a new setting without a step fails with its name
        // instead of an exception from at().
        ASSERT_EQ(STEP_OF_KEY.count(row.key), 1u) << row.key << " needs its step written out above";
        // character_path belongs to the first step and must be taken in all three cases. obs_mode
        // comes after the colour, so it must keep its default in all three.
        const bool applied = STEP_OF_KEY.at(row.key) <= GetParam().last_applied;
        EXPECT_EQ(setting.var->get(), applied ? stored : fallback) << row.key;
    });
    // Catches the opposite gap: a key listed in STEP_OF_KEY that the table no longer has would
    // never be visited by the loop.
    EXPECT_EQ(keys, STEP_OF_KEY.size());

    // The rows have a step of their own, after the first and before the vowel maps.
    const bool rows_applied = ApplyStep::mouth_rows <= GetParam().last_applied;
    // In the First case mouth_images is the number 5, which no collected list can equal, so the
    // comparison is false as required. In the other two, both rows of STORED must come back whole.
    EXPECT_EQ(collect_current_settings_data().at("mouth_images") == data.at("mouth_images"), rows_applied);
}

// Each refused value sits directly behind its step: a number where the rows belong, a list in the
// first of the vowel maps, and a colour with two components. A new step between two of these needs
// a case of its own.
INSTANTIATE_TEST_SUITE_P(
    Steps, ApplyStepTest,
    ::testing::Values(StepCase{"First", ApplyStep::first, R"({"mouth_images": 5})"},
                      StepCase{"AfterMouthRows", ApplyStep::after_mouth_rows, R"({"vowel_paths": ["a"]})"},
                      StepCase{"AfterVowelMaps", ApplyStep::after_vowel_maps, R"({"background_color": [0, 255]})"}),
    [](const auto& info) { return std::string(info.param.name); });

// The vowel maps in the order applying has always written them.
const char* const MAP_ORDER[] = {"vowel_paths",      "vowel_transforms",       "full_vowel_paths",
                                 "full_vowel_transforms", "full_blink_vowel_paths", "full_blink_vowel_transforms"};

// The parameter is an index into MAP_ORDER and names the map to be refused.
class VowelMapOrderTest : public ApplyTest, public ::testing::WithParamInterface<std::size_t> {};

// Every map away from its default and one refused: the maps before it are
// taken, it and the ones after keep their defaults.
TEST_P(VowelMapOrderTest, ARefusedMapLeavesExactlyTheMapsBeforeItApplied) {
    json data = with("{}");
    // A number is no map, so the apply stops at this key while the other five still hold the
    // usable values of STORED.
    data[MAP_ORDER[GetParam()]] = 5;
    EXPECT_FALSE(apply_settings_data(data, false));

    const json collected = collect_current_settings_data();
    for (std::size_t i = 0; i < std::size(MAP_ORDER); ++i) {
        const char* key = MAP_ORDER[i];
        // Guards the comparison below: a map stored with its default contents could not show
        // whether it had been applied.
        ASSERT_NE(json::parse(STORED).at(key), default_settings().at(key)) << key << " must differ from its default";
        // With parameter 2, full_vowel_paths is refused: vowel_paths and vowel_transforms must
        // match the data, and the four maps from index 2 on must match the defaults.
        EXPECT_EQ(collected.at(key), i < GetParam() ? data.at(key) : default_settings().at(key)) << key;
    }
}

// Range leaves out its end, so the parameters run from 0 to 5, and each test is named after the
// key it breaks.
INSTANTIATE_TEST_SUITE_P(Maps, VowelMapOrderTest, ::testing::Range(std::size_t{0}, std::size(MAP_ORDER)),
                         [](const auto& info) { return std::string(MAP_ORDER[info.param]); });

TEST_F(ApplyTest, AColourOutsideTheRangeNeverReachesTheSnapshot) {
    EXPECT_FALSE(apply_settings_data(with(R"({"background_color": [0, 300, 0]})"), false));
    EXPECT_EQ(current_background_color, (RgbColor{0, 255, 0}));
    EXPECT_EQ(tk::call({background_preview, "cget", "-background"}), "#00ff00");
    // The failed apply ends without its own refresh, so the snapshot could look right merely by
    // being old. Syncing by hand shows that the window's state holds no bad colour either.
    sync_shared_settings();
    std::lock_guard lock(state_lock);
    EXPECT_EQ(shared.background_color, (RgbColor{0, 255, 0}));
}

// One value laid over STORED and the text its variable must show afterwards.
struct ScalarCase {
    const char* name;
    const char* patch;
    // Only the address is taken when the cases are built; the test reads the variable after the
    // apply.
    const tk::Var* var;
    const char* text;  // the variable's text afterwards
};

class ApplyScalarTest : public ApplyTest, public ::testing::WithParamInterface<ScalarCase> {};

// Comparing text shows the type as well as the value: true stored for a decimal setting must read
// "1.0", and false stored for an integer one "0".
TEST_P(ApplyScalarTest, ConvertsAsStoredValuesAre) {
    EXPECT_TRUE(apply_settings_data(with(GetParam().patch), false));
    EXPECT_EQ(GetParam().var->text(), GetParam().text);
}

// For a switch, a text that is not empty counts as true, even "false", while 0.0, an empty list
// and null count as false. Decimal text may carry spaces or an exponent, and -3.7 is cut to -3,
// not rounded to -4. Unknown modes and keys are kept as they are, and a width of 3 is not raised
// to a minimum. A transform without a width gets the default, 400 for the full images. The last
// path must arrive letter for letter, with no Tcl substitution of its $ or brackets.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyScalarTest,
    ::testing::Values(ScalarCase{"FalseTextIsTrue", R"({"vowel_mode_enabled": "false"})", &vowel_mode_enabled_var, "1"},
                      ScalarCase{"ZeroIsFalse", R"({"obs_mode": 0.0})", &obs_mode_var, "0"},
                      ScalarCase{"EmptyListIsFalse", R"({"blink_test_display": []})", &blink_test_display_var, "0"},
                      ScalarCase{"NullIsFalse", R"({"vowel_adjust_mode": null})", &vowel_adjust_mode_var, "0"},
                      ScalarCase{"DecimalText", R"({"blink_min_interval": " 2.5 "})", &blink_min_interval_var, "2.5"},
                      ScalarCase{"ExponentText", R"({"vowel_silence_threshold": "5e-3"})",
                                 &vowel_silence_threshold_var, "0.005"},
                      ScalarCase{"TrueAsOne", R"({"vowel_sensitivity": true})", &vowel_sensitivity_var, "1.0"},
                      ScalarCase{"IntegerFromBoolean", R"({"blink_width": false})", &blink_width_var, "0"},
                      ScalarCase{"IntegerCutTowardZero", R"({"blink_y": -3.7})", &blink_y_var, "-3"},
                      ScalarCase{"TextIsNotChecked", R"({"vowel_render_mode": "sideways"})", &vowel_render_mode_var,
                                 "sideways"},
                      ScalarCase{"UnknownAdjustKeyKept", R"({"vowel_adjust_key": "zzz"})", &vowel_adjust_key_var,
                                 "zzz"},
                      ScalarCase{"TranformWidthNotClamped", R"({"vowel_transforms": {"o": {"width": 3}}})",
                                 &vowel_transform_vars[index_of(VowelKey::o)].width, "3"},
                      ScalarCase{"AbsentTransformMemberFallsBack", R"({"full_vowel_transforms": {"o": {"x": 2}}})",
                                 &full_vowel_transform_vars[index_of(VowelKey::o)].width, "400"},
                      ScalarCase{"PathNameWithTclSyntax", R"({"vowel_paths": {"a": "$HOME/[exec touch x]{.png"}})",
                                 &vowel_path_vars[index_of(VowelKey::a)], "$HOME/[exec touch x]{.png"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApplyTest, AnUnknownAdjustKeyLeavesItsEditorAsItWas) {
    ASSERT_TRUE(apply_settings_data(json::parse(STORED), false));
    ASSERT_EQ(vowel_edit_x_var.get(), 9);
    // The empty vowel_transforms takes away the stored 9 and -90 of i. An editor that still shows
    // 9 and 90 was therefore not refilled, since "zzz" names no transform to show.
    ASSERT_TRUE(apply_settings_data(with(R"({"vowel_adjust_key": "zzz", "vowel_transforms": {}})"), false));
    EXPECT_EQ(vowel_edit_x_var.get(), 9);
    EXPECT_EQ(vowel_edit_y_var.get(), 90);
}

// One stored mic_device and whether it must lead to an attempt to start the microphone.
struct MicCase {
    const char* name;
    const char* stored;  // "" for absent
    bool started;
};

class ApplyMicTest : public ApplyTest, public ::testing::WithParamInterface<MicCase> {};

// No PortAudio runs here, so a start shows its own failure and the apply
// goes on.
TEST_P(ApplyMicTest, StartsOnlyAListedDevice) {
    // The stored number is matched with the device index on the right, not with the position in
    // the list: 2 is the second entry here.
    device_map = {{"0: Built-in", 0}, {"2: USB マイク", 2}};
    // A choice other than device 2, so that a change of selection can be seen, and also that none
    // took place.
    mic_var.set("0: Built-in");
    json data = json::object();
    if (*GetParam().stored) data["mic_device"] = json::parse(GetParam().stored);
    // True in every case: a microphone that cannot start is reported by its own box and does not
    // count as a failed apply.
    EXPECT_TRUE(apply_settings_data(data, false));
    if (GetParam().started) {
        EXPECT_EQ(mic_var.get(), "2: USB マイク");
        // The expected message is copied from the box itself, so this fixes the number of boxes,
        // the kind and the title, but leaves the wording of the failure open.
        EXPECT_EQ(boxes, (std::vector<Box>{{"error", "マイクを使用できません", boxes.at(0).message}}));
        EXPECT_NE(new_log().find("マイク開始失敗"), std::string::npos);
    } else {
        EXPECT_EQ(mic_var.get(), "0: Built-in");
        EXPECT_TRUE(boxes.empty());
    }
}

// 2 and 2.0 both select the device, but the text "2" does not, although text is accepted for the
// integer settings. A number without a listed device, a null and an absent key leave the choice
// alone without a message.
INSTANTIATE_TEST_SUITE_P(Cases, ApplyMicTest,
                         ::testing::Values(MicCase{"Integer", "2", true}, MicCase{"WholeDouble", "2.0", true},
                                           MicCase{"NotListed", "7", false}, MicCase{"Text", R"("2")", false},
                                           MicCase{"Null", "null", false}, MicCase{"Absent", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A spin box emptied for typing holds up nothing and takes the stored value.
TEST_F(ApplyTest, AFieldBeingTypedIsAppliedOverLikeTheRest) {
    // set_obj puts an empty text into a variable that normally holds a number, which is the state
    // of a field cleared for typing.
    blink_min_interval_var.set_obj(tk::to_obj(""));
    reload_event.clear();
    EXPECT_TRUE(apply_settings_data(json::parse(STORED), false));
    // The message after << is evaluated only when the expectation fails, which is when a box
    // exists for front() to return.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(blink_min_interval_var.get(), 2.5);
    // The snapshot is checked as well as the variable: the refresh at the end must have read the
    // new value and not stopped at the emptied field.
    EXPECT_EQ(shared.blink_min_interval, 2.5);
    EXPECT_EQ(shared.character_path, "/pics/{a b}.png");
    EXPECT_EQ(shared.mouth_images.size(), 2u);
    EXPECT_TRUE(reload_event.is_set());
}

TEST_F(ApplyTest, TheInformationBoxOnlyWhenAsked) {
    // An empty object is enough for a success, and with true as the second argument it must show
    // this one box and no other.
    EXPECT_TRUE(apply_settings_data(json::object(), true));
    EXPECT_EQ(boxes, (std::vector<Box>{{"info", "読み込み完了", "設定を読み込みました。"}}));
}

}  // namespace
