// The mouth-row list: adding, deleting, the choosers and the row buttons,
// on the real mouth tab under Xvfb.
#include "app/tabs/mouth_rows.h"

#include <gtest/gtest.h>

#include "app/tabs/mouth_tab.h"
#include "app/tk_window_fixture.h"
#include "app/window.h"
#include "assets/picture_files.h"
#include "voice/capture.h"

namespace {

// Works the mouth-row list through its functions, its buttons and its variables, and reads the
// effects from the widgets, the shared snapshot and the reload event. SetUp builds the tab in a
// frame of its own and adds a plain combobox as the calibration chooser, since the row code keeps
// both choosers up to date. add_rows gives each row values derived from its number, so a test can
// tell which row survived or which one the scales show. Tests that check the reload event clear it
// first, because adding rows sets it.
class MouthRowsTest : public TkWindowTest {
protected:
    void SetUp() override {
        TkWindowTest::SetUp();
        // build_mouth_tab() takes no parent, so the global path must be set and its frame must
        // exist before the call.
        mouth_tab = ".mouth";
        tk::call({"frame", mouth_tab});
        tk::call({"pack", mouth_tab, "-fill", "both", "-expand", 1});
        build_mouth_tab();
        calibration_target_combo = ".calibration";
        // The combobox is tied to the target variable by name, so a write to the variable shows in
        // the widget and the other way round.
        tk::call({"ttk::combobox", calibration_target_combo, "-textvariable", calibration_target_var.name(),
                  "-state", "readonly"});
        // The loudness is a global that outlives a test, so each one starts from silence.
        volume = 0.0;
    }
    void TearDown() override {
        // Emptied while the window still exists, so that the global does not go on naming a widget
        // that has been destroyed.
        calibration_target_combo.clear();
        TkWindowTest::TearDown();
    }
    // Rows with placements 10, 20, 30... so that each can be told apart.
    void add_rows(int n) {
        // Row 2, for example, gets the band 0.2 to 0.25, x 20, y 200 and width 22. Numbering
        // starts at 1 on each call, so a second call repeats the values of the first.
        for (int i = 1; i <= n; ++i) add_mouth_row("row" + std::to_string(i) + ".png", 0.1 * i, 0.1 * i + 0.05, 10 * i, 100 * i, 20 + i);
    }
    std::vector<std::string> numbers() {
        std::vector<std::string> out;
        for (const auto& row : mouth_rows) out.push_back(tk::call({row->label, "cget", "-text"}));
        return out;
    }
    std::vector<std::string> values(const std::string& combo) {
        return tk::split_list(tk::call({combo, "cget", "-values"}));
    }
    std::vector<long long> scales() { return {mouth_x_var.get(), mouth_y_var.get(), mouth_width_var.get()}; }
    // The two "now" buttons sit in the row's lower line and the others in its upper one, so the
    // name's ending decides the path. "invoke" runs the button's command as a click would.
    void press(const MouthRow& row, const std::string& button) {
        tk::call({row.frame + (button.ends_with("now") ? ".lower." : ".upper.") + button, "invoke"});
    }
};

TEST_F(MouthRowsTest, SecondRowTakesTheDerivedBandAndTheSettingsPlacement) {
    settings["mouth_x"] = 7;
    settings["mouth_y"] = -50;
    // A stored fraction is cut and not rounded: the new row's width is 90.
    settings["mouth_width"] = 90.9;
    add_mouth_row();
    mouth_x_var.set(111);  // the scales are not where new rows come from
    reload_event.clear();
    add_mouth_row();
    ASSERT_EQ(mouth_rows.size(), 2u);
    const MouthRow& row = *mouth_rows[1];
    EXPECT_EQ(numbers(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(row.path_var.get(), "");
    // The second band starts where the first one ends. In doubles 0.01 + 0.003 is
    // 0.013000000000000001, and comparing the text shows that the value is stored unrounded.
    EXPECT_EQ(row.min_var.text(), "0.013000000000000001");
    EXPECT_EQ(row.max_var.text(), "0.023");
    EXPECT_EQ(row.x_var.get(), 7);
    EXPECT_EQ(row.y_var.get(), -50);
    EXPECT_EQ(row.width_var.get(), 90);
    EXPECT_EQ(mouth_x_var.get(), 111) << "the scales are reloaded for a first row only";
    EXPECT_EQ(values(adjust_mouth_combo), (std::vector<std::string>{"口画像 1", "口画像 2"}));
    EXPECT_EQ(values(calibration_target_combo), (std::vector<std::string>{"口画像 1", "口画像 2"}));
    EXPECT_TRUE(reload_event.is_set());
    ASSERT_EQ(shared.mouth_images.size(), 2u);
    EXPECT_EQ(shared.mouth_images[1].min, 0.01 + 0.003);
}

TEST_F(MouthRowsTest, FirstRowOnAnEmptyListLoadsTheScales) {
    settings["mouth_x"] = 5;
    // A value unlike the stored 5, so that the check on the scales proves they were loaded and did
    // not merely keep their old state.
    mouth_x_var.set(-1);
    add_mouth_row();
    ASSERT_EQ(mouth_rows.size(), 1u);
    EXPECT_EQ(mouth_rows[0]->min_var.text(), "0.003");
    EXPECT_EQ(mouth_rows[0]->max_var.text(), "0.013000000000000001");
    EXPECT_EQ(scales(), (std::vector<long long>{5, -100, 80}));
    EXPECT_EQ(adjust_mouth_var.get(), "口画像 1");
    EXPECT_EQ(calibration_target_var.get(), "口画像 1");
    EXPECT_EQ(adjust_mouth_index.load(), 0);
}

// Start-up warns of such a stored width and puts the default on the scale;
// the button's new row takes that same default and the rest as stored.
TEST_F(MouthRowsTest, AStoredPlacementThatIsNoIntegerGivesTheDefault) {
    settings["mouth_x"] = 7;
    settings["mouth_width"] = "wide";
    // Goes through the button and not through add_mouth_row(), so the button's own command is
    // covered as well.
    tk::call({mouth_tab + ".list_group.add", "invoke"});
    ASSERT_EQ(mouth_rows.size(), 1u);
    EXPECT_EQ(mouth_rows[0]->x_var.get(), 7);
    EXPECT_EQ(mouth_rows[0]->width_var.get(), 80);
    EXPECT_EQ(shared.mouth_images.size(), 1u);
    EXPECT_TRUE(reload_event.is_set());
}

TEST_F(MouthRowsTest, AddingLeavesTheChosenRow) {
    add_rows(3);
    adjust_mouth_var.set("口画像 2");
    // The chooser's text and the index are two separate records of the choice, one counted from 1
    // and one from 0, and the test sets both to agree.
    adjust_mouth_index = 1;
    add_mouth_row();
    EXPECT_EQ(adjust_mouth_var.get(), "口画像 2");
    EXPECT_EQ(adjust_mouth_index.load(), 1);
}

// The fields for rows and choices count from 1, but index_after counts from 0 like
// adjust_mouth_index.
struct DeleteCase {
    int rows;
    int deleted;      // 1-based
    int adjust;       // chosen row, 1-based
    int calibration;  // calibration target, 1-based
    const char* adjust_after;
    int index_after;
    const char* calibration_after;
    int scales_row_after;  // original number of the row the scales show
};

class DeleteRowTest : public MouthRowsTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteRowTest, KeepsNumbersChoosersAndScalesInStep) {
    const DeleteCase& c = GetParam();
    add_rows(c.rows);
    adjust_mouth_var.set(mouth_row_name(c.adjust));
    adjust_mouth_index = c.adjust - 1;
    calibration_target_var.set(mouth_row_name(c.calibration));
    // Both names are copied as strings because the row object is gone after the delete, and a
    // reference into it would dangle.
    const std::string frame = mouth_rows[c.deleted - 1]->frame;
    const std::string path_name = mouth_rows[c.deleted - 1]->path_var.name();
    reload_event.clear();

    tk::call({frame + ".upper.delete", "invoke"});

    ASSERT_EQ(mouth_rows.size(), std::size_t(c.rows - 1));
    std::vector<std::string> expected_numbers;
    // The remaining rows are renumbered without a gap, whichever one was deleted.
    for (int i = 1; i < c.rows; ++i) expected_numbers.push_back(std::to_string(i));
    EXPECT_EQ(numbers(), expected_numbers);
    EXPECT_EQ(values(adjust_mouth_combo).size(), std::size_t(c.rows - 1));
    EXPECT_EQ(adjust_mouth_var.get(), c.adjust_after);
    EXPECT_EQ(adjust_mouth_index.load(), c.index_after);
    EXPECT_EQ(calibration_target_var.get(), c.calibration_after);
    // The placement identifies the original row. When row 1 of 3 goes while row 2 is chosen, the
    // choice stays at the second place, now held by the original row 3, and the scales read 30,
    // 300 and 23.
    const long long n = c.scales_row_after;
    EXPECT_EQ(scales(), (std::vector<long long>{10 * n, 100 * n, 20 + n}));
    EXPECT_EQ(tk::call({"winfo", "exists", frame}), "0");
    // Destroying the frame does not remove the Tcl variables tied to its widgets, so the row has
    // to drop them itself.
    EXPECT_FALSE(var_exists(path_name));
    EXPECT_TRUE(reload_event.is_set());
    EXPECT_EQ(shared.mouth_images.size(), std::size_t(c.rows - 1));
    EXPECT_EQ(adjust_status_var.get(), "OFF：通常の口パク表示です");
}

// Both choosers go by position: a place that still exists is kept, and one past the new end falls
// back to the first row. In the case 3, 2, 3, 1 the chosen index 2 is out of range for two rows
// and becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Positions, DeleteRowTest,
    ::testing::Values(
        // The chosen last row goes: the choice moves to the first row.
        DeleteCase{3, 3, 3, 1, "口画像 1", 0, "口画像 1", 1},
        // A row above the chosen one goes: the position stays.
        DeleteCase{3, 1, 2, 2, "口画像 2", 1, "口画像 2", 3},
        DeleteCase{3, 1, 3, 2, "口画像 1", 0, "口画像 2", 2},
        DeleteCase{3, 2, 1, 3, "口画像 1", 0, "口画像 1", 1},
        DeleteCase{3, 2, 3, 1, "口画像 1", 0, "口画像 1", 1},
        DeleteCase{3, 3, 2, 3, "口画像 2", 1, "口画像 1", 2},
        DeleteCase{2, 1, 1, 1, "口画像 1", 0, "口画像 1", 2}));

// The replacement row has the start-up band of 0.003 to 0.02 and not the narrower one that adding
// to an empty list gives. Its placement comes from the settings, here with y at -40.
TEST_F(MouthRowsTest, DeletingTheOnlyRowLeavesOneBlankRow) {
    settings["mouth_y"] = -40;
    add_rows(1);
    const std::string frame = mouth_rows[0]->frame;
    delete_row(frame);
    ASSERT_EQ(mouth_rows.size(), 1u);
    const MouthRow& row = *mouth_rows[0];
    // A fresh frame name keeps commands that still carry the old name from reaching the new row.
    EXPECT_NE(row.frame, frame);
    EXPECT_EQ(numbers(), (std::vector<std::string>{"1"}));
    EXPECT_EQ(row.path_var.get(), "");
    EXPECT_EQ(row.min_var.get(), 0.003);
    EXPECT_EQ(row.max_var.get(), 0.02);
    EXPECT_EQ((std::vector<long long>{row.x_var.get(), row.y_var.get(), row.width_var.get()}),
              (std::vector<long long>{0, -40, 80}));
}

// A command left behind by a row that has gone finds no row and does no harm.
TEST_F(MouthRowsTest, StaleRowCommandsTouchNothing) {
    add_rows(2);
    const std::string gone = mouth_rows[0]->frame;
    delete_row(gone);
    volume = 0.5;
    // Calls the Tcl command directly with the old frame path, since the button that would normally
    // send it no longer exists.
    tk::call({"::tv_mouth_row", "min_now", gone});
    tk::call({"::tv_mouth_row", "choose", gone});
    // The survivor is the original row 2 with its min of 0.2; had the stale command hit it, the
    // value would be 0.5.
    EXPECT_EQ(mouth_rows[0]->min_var.get(), 0.2);
    // Deleting a row that is no longer listed still runs the upkeep.
    delete_row(gone);
    EXPECT_EQ(mouth_rows.size(), 1u);
    EXPECT_EQ(numbers(), (std::vector<std::string>{"1"}));
}

// Five decimals are kept, and near-ties go by the exact binary value. The double nearest to
// 0.123455 lies just below the half, so it gives 0.12345, while the one for 0.000005 lies just
// above and gives 0.00001.
TEST_F(MouthRowsTest, CurrentLoudnessBecomesABoundRoundedLikePrintf) {
    add_rows(1);
    const MouthRow& row = *mouth_rows[0];
    struct Case {
        double loudness;
        const char* button;
        double expected;
    };
    for (const Case& c : {Case{0.0123456, "max_now", 0.01235}, Case{0.123455, "min_now", 0.12345},
                          Case{0.000005, "min_now", 0.00001}, Case{0.0, "max_now", 0.0},
                          Case{1.0, "max_now", 1.0}}) {
        SCOPED_TRACE(c.loudness);
        volume = c.loudness;
        reload_event.clear();
        press(row, c.button);
        const tk::DoubleVar& bound = std::string(c.button) == "min_now" ? row.min_var : row.max_var;
        EXPECT_EQ(bound.get(), c.expected);
        EXPECT_EQ(std::string(c.button) == "min_now" ? shared.mouth_images[0].min : shared.mouth_images[0].max,
                  c.expected);
        // A new bound changes which row is shown and not its picture, so nothing needs loading
        // again.
        EXPECT_FALSE(reload_event.is_set());
    }
}

TEST_F(MouthRowsTest, EditsReachTheSnapshotAndOnlyPathsReload) {
    add_rows(1);
    const MouthRow& row = *mouth_rows[0];
    reload_event.clear();
    // A bound typed one character at a time, and a band upside down.
    for (const char* text : {"0", "0.", "0.5"}) {
        // Sets the raw text, including the unfinished "0.", as an entry field does on each
        // keystroke.
        row.min_var.set_obj(Tcl_NewStringObj(text, -1));
        EXPECT_FALSE(reload_event.is_set());
    }
    EXPECT_EQ(shared.mouth_images[0].min, 0.5);
    // The max now lies below the min of 0.5. It is passed on as typed, neither swapped nor
    // clamped.
    row.max_var.set(0.1);
    EXPECT_EQ(shared.mouth_images[0].max, 0.1);
    EXPECT_FALSE(reload_event.is_set());
    row.path_var.set("typed.png");
    EXPECT_EQ(shared.mouth_images[0].path, "typed.png");
    EXPECT_TRUE(reload_event.is_set());
}

TEST_F(MouthRowsTest, PickerFollowsTheDrawMode) {
    TempFolder folder;
    // The space, braces and dollar sign all have a meaning in Tcl, so the path arrives intact only
    // if it is never evaluated or split as a list.
    dialog_answer = folder.file("whole {picture} $x.jpg");
    write_picture(dialog_answer, PictureKind::jpeg);
    add_rows(2);
    const MouthRow& row = *mouth_rows[1];
    // A known text, so that the refused picture can be shown to leave the status alone.
    status_var.set("準備完了");

    mouth_render_mode_var.set("parts");
    press(row, "choose");
    // The file chooser comes first and the error box second. The JPEG is refused in parts mode,
    // and the row keeps its old path.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].option("-title"), "口画像を選択");
    EXPECT_EQ(requests[1].option("-title"), "口画像エラー");
    EXPECT_EQ(requests[1].option("-message"), "口画像にはPNG画像を使用してください。");
    EXPECT_EQ(row.path_var.get(), "row2.png");
    EXPECT_EQ(status_var.get(), "準備完了");

    // Emptied so that the next count covers this press alone; in full mode the same JPEG raises no
    // error box.
    requests.clear();
    mouth_render_mode_var.set("full");
    reload_event.clear();
    press(row, "choose");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].option("-title"), "完成画像を選択");
    EXPECT_EQ(row.path_var.get(), dialog_answer);
    EXPECT_EQ(shared.mouth_images[1].path, dialog_answer);
    EXPECT_TRUE(reload_event.is_set());
    EXPECT_EQ(status_var.get(), "画像を読み込みました");
}

// With no rows there is no first entry to fall back to, so the value lists are emptied while the
// chosen text stays as it was.
TEST_F(MouthRowsTest, EmptyListGivesEmptyChoosersAndKeepsTheirTexts) {
    add_rows(2);
    clear_mouth_rows();
    adjust_mouth_var.set("口画像 2");
    update_mouth_comboboxes();
    EXPECT_TRUE(values(adjust_mouth_combo).empty());
    EXPECT_TRUE(values(calibration_target_combo).empty());
    EXPECT_EQ(adjust_mouth_var.get(), "口画像 2");
}

TEST_F(MouthRowsTest, ClearingDropsEveryRowsFrameAndVariables) {
    add_rows(2);
    // The names are gathered before the clearing, since the rows that hold them are destroyed by
    // it.
    std::vector<std::string> frames, vars;
    for (const auto& row : mouth_rows) {
        frames.push_back(row->frame);
        // Pointers to the common base type let variables of different value types go through one
        // loop.
        for (const tk::Var* v : std::initializer_list<const tk::Var*>{&row->path_var, &row->min_var, &row->max_var,
                                                                       &row->x_var, &row->y_var, &row->width_var})
            vars.push_back(v->name());
    }
    clear_mouth_rows();
    EXPECT_TRUE(mouth_rows.empty());
    for (const auto& f : frames) EXPECT_EQ(tk::call({"winfo", "exists", f}), "0") << f;
    for (const auto& v : vars) EXPECT_FALSE(var_exists(v)) << v;
    // Numbering starts at 1 again, so nothing of the cleared rows is still counted.
    add_mouth_row();
    EXPECT_EQ(numbers(), (std::vector<std::string>{"1"}));
}

TEST_F(MouthRowsTest, ListScrollsOnceTallerThanTheCanvas) {
    add_rows(1);
    tk::update();
    // The two fractions are the visible top and bottom of the content; "0.0 1.0" means that all of
    // it fits.
    EXPECT_EQ(tk::call({mouth_canvas, "yview"}), "0.0 1.0");
    add_rows(5);
    tk::update();
    EXPECT_NE(tk::call({mouth_canvas, "yview"}), "0.0 1.0");
    EXPECT_EQ(tk::split_list(tk::call({mouth_canvas, "yview"})).at(0), "0.0") << "adding never moves the view";
    while (mouth_rows.size() > 1) delete_row(mouth_rows.back()->frame);
    tk::update();
    EXPECT_EQ(tk::call({mouth_canvas, "yview"}), "0.0 1.0");
    // The list frame is kept as wide as the canvas, so rows fill the tab and do not shrink to
    // their natural width.
    EXPECT_EQ(tk::call({"winfo", "width", mouth_list_frame}), tk::call({"winfo", "width", mouth_canvas}));
}

}  // namespace
