// The mouth fixed display and the placement scales, on plain Tcl with rows
// made as bare records (no widgets are needed here).
#include "placement/fixed_display.h"

#include <gtest/gtest.h>

#include "state/control_vars.h"
#include "state/settings.h"
#include "state/snapshot.h"
#include "support/mouth_row.h"
#include "support/tk_test.h"
#include "tk/tcl_fixture.h"

namespace {

// A plain copy of the three values, so a row and the scales can be compared whole in one
// expectation.
struct Placement {
    long long x, y, width;
    bool operator==(const Placement&) const = default;
};

class FixedDisplayTest : public TclTest {
protected:
    void SetUp() override {
        TclTest::SetUp();
        settings = default_settings();
        create_control_variables_alone();
    }
    void TearDown() override {
        // The rows are global and hold Tcl variables, so they are dropped before the base class
        // takes Tcl down, and the next test starts without them.
        mouth_rows.clear();
        TclTest::TearDown();
    }
    // Row n (1-based) sits at (10n, 100n) with width 20 + n.
    void make_rows(int n) {
        // x, y and width get different numbers in each row, so a swapped field or the wrong row
        // shows in a comparison.
        for (int i = 1; i <= n; ++i)
            add_bare_mouth_row("row" + std::to_string(i) + ".png", 0.1, 0.2, 10 * i, 100 * i, 20 + i);
    }
    // Counts from 1 like the chooser text; at() throws for a row that does not exist.
    Placement row(int n) {
        const MouthRow& r = *mouth_rows.at(n - 1);
        return {r.x_var.get(), r.y_var.get(), r.width_var.get()};
    }
    Placement scales() { return {mouth_x_var.get(), mouth_y_var.get(), mouth_width_var.get()}; }
    // Writes a scale variable as the toolkit would, running its trace.
    void move(const tk::IntVar& var, long long value) { var.set(value); }
};

TEST(RowChoice, RowNumberIsTheLastWordOfTheChooserText) {
    struct Case {
        const char* text;
        std::optional<int> number;
    };
    // The last word must be an integer as a whole, so "3a" and "2.0" give nothing, and neither
    // does a number too large for int. A sign is allowed: -1 is returned as it is, and bringing it
    // into range is left to clamp_row_index.
    for (const Case& c : {Case{"口画像 3", 3}, Case{"口画像 12", 12}, Case{"  口画像\t7  ", 7}, Case{"4", 4},
                          Case{"口画像 +2", 2}, Case{"口画像 -1", -1}, Case{"", std::nullopt},
                          Case{"口画像", std::nullopt}, Case{"口画像 3a", std::nullopt},
                          Case{"口画像 2.0", std::nullopt}, Case{"口画像 99999999999", std::nullopt}})
        EXPECT_EQ(row_number_from_name(c.text), c.number) << c.text;
}

TEST(RowChoice, IndexIsClampedIntoTheRows) {
    // The second argument is the number of rows, so with 3 rows the result lies between 0 and 2.
    EXPECT_EQ(clamp_row_index(-5, 3), 0u);
    EXPECT_EQ(clamp_row_index(0, 3), 0u);
    EXPECT_EQ(clamp_row_index(2, 3), 2u);
    EXPECT_EQ(clamp_row_index(9, 3), 2u);
    EXPECT_EQ(clamp_row_index(9, 1), 0u);
}

TEST_F(FixedDisplayTest, ChoosingARowLoadsItsPlacementWithoutWritingBack) {
    make_rows(3);
    adjust_mouth_var.set("口画像 3");
    change_adjust_mouth();
    // The chooser counts from 1 and the index from 0.
    EXPECT_EQ(adjust_mouth_index.load(), 2);
    EXPECT_EQ(scales(), (Placement{30, 300, 23}));
    // Loading sets the scales one by one, and a scale change normally copies all three into the
    // row. Without the guard, the first one set would carry the old y and width into row 3.
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(row(n), (Placement{10 * n, 100 * n, 20 + n}));
    EXPECT_FALSE(adjust_loading_values);
    EXPECT_FALSE(reload_event.is_set());
}

TEST_F(FixedDisplayTest, UnreadableChooserTextChoosesTheFirstRow) {
    make_rows(3);
    for (const char* text : {"", "口画像 x", "口画像"}) {
        // Starts from another row, so that the 0 below has to come from the fallback.
        adjust_mouth_index = 2;
        adjust_mouth_var.set(text);
        change_adjust_mouth();
        EXPECT_EQ(adjust_mouth_index.load(), 0) << text;
        EXPECT_EQ(scales(), (Placement{10, 100, 21})) << text;
    }
}

TEST_F(FixedDisplayTest, MovingOneScaleCopiesAllThreeIntoTheChosenRowAndSyncs) {
    make_rows(3);
    adjust_mouth_var.set("口画像 2");
    change_adjust_mouth();
    mouth_x_var.set_obj(Tcl_NewIntObj(-7));  // a value the row does not have yet
    move(mouth_width_var, 120);
    // The move was on the width alone, yet the -7 arrives too, because a change copies the three
    // scales together. y keeps the 200 loaded from the row.
    EXPECT_EQ(row(2), (Placement{-7, 200, 120}));
    EXPECT_EQ(row(1), (Placement{10, 100, 21}));
    EXPECT_EQ(row(3), (Placement{30, 300, 23}));
    // The size is checked first because the next lines index into the list.
    ASSERT_EQ(shared.mouth_images.size(), 3u);
    EXPECT_EQ(shared.mouth_images[1].width, 120);
    EXPECT_EQ(shared.mouth_images[1].x, -7);
    // A new placement reaches the shared rows without asking for a reload.
    EXPECT_FALSE(reload_event.is_set());
    // "上下" is y as stored: a larger value is further down.
    move(mouth_y_var, 250);
    EXPECT_EQ(shared.mouth_images[1].y, 250);
}

TEST_F(FixedDisplayTest, AnIndexPastTheEndEditsTheLastRowAndStays) {
    make_rows(3);
    adjust_mouth_index = 7;
    // Index 7 is clamped to 2 for this edit, so row 3 changes, but the stored index is not
    // rewritten.
    move(mouth_width_var, 99);
    EXPECT_EQ(row(3).width, 99);
    EXPECT_EQ(adjust_mouth_index.load(), 7);
    EXPECT_EQ(get_selected_mouth_row(), mouth_rows[2].get());
}

TEST_F(FixedDisplayTest, WithNoRowsNothingChangesOrSyncs) {
    // An entry with no row behind it: a sync from the empty row list would wipe it, so its
    // survival shows that none ran.
    shared.mouth_images = {MouthRowData{"kept.png"}};
    mouth_x_var.set(5);
    load_selected_mouth_transform();
    EXPECT_EQ(mouth_x_var.get(), 5);
    EXPECT_EQ(get_selected_mouth_row(), nullptr);
    ASSERT_EQ(shared.mouth_images.size(), 1u);
    EXPECT_EQ(shared.mouth_images[0].path, "kept.png");
}

TEST_F(FixedDisplayTest, AFailedReadStopsTheCopySilently) {
    make_rows(1);
    // Emptied first, so that a sync would show as one entry.
    shared.mouth_images.clear();
    // y holds text: x is copied, y and width are not, nothing is synced.
    mouth_y_var.set_obj(Tcl_NewStringObj("abc", -1));
    move(mouth_x_var, 42);
    // The copy goes x, y, width and stops at the first value it cannot read, leaving what was
    // already copied.
    EXPECT_EQ(row(1), (Placement{42, 100, 21}));
    EXPECT_TRUE(shared.mouth_images.empty());
}

TEST_F(FixedDisplayTest, LoadingGuardIsClearedWhenARowValueIsUnreadable) {
    make_rows(2);
    mouth_rows[1]->y_var.set_obj(Tcl_NewStringObj("oops", -1));
    adjust_mouth_index = 1;
    EXPECT_THROW(load_selected_mouth_transform(), tk::ReadError);
    // The flag has to be cleared when the load throws as well; left set, it would make later scale
    // moves look like part of a load and be ignored.
    EXPECT_FALSE(adjust_loading_values);
    // x was loaded before the read of y failed, and it stays.
    EXPECT_EQ(mouth_x_var.get(), 20);
    EXPECT_EQ(mouth_rows[1]->x_var.get(), 20);
}

TEST_F(FixedDisplayTest, StatusFollowsTheCheckButtonAndTheChooserText) {
    struct Case {
        bool on;
        const char* chooser;
        const char* status;
    };
    make_rows(2);
    for (const Case& c : {Case{true, "口画像 2", "ON：口画像 2 を固定表示中（マイク音量に関係なく表示）"},
                          Case{true, "", "ON：口画像 を固定表示中（マイク音量に関係なく表示）"},
                          Case{false, "口画像 2", "OFF：通常の口パク表示です"}}) {
        // Text and check button are set before the toggle, which builds the status line from both.
        // An empty chooser text leaves the bare word 口画像 in the line.
        adjust_mouth_var.set(c.chooser);
        adjust_mode_var.set(c.on);
        toggle_adjust_mode();
        EXPECT_EQ(adjust_mode.load(), c.on);
        EXPECT_EQ(adjust_status_var.get(), c.status);
    }
    EXPECT_FALSE(reload_event.is_set());
}

TEST_F(FixedDisplayTest, ChoosingAnotherRowKeepsTheDisplayOnAndRenamesIt) {
    make_rows(3);
    adjust_mode_var.set(true);
    toggle_adjust_mode();
    adjust_mouth_var.set("口画像 3");
    // The toggle is not called again, so choosing a row has to renew the status line itself.
    change_adjust_mouth();
    EXPECT_TRUE(adjust_mode.load());
    EXPECT_EQ(adjust_status_var.get(), "ON：口画像 3 を固定表示中（マイク音量に関係なく表示）");
}

}  // namespace
