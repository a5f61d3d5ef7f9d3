// The render-state snapshot: first fill, sync, unreadable fields and the mouth rows.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "state/control_vars.h"
#include "state/settings.h"
#include "state/snapshot.h"
#include "support/mouth_row.h"
#include "tk/tcl_fixture.h"

namespace {

// Checks how the Tcl control variables, current_background_color and mouth_rows are copied into
// the global shared, which another thread may read under state_lock. Most tests change the
// sources, call fill_shared_settings_first or sync_shared_settings, and compare shared with a
// hand-built SharedSettings. Mouth rows are also checked directly through build_mouth_data. The
// sources and shared are globals that outlive a test, so SetUp resets them once the Tcl side is
// up, and TearDown drops the rows before the Tcl side goes, because the rows hold Tcl variables.
class SnapshotTest : public TclTest {
protected:
    void SetUp() override {
        TclTest::SetUp();
        settings = default_settings();
        current_background_color = {0, 255, 0};
        create_control_variables();
        shared = SharedSettings{};
    }
    void TearDown() override {
        mouth_rows.clear();
        TclTest::TearDown();
    }

    // Stores raw text behind the typed setters, so that a numeric variable can hold "left" or
    // nothing, as an entry field can while the user types.
    static void set_text(const tk::Var& var, const char* text) { var.set_obj(Tcl_NewStringObj(text, -1)); }
};

// Every field taken from a variable holding a value other than its default.
void change_every_source() {
    character_path_var.set("c.png");
    blink_path_var.set("b.png");
    blink_min_interval_var.set(2.5);
    blink_max_interval_var.set(9.0);
    blink_test_display_var.set(true);
    blink_render_mode_var.set("full");
    vowel_mode_enabled_var.set(true);
    vowel_render_mode_var.set("full");
    for (std::size_t i = 0; i < 6; ++i) {
        // Each slot gets its own path and number, so swapped slots or mixed-up maps show. For i =
        // 3 the three maps get x = 3, y = 30 and width = 103.
        const std::string key(VOWEL_KEY_NAMES[i]);
        full_vowel_path_vars[i].set("fv_" + key);
        full_vowel_transform_vars[i].x.set(int(i));
        full_blink_vowel_path_vars[i].set("fb_" + key);
        full_blink_vowel_transform_vars[i].y.set(int(i) * 10);
        vowel_transform_vars[i].width.set(100 + int(i));
        vowel_path_vars[i].set("v_" + key);
    }
    full_vowel_adjust_mode_var.set(true);
    full_vowel_adjust_key_var.set("a");
    full_blink_vowel_adjust_mode_var.set(true);
    full_blink_vowel_adjust_key_var.set("i");
    vowel_silence_threshold_var.set(0.02);
    vowel_sensitivity_var.set(1.5);
    vowel_adjust_mode_var.set(true);
    vowel_adjust_key_var.set("o");
    // A plain global and not a Tcl variable, so it is set by assignment.
    current_background_color = {1, 2, 3};
}

// The snapshot that must follow change_every_source; its literals have to stay in step with that
// function. The rows are a parameter because change_every_source does not touch them.
SharedSettings expected_after_change(std::vector<MouthRowData> rows) {
    SharedSettings s;
    s.character_path = "c.png";
    s.mouth_images = std::move(rows);
    s.blink_path = "b.png";
    s.blink_min_interval = 2.5;
    s.blink_max_interval = 9.0;
    s.blink_test_display = true;
    s.blink_render_mode = "full";
    s.vowel_mode_enabled = true;
    s.vowel_render_mode = "full";
    for (std::size_t i = 0; i < 6; ++i) {
        const std::string key(VOWEL_KEY_NAMES[i]);
        s.full_vowel_paths[i] = "fv_" + key;
        // Only one part of each transform was changed; the other two are the defaults, here y = 0
        // and width = 400.
        s.full_vowel_transforms[i] = {int(i), 0, 400};
        s.full_blink_vowel_paths[i] = "fb_" + key;
        s.full_blink_vowel_transforms[i] = {0, int(i) * 10, 400};
        s.vowel_transforms[i] = {0, -100, 100 + int(i)};
        s.vowel_paths[i] = "v_" + key;
    }
    s.full_vowel_adjust_mode = true;
    s.full_vowel_adjust_key = "a";
    s.full_blink_vowel_adjust_mode = true;
    s.full_blink_vowel_adjust_key = "i";
    s.vowel_silence_threshold = 0.02;
    s.vowel_sensitivity = 1.5;
    s.vowel_adjust_mode = true;
    s.vowel_adjust_key = "o";
    s.background_color = {1, 2, 3};
    return s;
}

// Compares field by field so that a failure names the field. A field added to SharedSettings goes
// unchecked until it is added here, in change_every_source and in expected_after_change.
void expect_same(const SharedSettings& a, const SharedSettings& b) {
    EXPECT_EQ(a.character_path, b.character_path);
    EXPECT_EQ(a.mouth_images, b.mouth_images);
    EXPECT_EQ(a.blink_path, b.blink_path);
    EXPECT_EQ(a.blink_min_interval, b.blink_min_interval);
    EXPECT_EQ(a.blink_max_interval, b.blink_max_interval);
    EXPECT_EQ(a.blink_test_display, b.blink_test_display);
    EXPECT_EQ(a.blink_render_mode, b.blink_render_mode);
    EXPECT_EQ(a.vowel_mode_enabled, b.vowel_mode_enabled);
    EXPECT_EQ(a.vowel_render_mode, b.vowel_render_mode);
    EXPECT_EQ(a.full_vowel_paths, b.full_vowel_paths);
    EXPECT_EQ(a.full_vowel_transforms, b.full_vowel_transforms);
    EXPECT_EQ(a.full_vowel_adjust_mode, b.full_vowel_adjust_mode);
    EXPECT_EQ(a.full_vowel_adjust_key, b.full_vowel_adjust_key);
    EXPECT_EQ(a.full_blink_vowel_paths, b.full_blink_vowel_paths);
    EXPECT_EQ(a.full_blink_vowel_transforms, b.full_blink_vowel_transforms);
    EXPECT_EQ(a.full_blink_vowel_adjust_mode, b.full_blink_vowel_adjust_mode);
    EXPECT_EQ(a.full_blink_vowel_adjust_key, b.full_blink_vowel_adjust_key);
    EXPECT_EQ(a.vowel_silence_threshold, b.vowel_silence_threshold);
    EXPECT_EQ(a.vowel_sensitivity, b.vowel_sensitivity);
    EXPECT_EQ(a.vowel_transforms, b.vowel_transforms);
    EXPECT_EQ(a.vowel_paths, b.vowel_paths);
    EXPECT_EQ(a.vowel_adjust_mode, b.vowel_adjust_mode);
    EXPECT_EQ(a.vowel_adjust_key, b.vowel_adjust_key);
    EXPECT_EQ(a.background_color, b.background_color);
}

TEST_F(SnapshotTest, FirstFillTakesEveryFieldButTheRows) {
    // The row exists before the fill, so the empty list expected below shows that the first fill
    // leaves rows out.
    add_bare_mouth_row("m.png", 0.01, 0.02, 1, 2, 3);
    change_every_source();
    fill_shared_settings_first();
    expect_same(shared, expected_after_change({}));
}

TEST_F(SnapshotTest, SyncRewritesEveryFieldUnderTheLock) {
    add_bare_mouth_row("m1.png", 0.003, 0.013, 1, -90, 70);
    add_bare_mouth_row("m2.png", 0.013, 0.023, 0, -100, 80);
    // Fills shared with the old values first, so that the sync has something to replace in each
    // field.
    fill_shared_settings_first();
    change_every_source();
    sync_shared_settings();
    expect_same(shared, expected_after_change({{"m1.png", 0.003, 0.013, 1, -90, 70},
                                               {"m2.png", 0.013, 0.023, 0, -100, 80}}));
    // The snapshot keeps its own colour until the next sync.
    current_background_color = {9, 9, 9};
    EXPECT_EQ(shared.background_color, (RgbColor{1, 2, 3}));
    // Taking the lock here shows that the sync has let go of it; it is given back at once for
    // whoever needs it next.
    ASSERT_TRUE(state_lock.try_lock());
    state_lock.unlock();
}

// A field that cannot be read keeps its last good value, every other field
// is taken, nothing reaches the caller, and the field follows once mended.
TEST_F(SnapshotTest, AnUnreadableFieldKeepsItsLastValueAndHoldsUpNoOther) {
    // spoil makes one source unreadable, mend gives it back the value change_every_source had set,
    // and keep copies the field's earlier value from before into the expected snapshot.
    struct Case {
        const char* name;
        std::function<void()> spoil, mend;
        std::function<void(SharedSettings& expected, const SharedSettings& before)> keep;
    };
    const std::size_t e = index_of(VowelKey::e);
    // The map case keeps a single x and not the whole transform. The last case unsets the Tcl
    // variable itself, and its mend relies on set creating it again.
    const std::vector<Case> cases = {
        {"an emptied spin box",
         [] { set_text(blink_min_interval_var, ""); }, [] { blink_min_interval_var.set(2.5); },
         [](auto& x, const auto& b) { x.blink_min_interval = b.blink_min_interval; }},
        {"a truth value that is none",
         [] { set_text(blink_test_display_var, "maybe"); }, [] { blink_test_display_var.set(true); },
         [](auto& x, const auto& b) { x.blink_test_display = b.blink_test_display; }},
        {"one entry of a map",
         [=] { set_text(full_vowel_transform_vars[e].x, "left"); },
         [=] { full_vowel_transform_vars[e].x.set(int(e)); },
         [=](auto& x, const auto& b) { x.full_vowel_transforms[e].x = b.full_vowel_transforms[e].x; }},
        {"nan, late in the order",
         [] { set_text(vowel_sensitivity_var, "nan"); }, [] { vowel_sensitivity_var.set(1.5); },
         [](auto& x, const auto& b) { x.vowel_sensitivity = b.vowel_sensitivity; }},
        {"a variable that has gone",
         [] { tk::call({"unset", character_path_var.name()}); }, [] { character_path_var.set("c.png"); },
         [](auto& x, const auto& b) { x.character_path = b.character_path; }},
    };
    const std::vector<MouthRowData> rows = {{"m.png", 0.01, 0.02, 0, -100, 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts from defaults, since the previous one left every source changed and
        // shared filled.
        create_control_variables();
        mouth_rows.clear();
        shared = SharedSettings{};
        fill_shared_settings_first();
        // The last good values: taken before change_every_source, so they differ from what the
        // sources hold afterwards.
        const SharedSettings before = shared;
        add_bare_mouth_row("m.png", 0.01, 0.02, 0, -100, 80);
        change_every_source();
        // Spoiled after the change but before any sync. The emptied spin box had gone to 2.5, yet
        // shared never saw that, so the value in before must stay.
        c.spoil();

        EXPECT_NO_THROW(sync_shared_settings());
        // The lock must also be free after a sync that met an unreadable field.
        ASSERT_TRUE(state_lock.try_lock());
        state_lock.unlock();
        SharedSettings expected = expected_after_change(rows);
        c.keep(expected, before);
        expect_same(shared, expected);

        c.mend();
        // With the source readable again, one more sync must bring the whole snapshot up to date,
        // with nothing left over from the failure.
        sync_shared_settings();
        expect_same(shared, expected_after_change(rows));
    }
}

TEST_F(SnapshotTest, MouthRowFieldsFallBackOneByOne) {
    // Text put into one variable of a row, and the whole row that must come out.
    struct Case {
        const char* name;
        int field;  // 0 min, 1 max, 2 x, 3 y, 4 width
        const char* text;
        MouthRowData expected;
    };
    // Each number differs from its fall-back (0.0, 0.1, 0, -100 and 80), so a field that fell back
    // without cause would show.
    const MouthRowData shown{"m.png", 0.02, 0.05, 7, -50, 60};
    // Copies the good row and lets the caller change just the field under test.
    auto with = [&](auto change) {
        MouthRowData d = shown;
        change(d);
        return d;
    };
    // "60.9" is cut to 60, which equals the good width, so that case expects the row unchanged.
    // Wrapped to 32 bits, 3000000000 would read as -1294967296; the limit 2147483647 is expected
    // instead.
    const std::vector<Case> cases = {
        {"min not a number", 0, "abc", with([](auto& d) { d.min = 0.0; })},
        {"max empty", 1, "", with([](auto& d) { d.max = 0.1; })},
        {"max nan", 1, "nan", with([](auto& d) { d.max = 0.1; })},
        {"x text", 2, "left", with([](auto& d) { d.x = 0; })},
        {"y empty", 3, "", with([](auto& d) { d.y = -100; })},
        {"width text", 4, "big", with([](auto& d) { d.width = 80; })},
        {"width decimal reads cut", 4, "60.9", shown},
        {"x beyond int is held, not wrapped", 2, "3000000000", with([](auto& d) { d.x = 2147483647; })},
        {"y below int is held, not wrapped", 3, "-3000000000", with([](auto& d) { d.y = -2147483648; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mouth_rows.clear();
        MouthRow& row = add_bare_mouth_row(shown.path, shown.min, shown.max, shown.x, shown.y, shown.width);
        // The order here has to match the numbers of Case::field. The pointers reach into the row,
        // so they are good only until mouth_rows is cleared in the next round.
        const tk::Var* fields[] = {&row.min_var, &row.max_var, &row.x_var, &row.y_var, &row.width_var};
        set_text(*fields[c.field], c.text);
        // Comparing the whole row also proves that the path and the other four numbers are not
        // disturbed.
        EXPECT_EQ(build_mouth_data(), std::vector<MouthRowData>{c.expected});
    }
    // A variable that no longer exists is one more failure with a fall-back.
    mouth_rows.clear();
    MouthRow& row = add_bare_mouth_row("gone.png", 0.02, 0.05, 7, -50, 60);
    // Removes the variable behind the row's back: min falls back to 0.0 while the rest of the row
    // is still read.
    tk::call({"unset", row.min_var.name()});
    EXPECT_EQ(build_mouth_data(), (std::vector<MouthRowData>{{"gone.png", 0.0, 0.05, 7, -50, 60}}));
}

TEST_F(SnapshotTest, TransformsBeyondIntAreHeldAtItsEnds) {
    // The same limit as for mouth rows, but reached through sync_shared_settings and a transform
    // map.
    vowel_transform_vars[index_of(VowelKey::a)].x.set(3000000000LL);
    sync_shared_settings();
    EXPECT_EQ(shared.vowel_transforms[index_of(VowelKey::a)].x, 2147483647);
}

TEST_F(SnapshotTest, MouthRowsFollowTheListOrder) {
    // No rows is a valid state and gives an empty list.
    EXPECT_TRUE(build_mouth_data().empty());
    add_bare_mouth_row("1.png", 0.0, 0.01, 0, -100, 80);
    add_bare_mouth_row("2.png", 0.01, 0.02, 0, -100, 80);
    add_bare_mouth_row("3.png", 0.02, 0.03, 0, -100, 80);
    // Builds the list anew on each call, so it shows the rows as they are at that moment.
    auto paths = [] {
        std::vector<std::string> out;
        for (const auto& d : build_mouth_data()) out.push_back(d.path);
        return out;
    };
    EXPECT_EQ(paths(), (std::vector<std::string>{"1.png", "2.png", "3.png"}));
    // Removes "2.png", so "3.png" moves up from index 2 to index 1.
    mouth_rows.erase(mouth_rows.begin() + 1);
    sync_shared_settings();
    // Stops the test on a wrong size, before index 1 is read.
    ASSERT_EQ(shared.mouth_images.size(), 2u);
    EXPECT_EQ(shared.mouth_images[1].path, "3.png");
}

// The render loop copies under the lock and must never see half a sync.
TEST_F(SnapshotTest, CopiesUnderTheLockSeeWholeSyncs) {
    // These three fields carry the same text at every sync, so a copy in which they differ mixes
    // two syncs.
    for (const tk::StringVar* var : {&character_path_var, &vowel_path_vars[5], &vowel_adjust_key_var})
        var->set("start");
    // Done before the thread starts, so that the reader's first copy already holds three equal
    // fields.
    fill_shared_settings_first();
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done) {
            SharedSettings copy;
            {
                // The lock covers only the copy; the comparison works on the reader's own data and
                // does not hold up the sync.
                std::lock_guard lock(state_lock);
                copy = shared;
            }
            if (copy.character_path != copy.vowel_paths[5] || copy.character_path != copy.vowel_adjust_key) ++torn;
        }
    });
    // Marks run from "g0" to "g299". The three variables change one after another, but the reader
    // looks only at shared, so the steps in between must stay hidden until the sync. Tcl variables
    // are touched on this thread alone.
    for (int generation = 0; generation < 300; ++generation) {
        const std::string mark = "g" + std::to_string(generation);
        character_path_var.set(mark);
        vowel_path_vars[5].set(mark);
        vowel_adjust_key_var.set(mark);
        sync_shared_settings();
    }
    // Must come before join, or the reader would loop on and join would not return.
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
