// Clearing of the fixed displays on a tab change: the clearing itself on
// plain Tcl, the event and the poll on a real notebook under Xvfb.
#include "app/tabs/tab_changes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/window.h"
#include "harness/harness.h"
#include "logging/log.h"
#include "state/control_vars.h"
#include "state/data_folder_fixture.h"
#include "state/settings.h"
#include "state/snapshot.h"
#include "tk/tk.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* OFF_TEXT = "OFF：通常の口パク表示です";

// The log of this process, opened once in its private data folder.
std::string read_log() {
    use_process_data_folder();
    return read_text(LOG_PATH);
}

class ClearDisplaysTest : public ::testing::Test {
protected:
    void SetUp() override {
        read_log();
        tk::init("placement_tests", with_tk());
        settings = default_settings();
        create_control_variables();
        adjust_mode = false;
        reload_event.clear();
        // Any sync rewrites this from character_path_var (empty).
        shared.character_path = "not synced";
    }
    void TearDown() override {
        mouth_rows.clear();
        tk::shutdown();
    }
    virtual bool with_tk() const { return false; }
    bool synced() const { return shared.character_path.empty(); }
    // Everything the clearing switches off is off.
    void expect_all_off() {
        EXPECT_FALSE(adjust_mode_var.get());
        EXPECT_FALSE(adjust_mode);
        for (const tk::BoolVar* var : {&blink_test_display_var, &full_blink_vowel_adjust_mode_var,
                                       &vowel_adjust_mode_var, &full_vowel_adjust_mode_var})
            EXPECT_FALSE(var->get()) << var->name();
        EXPECT_EQ(manual_test_mode_var.get(), "off");
        EXPECT_EQ(adjust_status_var.get(), OFF_TEXT);
    }
};

TEST_F(ClearDisplaysTest, WhatWasOnDecidesSyncAndReload) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool changed;
    } cases[] = {
        {"nothing on", [] {}, false},
        {"mouth fixed display", [] { adjust_mode_var.set(true); adjust_mode = true; }, true},
        {"only the flag", [] { adjust_mode = true; }, true},
        {"only the check button", [] { adjust_mode_var.set(true); }, true},
        {"blink test display", [] { blink_test_display_var.set(true); }, true},
        {"eyes-closed editor", [] { full_blink_vowel_adjust_mode_var.set(true); }, true},
        {"mouth-part editor", [] { vowel_adjust_mode_var.set(true); }, true},
        {"whole-picture editor", [] { full_vowel_adjust_mode_var.set(true); }, true},
        {"manual test mode", [] { manual_test_mode_var.set("blink"); }, true},
        {"manual test mode empty", [] { manual_test_mode_var.set(""); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        adjust_status_var.set("ON：口画像 1 を固定表示中");
        shared.character_path = "not synced";
        reload_event.clear();
        c.arrange();
        clear_adjust_preview_modes();
        expect_all_off();
        EXPECT_EQ(synced(), c.changed);
        EXPECT_EQ(reload_event.is_set(), c.changed);
    }
}

TEST_F(ClearDisplaysTest, SwitchesOffInOrderAndSignalsOnce) {
    std::vector<std::string> writes;
    for (const tk::Var* var : std::initializer_list<const tk::Var*>{
             &adjust_mode_var, &adjust_status_var, &blink_test_display_var, &full_blink_vowel_adjust_mode_var,
             &vowel_adjust_mode_var, &full_vowel_adjust_mode_var, &manual_test_mode_var}) {
        var->set_obj(Tcl_NewStringObj(var == &manual_test_mode_var ? "vowel" : "1", -1));
        var->trace_write([&writes, var] {
            // A trace that syncs, as the tabs' traces do: the signal still comes once, at the end.
            EXPECT_FALSE(reload_event.is_set());
            writes.push_back(var->name());
        });
    }
    adjust_mode = true;
    clear_adjust_preview_modes();
    EXPECT_THAT(writes, ::testing::ElementsAre(adjust_mode_var.name(), adjust_status_var.name(),
                                               blink_test_display_var.name(), full_blink_vowel_adjust_mode_var.name(),
                                               vowel_adjust_mode_var.name(), full_vowel_adjust_mode_var.name(),
                                               manual_test_mode_var.name()));
    expect_all_off();
    EXPECT_TRUE(reload_event.is_set());
}

TEST_F(ClearDisplaysTest, AnUnreadableValueSkipsOnlyItsStep) {
    // Not a boolean: its step is skipped, and the sync takes every other
    // field; the later items are still switched off and the reload comes.
    vowel_adjust_mode_var.set_obj(Tcl_NewStringObj("maybe", -1));
    full_vowel_adjust_mode_var.set(true);
    manual_test_mode_var.set("vowel");
    shared.full_vowel_adjust_mode = true;
    const std::size_t before = read_log().size();
    clear_adjust_preview_modes();
    EXPECT_EQ(vowel_adjust_mode_var.text(), "maybe");
    EXPECT_FALSE(full_vowel_adjust_mode_var.get());
    EXPECT_EQ(manual_test_mode_var.get(), "off");
    EXPECT_TRUE(synced());
    EXPECT_FALSE(shared.full_vowel_adjust_mode);
    EXPECT_TRUE(reload_event.is_set());
    EXPECT_EQ(read_log().substr(before), "");
}

TEST_F(ClearDisplaysTest, AnUnreadableValueAloneIsNoChange) {
    blink_test_display_var.set_obj(Tcl_NewStringObj("", -1));
    clear_adjust_preview_modes();
    EXPECT_FALSE(synced());
    EXPECT_FALSE(reload_event.is_set());
}

// A real notebook with three pages in the place of the control window's.
class TabWatchTest : public ClearDisplaysTest {
protected:
    void SetUp() override {
        static auto x_server = std::make_unique<harness::Harness>();
        ClearDisplaysTest::SetUp();
        notebook = ".nb";
        tk::call({"ttk::notebook", notebook});
        for (const char* page : {".nb.one", ".nb.two", ".nb.three"}) {
            tk::call({"ttk::frame", page});
            tk::call({notebook, "add", page, "-text", page});
        }
        tk::call({"pack", notebook});
        tk::update();
    }
    bool with_tk() const override { return true; }
    void select(const char* page) { tk::call({notebook, "select", page}); }
    // Runs the event loop for a while.
    void run_for(int ms) { tk::run_until([] { return false; }, ms); }
};

TEST_F(TabWatchTest, EachChangeIsHandledOnceByTheEvent) {
    start_main_tab_watch();
    EXPECT_EQ(last_main_tab_id, ".nb.one");

    // Selecting the tab already recorded: nothing happens, not even the text.
    adjust_status_var.set("ON");
    select(".nb.one");
    run_for(300);
    EXPECT_EQ(adjust_status_var.get(), "ON");

    adjust_mode_var.set(true);
    adjust_mode = true;
    select(".nb.two");
    tk::update();  // the event and its idle-time check, before any poll
    EXPECT_EQ(last_main_tab_id, ".nb.two");
    EXPECT_FALSE(adjust_mode);
    EXPECT_TRUE(reload_event.is_set());

    // The poll finds the change recorded.
    reload_event.clear();
    adjust_mode = true;
    run_for(300);
    EXPECT_TRUE(adjust_mode);
    EXPECT_FALSE(reload_event.is_set());
}

TEST_F(TabWatchTest, ThePollAloneNoticesChangesAndKeepsPolling) {
    // No event binding here: only the poll can see the changes.
    last_main_tab_id = tk::call({notebook, "select"});
    watch_main_tab_change();
    for (const char* page : {".nb.three", ".nb.one"}) {
        SCOPED_TRACE(page);
        manual_test_mode_var.set("blink");
        reload_event.clear();
        select(page);
        EXPECT_TRUE(tk::run_until([] { return reload_event.is_set(); }, 1000));
        EXPECT_EQ(last_main_tab_id, page);
        EXPECT_EQ(manual_test_mode_var.get(), "off");
    }
}

TEST_F(TabWatchTest, ThePollEndsQuietlyWithTheWindow) {
    const std::size_t before = read_log().size();
    tk::call({"destroy", "."});
    EXPECT_NO_THROW(watch_main_tab_change());
    EXPECT_NO_THROW(on_main_tab_changed());
    EXPECT_EQ(read_log().substr(before), "");
}

}  // namespace
