// The blink and vowel tabs' draw-mode layouts and the change handlers that
// the settings traces run, on the real tabs under a private X server.
#include "app/tabs/draw_modes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/tabs/blink_tab.h"
#include "app/tabs/vowel_calibration_group.h"
#include "app/tabs/vowel_groups.h"
#include "app/tabs/vowel_tab.h"
#include "app/startup.h"
#include "app/window.h"
#include "state/control_vars.h"
#include "state/settings.h"
#include "state/snapshot.h"
#include "support/tk_test.h"
#include "tk/tk.h"

namespace {

using Frames = std::vector<std::string>;

// Drives the real blink and vowel tabs by writing control variables, then reads back three
// effects: the order of the packed frames, a marker text that has reached the shared snapshot, and
// the reload event. The vowel_layout and blink_layout helpers give the expected order to the mode
// tests and the start-up test alike. Building the tabs queues an idle layout that itself sets the
// reload event, so the tests of later writes let it finish with tk::update() first. They then
// clear the event before the write they check, so an earlier effect cannot pass for a new one.
class DrawModesTest : public TkTest {
protected:
    // The tabs as start-up builds them, with the settings as they stand.
    void build_tabs() {
        build_control_window_top();
        build_blink_and_vowel_tabs();
        reload_event.clear();
    }
    // Tk lists the slaves in packing order, so comparing the result with a layout checks the order
    // as well as which frames are shown.
    static Frames packed(const std::string& parent) { return tk::split_list(tk::call({"pack", "slaves", parent})); }
    // The answer of "pack info" is a flat list of option and value pairs, hence the step of two.
    // An option that is missing gives "?", which makes the comparison fail with a readable value.
    static std::string pack_option(const std::string& frame, const std::string& option) {
        const auto info = tk::split_list(tk::call({"pack", "info", frame}));
        for (std::size_t i = 0; i + 1 < info.size(); i += 2)
            if (info[i] == option) return info[i + 1];
        return "?";
    }
    // Whether a sync ran since: character_path_var has no trace, so only a
    // sync brings a new text of it into the snapshot.
    void mark() { character_path_var.set("marker " + std::to_string(++marks_)); }
    // The numbers in the markers differ, so an older sync does not count: after the second mark()
    // a snapshot still holding "marker 1" gives false. The lock is held because the snapshot is
    // shared state.
    bool synced_since_mark() const {
        std::lock_guard lock(state_lock);
        return shared.character_path == "marker " + std::to_string(marks_);
    }
    int marks_ = 0;
};

// The five frames common to both modes come first, which puts the mode's own pair at positions 5
// and 6. The vowel mode test picks them out by those numbers, so a frame added here moves them.
Frames vowel_layout(bool full) {
    Frames frames = {vowel_mode_frame, vowel_calibration_frame, vowel_render_mode_frame, vowel_bulk_frame,
                     vowel_threshold_frame};
    if (full) frames.insert(frames.end(), {full_vowel_images_frame, full_vowel_adjust_frame});
    else frames.insert(frames.end(), {vowel_images_frame, vowel_adjust_frame});
    return frames;
}

// In parts mode blink_image_frame stands second, above the bulk group, whereas the freshly built
// tab has it third. In full mode it is not packed at all and two other frames close the list.
Frames blink_layout(bool full) {
    if (full)
        return {blink_render_mode_frame, blink_bulk_frame, blink_interval_frame, full_blink_vowel_images_frame,
                full_blink_vowel_adjust_frame};
    return {blink_render_mode_frame, blink_image_frame, blink_bulk_frame, blink_interval_frame};
}

// Every write lays the tab out again, the same value included; only the
// exact text "full" picks the whole pictures.
struct ModeWrite {
    const char* mode;
    bool full;
};
// The order matters: the list enters and leaves the full layout and repeats it, so that "Full"
// arrives while the whole pictures are shown and has to switch them off. The match is neither
// case-blind nor trimmed, as "Full" and "full " show.
const ModeWrite MODE_WRITES[] = {
    {"full", true}, {"parts", false}, {"full", true}, {"full", true},
    {"Full", false}, {"", false},     {"full ", false}, {"parts", false},
};

TEST_F(DrawModesTest, VowelModeWritesLayTheTabOutUnderTheSilenceGroup) {
    build_tabs();
    // Runs the idle layout left by the build. If it were still pending, a later update could lay
    // the tab out for a reason other than the write under test.
    tk::update();
    for (const ModeWrite& w : MODE_WRITES) {
        SCOPED_TRACE(std::string("\"") + w.mode + "\"");
        reload_event.clear();
        mark();
        vowel_render_mode_var.set(w.mode);
        EXPECT_EQ(packed(vowel_tab), vowel_layout(w.full));
        EXPECT_TRUE(synced_since_mark());
        EXPECT_TRUE(reload_event.is_set());
        // The frame order says nothing about padding, and Tk forgets a frame's pack options when
        // it is unpacked. The swapped pair must therefore be given its options again on each
        // layout.
        for (const std::string& frame : {vowel_layout(w.full)[5], vowel_layout(w.full)[6]}) {
            EXPECT_EQ(pack_option(frame, "-fill"), "x");
            EXPECT_EQ(pack_option(frame, "-padx"), "12");
            EXPECT_EQ(pack_option(frame, "-pady"), "6");
        }
    }
}

TEST_F(DrawModesTest, BlinkModeWritesMoveTheEyesClosedGroupAboveTheBulkGroup) {
    build_tabs();
    tk::update();
    for (const ModeWrite& w : MODE_WRITES) {
        SCOPED_TRACE(std::string("\"") + w.mode + "\"");
        reload_event.clear();
        mark();
        blink_render_mode_var.set(w.mode);
        EXPECT_EQ(packed(blink_tab), blink_layout(w.full));
        EXPECT_TRUE(synced_since_mark());
        EXPECT_TRUE(reload_event.is_set());
        if (w.full) {
            EXPECT_EQ(pack_option(full_blink_vowel_images_frame, "-pady"), "6");
            // Tk writes uneven padding as two numbers, top then bottom: none above this frame and
            // 6 below it.
            EXPECT_EQ(pack_option(full_blink_vowel_adjust_frame, "-pady"), "0 6");
            EXPECT_EQ(pack_option(full_blink_vowel_adjust_frame, "-padx"), "12");
        } else {
            EXPECT_EQ(pack_option(blink_image_frame, "-pady"), "6") << "its top padding becomes 6";
            EXPECT_EQ(pack_option(blink_image_frame, "-fill"), "x");
        }
    }
}

// The saved modes are put into the settings before the build, and no mode variable is written
// afterwards. The change from the built layout to the full one can then come only from the queued
// idle work.
TEST_F(DrawModesTest, FirstIdleMomentLaysOutBothTabsForTheSavedModes) {
    settings["vowel_render_mode"] = "full";
    settings["blink_render_mode"] = "full";
    build_tabs();
    // As built: every blink group, the mouth-part vowel groups.
    EXPECT_EQ(packed(blink_tab), (Frames{blink_render_mode_frame, blink_bulk_frame, blink_image_frame,
                                         blink_interval_frame, full_blink_vowel_images_frame,
                                         full_blink_vowel_adjust_frame}));
    EXPECT_EQ(packed(vowel_tab), vowel_layout(false));
    EXPECT_FALSE(reload_event.is_set()) << "building runs no handler";

    tk::update();
    EXPECT_EQ(packed(vowel_tab), vowel_layout(true));
    EXPECT_EQ(packed(blink_tab), blink_layout(true));
    EXPECT_TRUE(reload_event.is_set());
}

TEST_F(DrawModesTest, SettingEditsSyncAndPictureEditsAlsoReload) {
    build_tabs();
    tk::update();
    // Wrapping each write in a function lets variables of different types share one table, with
    // the expected reload beside each.
    struct Edit {
        std::string what;
        std::function<void()> write;
        bool reload;
    };
    std::vector<Edit> edits = {
        {"blink_min_interval_var", [] { blink_min_interval_var.set(4.0); }, false},
        {"blink_max_interval_var", [] { blink_max_interval_var.set(9.0); }, false},
        {"blink_test_display_var", [] { blink_test_display_var.set(true); }, false},
        {"vowel_mode_enabled_var", [] { vowel_mode_enabled_var.set(true); }, false},
        {"vowel_silence_threshold_var", [] { vowel_silence_threshold_var.set(0.02); }, false},
        {"vowel_sensitivity_var", [] { vowel_sensitivity_var.set(1.5); }, false},
        {"manual_test_mode_var", [] { manual_test_mode_var.set("blink"); }, false},
        {"vowel_adjust_mode_var", [] { vowel_adjust_mode_var.set(true); }, false},
        {"full_vowel_adjust_mode_var", [] { full_vowel_adjust_mode_var.set(true); }, false},
        {"full_blink_vowel_adjust_mode_var", [] { full_blink_vowel_adjust_mode_var.set(true); }, false},
        {"blink_path_var", [] { blink_path_var.set("/tmp/目閉じ.png"); }, true},
    };
    // The lambda keeps a reference to an element of the global arrays, so the loop must run over
    // them by reference; a copy would be gone by the time the write runs. The path holds a space
    // and braces, which are special in Tcl lists and must arrive unchanged.
    for (const auto* map : {&vowel_path_vars, &full_vowel_path_vars, &full_blink_vowel_path_vars})
        for (const tk::StringVar& var : *map)
            edits.push_back({var.name(), [&var] { var.set("/tmp/typed {a b}.png"); }, true});
    // The 11 edits listed by hand plus 18 from the three path arrays. An array that lost or gained
    // a key would otherwise go unnoticed.
    ASSERT_EQ(edits.size(), 29u);

    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        reload_event.clear();
        mark();
        e.write();
        EXPECT_TRUE(synced_since_mark());
        EXPECT_EQ(reload_event.is_set(), e.reload);
    }
    // The first and the last plain settings are read after all the writes, which shows that later
    // syncs did not undo earlier ones.
    std::lock_guard lock(state_lock);
    EXPECT_EQ(shared.blink_min_interval, 4.0);
    EXPECT_TRUE(shared.full_blink_vowel_adjust_mode);
    EXPECT_EQ(shared.full_blink_vowel_paths[index_of(VowelKey::o)], "/tmp/typed {a b}.png");
}

// A half-typed number elsewhere never holds up a change of mode or picture.
TEST_F(DrawModesTest, AFieldBeingTypedStopsNoSyncAndNoReload) {
    build_tabs();
    tk::update();
    reload_event.clear();
    // Writes raw text into the number variable, as a cleared entry field does; set() would take
    // only a real number.
    blink_min_interval_var.set_obj(Tcl_NewStringObj("", 0));
    vowel_render_mode_var.set("full");
    EXPECT_EQ(packed(vowel_tab), vowel_layout(true));
    // Reading also clears the event, so the check after the picture path sees only what that
    // second write did.
    EXPECT_TRUE(reload_event.test_and_clear());
    EXPECT_EQ(shared.vowel_render_mode, "full");
    vowel_path_vars[index_of(VowelKey::a)].set("/tmp/a.png");
    EXPECT_TRUE(reload_event.is_set());
    EXPECT_EQ(shared.vowel_paths[index_of(VowelKey::a)], "/tmp/a.png");
}

}  // namespace
