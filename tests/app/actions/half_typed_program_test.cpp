// The whole program with a field half-typed, driven through Tk's send and
// its real dialogs: every store refuses a mouth row's bound it cannot read,
// naming it, and stores nothing; a vowel measurement names the silence
// field it cannot read instead of asking for a louder voice.
#include <gtest/gtest.h>

#include "harness/harness.h"
#include "support/files.h"
#include "support/program_screens.h"

namespace {

namespace fs = std::filesystem;

// The spin boxes of every row's bound `which` ("min", "max"), in row order.
const char* const ROW_BOUNDS = R"(proc row_bounds {w which} {
    set found {}
    if {[winfo class $w] eq "TSpinbox" && [string match "mouth_row_${which}#*" [$w cget -textvariable]]} {
        lappend found $w
    }
    foreach child [winfo children $w] { lappend found {*}[row_bounds $child $which] }
    return $found
})";

// Types `text` into the spin box as a user does.
void type_into(const std::string& spin_box, const std::string& text) {
    // Clearing first makes the typed text the whole content. The braces keep it one Tcl word even
    // when it is empty, so the text itself must not hold unbalanced braces.
    send_to_program(spin_box + " delete 0 end");
    send_to_program(spin_box + " insert 0 {" + text + "}");
}

// Starts the program on settings with two mouth rows, and on the way out demands that it ends with
// status 0 within ten seconds of its window being closed.
class HalfTypedProgram : public ::testing::Test {
protected:
    void SetUp() override {
        write_settings(scene, {{"mouth_images",
                                {{{"path", ""}, {"min", 0.0}, {"max", 0.1}, {"x", 0}, {"y", 0}, {"width", 80}},
                                 {{"path", ""}, {"min", 0.1}, {"max", 0.2}, {"x", 0}, {"y", 0}, {"width", 80}}}}});
        ASSERT_TRUE(start_and_reach(h, scene));
        // The procedure has to be defined inside the running program, since the tests call it
        // there through send.
        send_to_program(ROW_BOUNDS);
    }
    void TearDown() override {
        tk::shutdown();
        // The control window may be unset when the start failed in SetUp, as TearDown still runs
        // then.
        if (scene.control) h.close_window(*scene.control);
        EXPECT_EQ(scene.program.wait(std::chrono::seconds(10)), 0) << scene.program.output();
    }

    harness::Harness h;
    // Built from h, so it must stay declared after it: members are initialised in declaration
    // order.
    ProgramScene scene = program_scene(h);
};

// Walks ten combinations of store, row, bound and unreadable text through one running program.
// Each pass spoils one field, triggers the store, answers the refusal, checks the files and puts
// the field back.
TEST_F(HalfTypedProgram, EveryStoreRefusesAHalfTypedBoundNamingItAndStoresNothing) {
    const fs::path presets = scene.data / "presets.json";
    write_text(presets, R"({"朝": {"obs_mode": true}})");
    // Taken once the program is up, so that anything it wrote while starting is not mistaken for a
    // store.
    const std::string settings_before = read_text(scene.data / "settings.json");
    send_to_program("[find_widget . Button -text 便利機能を開く] invoke");
    // The window just opened is the last child of the root; the title check below confirms the
    // right one was picked.
    const std::string win = send_to_program("lindex [winfo children .] end");
    ASSERT_EQ(send_to_program("wm title " + win), "Talvenor - 便利機能");
    ASSERT_EQ(send_to_program("[find_widget " + win + " TCombobox -state readonly] get"), "朝");

    const std::string field_unreadable = "の値を読み取れません: 数値を入力してください。";
    struct Case {
        const char* store;
        int row;            // 1-based
        const char* bound;  // "min", "max"
        const char* typed;
    };
    int backups = 0;
    for (const Case& c : {Case{"新規保存", 1, "min", ""}, Case{"新規保存", 2, "max", "."},
                          Case{"新規保存", 2, "min", "0.0."}, Case{"上書き", 2, "max", ""},
                          Case{"上書き", 1, "min", "."}, Case{"上書き", 1, "max", "0.0."},
                          Case{"バックアップを保存", 2, "min", ""}, Case{"バックアップを保存", 1, "max", "."},
                          Case{"バックアップを保存", 2, "max", "0.0."}, Case{"設定を保存", 2, "max", "."}}) {
        const std::string store = c.store;
        SCOPED_TRACE(store + " row " + std::to_string(c.row) + " " + c.bound + " \"" + c.typed + "\"");
        // Rows count from 1 and lindex from 0, so row 2 asks for element 1. An index past the end
        // yields an empty string, which the assertion below catches.
        const std::string spin_box =
            send_to_program("lindex [row_bounds . " + std::string(c.bound) + "] " + std::to_string(c.row - 1));
        ASSERT_FALSE(spin_box.empty());
        const std::string kept = send_to_program(spin_box + " get");
        type_into(spin_box, c.typed);
        const std::string field = "「口画像 " + std::to_string(c.row) + "」の「" +
                                  (std::string(c.bound) == "min" ? "下限" : "上限") + "」" + field_unreadable;
        // A fresh name per case, backup1.json, backup2.json and so on, so a file left by one case
        // could not be blamed on another.
        const fs::path backup = h.temp_dir() / ("backup" + std::to_string(++backups) + ".json");

        Told told;
        if (store == "新規保存") {
            // The invoke does not return until the dialogs it opens are answered, so it is sent
            // without waiting; a plain send would block here.
            send_later("[find_widget " + win + " Button -text 新規保存] invoke");
            // The name prompt, the window's newest child.
            ASSERT_TRUE(mapped("[lindex [winfo children " + win + "] end]"));
            // A valid new name goes in, so the refusal that follows can come only from the
            // unreadable bound.
            send_to_program("set p [lindex [winfo children " + win + "] end]; $p.entry insert 0 夜; "
                            "$p.buttons.ok invoke");
            told = answer_box(win);
            EXPECT_EQ(told, (Told{"プリセットを保存できません", "プリセットを保存できませんでした。\n\n" + field}));
        } else if (store == "上書き") {
            send_later("[find_widget " + win + " Button -text 上書き] invoke");
            told = answer_box(win);
            EXPECT_EQ(told, (Told{"プリセットを保存できません", "プリセットを保存できませんでした。\n\n" + field}));
        } else if (store == "バックアップを保存") {
            send_later("[find_widget " + win + " Button -text バックアップを保存] invoke");
            // This is Tk's own scripted file dialog, driven through its inner widgets; its entry
            // is emptied first in case it already proposes a name.
            ASSERT_TRUE(mapped(".__tk_filedialog"));
            send_to_program(".__tk_filedialog.contents.f2.ent delete 0 end");
            send_to_program(".__tk_filedialog.contents.f2.ent insert 0 {" + backup.string() + "}");
            send_to_program(".__tk_filedialog.contents.f2.ok invoke");
            told = answer_box();
            EXPECT_EQ(told, (Told{"バックアップできません", field}));
        } else {
            send_later("[find_widget . Button -text 設定を保存] invoke");
            told = answer_box();
            // Saving the settings words its refusal differently: it gives the row number but not
            // which bound is unreadable.
            EXPECT_EQ(told, (Told{"設定エラー", "口画像 " + std::to_string(c.row) + " の音量設定を確認してください。"}));
        }
        // Checked after each case, whichever store it used, so a write to one of the other files
        // would be noticed too.
        EXPECT_EQ(read_text(presets), R"({"朝": {"obs_mode": true}})");
        EXPECT_FALSE(fs::exists(backup));
        EXPECT_EQ(read_text(scene.data / "settings.json"), settings_before);
        // Without this the next case would face two unreadable fields, and the message could name
        // the wrong one.
        type_into(spin_box, kept);
    }
}

TEST_F(HalfTypedProgram, AVowelMeasurementNamesTheSilenceFieldItCannotRead) {
    const std::string spin_box = send_to_program("find_widget . TSpinbox -textvariable vowel_silence_threshold_var");
    ASSERT_FALSE(spin_box.empty());
    // An empty field, a lone point and a number with a stray second point: three states a user
    // passes through while typing, none of which reads as a number.
    for (const char* typed : {"", ".", "0.0."}) {
        SCOPED_TRACE(std::string("\"") + typed + "\"");
        type_into(spin_box, typed);
        send_later("[find_widget . Button -text {あ を測定}] invoke");
        EXPECT_EQ(answer_box(), (Told{"母音キャリブレーション",
                                      "「あ」を測定できませんでした。\n\n"
                                      "「無音判定」の「この音量未満は口閉じ」の値を読み取れません: 数値を入力してください。"}));
        // Reading the variable with a one-argument set shows that the status line reports the
        // failure as well as the box.
        EXPECT_EQ(send_to_program("set vowel_calibration_status_var"), "測定失敗");
    }
    // Leaves a readable number behind before the fixture closes the program.
    type_into(spin_box, "0.008");
}

}  // namespace
