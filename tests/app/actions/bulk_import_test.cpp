// The bulk import of mouth rows from a folder, under Xvfb.
#include "app/actions/bulk_import.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>

#include "app/actions/closing.h"
#include "app/actions/saving.h"
#include "app/tabs/mouth_rows.h"
#include "app/tabs/mouth_tab.h"
#include "app/tk_window_fixture.h"
#include "app/window.h"
#include "assets/file_names.h"
#include "assets/picture_files.h"

namespace {

// Neighbouring bands must share exactly the same double. If one side were rounded differently, a
// volume between the two values would fall into no band or into two.
TEST(BulkBand, BandsTouchBitForBitFromSilenceUpward) {
    struct Case {
        std::size_t n;
        std::vector<std::pair<double, double>> bands;
    };
    // The edges are computed the way the bands are, since the literal 0.013 is a different double
    // from this sum.
    const double e1 = 0.003 + 0.01;  // 0.013000000000000001
    const double e2 = 0.003 + 2 * 0.01;
    for (const Case& c : {Case{1, {{0.0, 1.0}}}, Case{2, {{0.0, 0.003}, {0.003, 1.0}}},
                          Case{4, {{0.0, 0.003}, {0.003, e1}, {e1, e2}, {e2, 1.0}}}}) {
        // Pairs of doubles are compared with ==, without a tolerance. For n = 4 the bands run 0 to
        // 0.003, to 0.013000000000000001, to 0.023 and to 1.0: the first and last edges are fixed
        // and the inner ones lie 0.01 apart.
        for (std::size_t i = 0; i < c.n; ++i) EXPECT_EQ(bulk_band(i, c.n), c.bands[i]) << c.n << " " << i;
    }
    EXPECT_EQ(e2, 0.023);
    for (std::size_t i = 1; i < 14; ++i) EXPECT_EQ(bulk_band(i, 14).first, bulk_band(i - 1, 14).second) << i;
    EXPECT_EQ(bulk_band(13, 14).second, 1.0);
    // Band 12 is the last but one of 14, and its upper edge is about 0.123. It is a product added
    // once; adding 0.01 twelve times could differ in the last bits.
    EXPECT_EQ(bulk_band(12, 14).second, 0.003 + 12 * 0.01);
}

class BulkImportTest : public TkWindowTest {
protected:
    void SetUp() override {
        TkWindowTest::SetUp();
        build_mouth_tab_alone();
        // Every request is recorded before it is answered, so a test can check what was asked as
        // well as what came of it. Folder choices get dialog_answer, yes/no questions get yes_no,
        // and any other box gets "ok".
        tk::set_dialog_handler([this](const tk::DialogRequest& r) {
            requests.push_back(r);
            if (r.kind == "tk_chooseDirectory") return dialog_answer;
            if (r.option("-type") == "yesno") return yes_no;
            return std::string("ok");
        });
        // The old rows have numbers of their own, 15, 18 and 73 for the third, unlike the 0, -100
        // and 80 that imported rows get, so a value carried over from an old row is noticed.
        for (int i = 1; i <= 3; ++i) add_mouth_row("old" + std::to_string(i) + ".png", 0.5, 0.6, 5 * i, 6 * i, 70 + i);
        dialog_answer = folder.path().string();
    }
    std::vector<std::string> row_paths() {
        std::vector<std::string> out;
        for (const auto& row : mouth_rows) out.push_back(std::string(file_name_of(row->path_var.get())));
        return out;
    }
    // Checks the rows in the window and the list shared with the preview, because an import that
    // was not carried out must leave both alone. The size is asserted first so that index 2
    // exists.
    void expect_old_rows() {
        EXPECT_EQ(row_paths(), (std::vector<std::string>{"old1.png", "old2.png", "old3.png"}));
        ASSERT_EQ(shared.mouth_images.size(), 3u);
        EXPECT_EQ(shared.mouth_images[2].path, "old3.png");
    }
    // Row frames still in the list's frame: the widgets, not only the records.
    static std::size_t mouth_tab_row_frames() {
        return tk::split_list(tk::call({"pack", "slaves", mouth_list_frame})).size();
    }
    // Returns the first request with exactly this title, or nullptr if there was none. The pointer
    // leads into requests, so it must not be used after that has been cleared.
    const tk::DialogRequest* box(const std::string& title) {
        for (const auto& r : requests)
            if (r.option("-title") == title) return &r;
        return nullptr;
    }

    // Shown, so that clicks reach its buttons as the user's would.
    void show_mouth_tab() {
        tk::call({"pack", mouth_tab});
        tk::update();
    }
    // A click as the X server delivers one: queued behind what is pending.
    static void click(const std::string& button) {
        // A Tk button acts on the release only if the pointer entered it and the press happened
        // there, so all three events are needed, in this order.
        for (const char* event : {"<Enter>", "<ButtonPress-1>", "<ButtonRelease-1>"})
            tk::call({"event", "generate", button, event, "-when", "tail"});
    }
    // The padding to four digits makes name order equal number order, so mouth0002 comes before
    // mouth0010 and row i can be checked against picture i. The longest result, with a 20-digit
    // number, takes 30 bytes and fits.
    static std::string numbered(std::size_t i) {
        char name[32];
        std::snprintf(name, sizeof name, "mouth%04zu.png", i);
        return name;
    }
    static constexpr const char* ADD_BUTTON = ".mouth.list_group.add";

    TempFolder folder;
    std::string yes_no = "yes";
};

// The capital extension counts as PNG too, and a.png is listed before B.PNG, so case is ignored in
// the order as well; by bytes the capital B would come first.
TEST_F(BulkImportTest, PartsModeTakesThePngsOnly) {
    for (const char* f : {"a.png", "B.PNG", "c.jpg"}) write_text(folder.file(f), "x");
    mouth_render_mode_var.set("parts");
    bulk_import_mouth_rows();
    ASSERT_NE(box("口パク画像が入ったフォルダを選択"), nullptr);
    ASSERT_NE(box("一括読み込み確認"), nullptr);
    EXPECT_EQ(box("一括読み込み確認")->option("-message"),
              "2 枚の画像を検出しました。\n\n・a.png\n・B.PNG\n\n現在の口パク画像一覧を置き換えて読み込みますか？");
    EXPECT_EQ(row_paths(), (std::vector<std::string>{"a.png", "B.PNG"}));
    // With two pictures the bands are 0 to 0.003 and 0.003 to 1.0, so the rows meet at the same
    // value.
    EXPECT_EQ(mouth_rows[0]->max_var.get(), 0.003);
    EXPECT_EQ(mouth_rows[1]->min_var.get(), 0.003);
    EXPECT_EQ(mouth_rows[1]->max_var.get(), 1.0);
    ASSERT_NE(box("一括読み込み"), nullptr);
    EXPECT_EQ(box("一括読み込み")->option("-message"), "2 枚を口パク設定へ追加しました。");
    EXPECT_EQ(box("一括読み込み")->option("-icon"), "info");
}

TEST_F(BulkImportTest, FullModeTakesEveryPictureWithTheSettingsPlacement) {
    for (const char* f : {"a.png", "B.PNG", "c.jpg"}) write_text(folder.file(f), "x");
    mouth_render_mode_var.set("full");
    // This changes only the live placement field. The new rows must still take 0, -100 and 80 from
    // the settings, so 123 may not appear in any of them.
    mouth_x_var.set(123);
    bulk_import_mouth_rows();
    EXPECT_EQ(row_paths(), (std::vector<std::string>{"a.png", "B.PNG", "c.jpg"}));
    // The text is compared to show that the full sum 0.003 + 0.01 reaches the row's field without
    // being rounded for display.
    EXPECT_EQ(mouth_rows[2]->min_var.text(), "0.013000000000000001");
    for (const auto& row : mouth_rows)
        EXPECT_EQ((std::vector<long long>{row->x_var.get(), row->y_var.get(), row->width_var.get()}),
                  (std::vector<long long>{0, -100, 80}));
    EXPECT_EQ(mouth_rows[0]->path_var.get(), folder.path().string() + "/a.png");
    EXPECT_EQ(shared.mouth_images.size(), 3u);
    EXPECT_TRUE(reload_event.is_set());
}

TEST_F(BulkImportTest, NothingChangesWhenCancelledEmptyOrDeclined) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        const char* mode;
        const char* answer;
        // Only whether this is empty matters: empty cancels the folder dialog, and anything else
        // makes the loop answer with the case's own folder.
        std::string folder_answer;
        bool warned;
        std::string note = {};
    };
    // A name that is not valid UTF-8 cannot be shown as it is, so its bytes are written as
    // hexadecimal escapes.
    const std::string one_left_out = "\n\n次の 1 枚はファイル名が UTF-8 ではないため読み込みません。\n・\\x82\\xa0.png";
    for (const Case& c : {Case{"cancel", {"a.png"}, "parts", "yes", "", false},
                          Case{"jpeg_in_parts", {"c.jpg"}, "parts", "yes", folder.path().string(), true},
                          Case{"empty_full", {}, "full", "yes", folder.path().string(), true},
                          Case{"declined", {"a.png"}, "parts", "no", folder.path().string(), false},
                          Case{"only Shift_JIS names", {"\x82\xa0.png"}, "full", "yes", folder.path().string(), true,
                               one_left_out},
                          // A JPEG would not be taken in parts mode whatever its name.
                          Case{"Shift_JIS names in parts", {"\x82\xa0.png", "\x82\xa2.jpg", "c.jpg"}, "parts", "yes",
                               folder.path().string(), true, one_left_out}}) {
        SCOPED_TRACE(c.name);
        TempFolder own;
        for (const auto& f : c.files) write_text(own.file(f), "x");
        // Each case has a folder of its own, so files from an earlier case cannot be found by a
        // later one.
        dialog_answer = c.folder_answer.empty() ? "" : own.path().string();
        mouth_render_mode_var.set(c.mode);
        yes_no = c.answer;
        requests.clear();
        bulk_import_mouth_rows();
        expect_old_rows();
        // Titles are matched whole, so this finds the result box and not the confirmation
        // question, whose title begins with the same words.
        const tk::DialogRequest* warning = box("一括読み込み");
        EXPECT_EQ(warning != nullptr, c.warned);
        if (warning) {
            EXPECT_EQ(warning->option("-message"),
                      "使用できる画像が見つかりませんでした。\n\n口パーツ方式では PNG を使用してください。" + c.note);
        }
    }
}

// Neither needs reading for an import: the field keeps its text, the width
// its default (as start-up warned), and the new rows reach the preview.
TEST_F(BulkImportTest, AFieldBeingTypedOrAStoredPlacementThatIsNoIntegerStopsNothing) {
    for (const char* f : {"a.png", "b.png"}) write_text(folder.file(f), "x");
    struct Case {
        // The variables and settings outlive the case, so each one that breaks something also has
        // to mend it, or the next case would fail for the wrong reason.
        const char* name;
        std::function<void()> break_it;
        std::function<void()> mend;
    };
    for (const Case& c : {Case{"cleared spin box", [] { blink_min_interval_var.set_obj(tk::to_obj("")); },
                               [] { blink_min_interval_var.set(2.5); }},
                          Case{"stored placement", [] { settings["mouth_width"] = "wide"; },
                               [] { settings["mouth_width"] = 80; }}}) {
        SCOPED_TRACE(c.name);
        // Both cases start from one old row, so finding exactly two afterwards shows that the old
        // row went and nothing was added twice.
        clear_mouth_rows();
        add_mouth_row("old.png", 0.5, 0.6, 5, 6, 71);
        c.break_it();
        requests.clear();
        reload_event.clear();
        bulk_import_mouth_rows();
        EXPECT_EQ(row_paths(), (std::vector<std::string>{"a.png", "b.png"}));
        // The widgets are counted apart from the records, since an import broken off half way
        // could leave frames without a row behind them.
        EXPECT_EQ(mouth_tab_row_frames(), 2u);
        ASSERT_EQ(shared.mouth_images.size(), 2u);
        EXPECT_EQ(shared.mouth_images[1].path, folder.path().string() + "/b.png");
        // The stored "wide" is no number, so the width falls back to 80 instead of stopping the
        // import or reaching the preview.
        EXPECT_EQ(shared.mouth_images[1].width, 80);
        EXPECT_TRUE(reload_event.is_set());
        const tk::DialogRequest* told = box("一括読み込み");
        ASSERT_NE(told, nullptr);
        EXPECT_EQ(told->option("-icon"), "info");
        EXPECT_EQ(told->option("-message"), "2 枚を口パク設定へ追加しました。");
        c.mend();
    }
}

TEST_F(BulkImportTest, QuestionListsTwelveNamesThenTheRest) {
    for (int i = 1; i <= 14; ++i) write_text(folder.file("m" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".png"), "x");
    // Declining keeps the rows as they are, so the same question can be asked again below with
    // fewer files.
    yes_no = "no";
    bulk_import_mouth_rows();
    const std::string text = box("一括読み込み確認")->option("-message");
    EXPECT_TRUE(text.starts_with("14 枚の画像を検出しました。\n\n・m01.png\n")) << text;
    // Of 14 names, 12 are listed and the remaining 14 - 12 = 2 are only counted.
    EXPECT_NE(text.find("・m12.png\n…ほか 2 枚\n\n現在の"), std::string::npos) << text;
    EXPECT_EQ(text.find("m13.png"), std::string::npos) << text;

    // With exactly 12 files every name fits, so the line counting the rest must be gone and not
    // say 0.
    std::filesystem::remove(folder.file("m13.png"));
    std::filesystem::remove(folder.file("m14.png"));
    requests.clear();
    bulk_import_mouth_rows();
    EXPECT_EQ(box("一括読み込み確認")->option("-message").find("ほか"), std::string::npos);
}

TEST_F(BulkImportTest, TheFirstNewRowBecomesTheChosenOne) {
    // Digits are compared one by one, not as numbers, so mouth10.png comes before mouth2.png.
    for (const char* f : {"mouth10.png", "mouth2.png"}) write_text(folder.file(f), "x");
    adjust_mouth_var.set("口画像 3");
    // The index counts from 0 and the label from 1, so 口画像 3 goes with index 2. The two must be
    // set together.
    adjust_mouth_index = 2;
    adjust_mode_var.set(true);
    toggle_adjust_mode();
    // An edit to the old row's position is pending here. It must be replaced by the 0 of the new
    // first row and not carried over to it.
    mouth_x_var.set(-77);
    bulk_import_mouth_rows();
    EXPECT_EQ(row_paths(), (std::vector<std::string>{"mouth10.png", "mouth2.png"}));
    EXPECT_EQ(adjust_mouth_var.get(), "口画像 1");
    EXPECT_EQ(adjust_mouth_index.load(), 0);
    EXPECT_EQ(mouth_x_var.get(), 0);
    EXPECT_EQ(adjust_status_var.get(), "ON：口画像 1 を固定表示中（マイク音量に関係なく表示）");
}

// The chosen row's name is still listed once the import has rows enough,
// but the choice went to row 1 as the first new row came in.
TEST_F(BulkImportTest, TheChoiceMovesToRowOneWhateverTheCount) {
    // Five rows are fewer than one import adds before it returns, while 250 need the event loop,
    // so both ways through the import are covered.
    for (std::size_t count : {5u, 250u}) {
        SCOPED_TRACE(count);
        TempFolder own;
        for (std::size_t i = 0; i < count; ++i) write_text(own.file(numbered(i)), "x");
        dialog_answer = own.path().string();
        clear_mouth_rows();
        // The old widths are 90 to 92, so reading 80 at the end shows that the placement fields
        // were loaded from a new row.
        for (int i = 0; i < 3; ++i) add_mouth_row("old.png", 0.5, 0.6, 0, 0, 90 + i);
        adjust_mouth_var.set("口画像 3");
        calibration_target_var.set("口画像 3");
        adjust_mouth_index = 2;
        bulk_import_mouth_rows();
        ASSERT_TRUE(tk::run_until([] { return !bulk_import_under_way(); }, 60000));
        EXPECT_EQ(mouth_rows.size(), count);
        EXPECT_EQ(adjust_mouth_var.get(), "口画像 1");
        EXPECT_EQ(calibration_target_var.get(), "口画像 1");
        EXPECT_EQ(adjust_mouth_index.load(), 0);
        EXPECT_EQ(mouth_width_var.get(), 80);
    }
}

// Hundreds of pictures: the rows come in slices with the event loop running
// between them, the status line telling how far it is, the user's clicks
// held back; in the end every picture has its row, in the folder's order.
TEST_F(BulkImportTest, AFolderOfHundredsIsReadWithTheWindowAnswering) {
    const std::size_t count = 350;
    for (std::size_t i = 0; i < count; ++i) write_text(folder.file(numbered(i)), "x");
    show_mouth_tab();
    status_var.set("準備完了");
    bulk_import_mouth_rows();

    // The call has returned with the work unfinished, which is what lets the window answer. The
    // result box may not have appeared yet.
    EXPECT_TRUE(bulk_import_under_way());
    EXPECT_LT(mouth_rows.size(), count);
    EXPECT_EQ(box("一括読み込み"), nullptr);
    const std::string progress = status_var.get();
    EXPECT_TRUE(progress.starts_with("口パク画像を読み込み中… ") && progress.ends_with(" / 350 枚")) << progress;
    // The click is queued while the import is running. If it were handled or merely put off, one
    // row too many would be there at the end.
    click(ADD_BUTTON);
    std::optional<std::size_t> rows_when_answered;
    // This callback can run only once the event loop does, so the number of rows it records tells
    // how far the import was when the window first answered.
    tk::after(0, [&] { rows_when_answered = mouth_rows.size(); });
    ASSERT_TRUE(tk::run_until([&] { return rows_when_answered.has_value(); }, 30000));
    // Fewer rows than pictures proves that the loop ran in the middle of the import and not just
    // after it.
    EXPECT_LT(*rows_when_answered, count);

    ASSERT_TRUE(tk::run_until([&] { return box("一括読み込み") != nullptr; }, 60000));
    EXPECT_EQ(box("一括読み込み")->option("-message"), "350 枚を口パク設定へ追加しました。");
    EXPECT_FALSE(bulk_import_under_way());
    // Exactly 350 rows, not 351, so the click made during the import was discarded.
    ASSERT_EQ(mouth_rows.size(), count);
    EXPECT_EQ(mouth_tab_row_frames(), count);
    for (std::size_t i = 0; i < count; ++i) {
        const MouthRow& row = *mouth_rows[i];
        ASSERT_EQ(row.path_var.get(), folder.file(numbered(i))) << i;
        // The bands depend on the total, so rows built in an early slice must already have been
        // given the full 350 and not the number added so far.
        EXPECT_EQ(std::make_pair(row.min_var.get(), row.max_var.get()), bulk_band(i, count)) << i;
        EXPECT_EQ(tk::call({row.label, "cget", "-text"}), std::to_string(i + 1));
    }
    EXPECT_EQ(tk::split_list(tk::call({calibration_target_combo, "cget", "-values"})).size(), count);
    EXPECT_EQ(shared.mouth_images.size(), count);
    EXPECT_EQ(shared.mouth_images.back().path, folder.file(numbered(count - 1)));
    // The text from before the import is back in place of the progress message.
    EXPECT_EQ(status_var.get(), "準備完了");

    // The same click adds a row now, which shows that the earlier one was held back by the import
    // and did not simply miss the button.
    click(ADD_BUTTON);
    tk::update();
    EXPECT_EQ(mouth_rows.size(), count + 1);
}

TEST_F(BulkImportTest, ASecondImportOrACloseMidwayLeavesTheRowsWhole) {
    const std::size_t count = 250;
    for (std::size_t i = 0; i < count; ++i) write_text(folder.file(numbered(i)), "x");

    bulk_import_mouth_rows();
    ASSERT_TRUE(bulk_import_under_way());
    // The number of dialogs so far is kept so that a refused second import can be recognised by
    // its asking nothing.
    const std::size_t asked = requests.size();
    bulk_import_mouth_rows();
    EXPECT_EQ(requests.size(), asked);  // not even the folder dialog
    ASSERT_TRUE(tk::run_until([] { return !bulk_import_under_way(); }, 60000));
    ASSERT_EQ(mouth_rows.size(), count);
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(row_paths()[i], numbered(i));

    // Closing ends the import where it stands, with nothing more asked.
    requests.clear();
    // The folder still has all 250 pictures, so this import is again under way when the call
    // returns and can be interrupted by the close.
    bulk_import_mouth_rows();
    ASSERT_TRUE(bulk_import_under_way());
    const std::size_t built = mouth_rows.size();
    bool gone = false;
    // The close finishes through the event loop, so the test waits for the main window to be
    // destroyed before it counts the rows.
    tk::on_destroy(".", [&] { gone = true; });
    close_everything();
    ASSERT_TRUE(tk::run_until([&] { return gone; }, 30000));
    // No slice may run after the close began: the number of rows stays the same and no box reports
    // success.
    EXPECT_EQ(mouth_rows.size(), built);
    EXPECT_EQ(box("一括読み込み"), nullptr);
    EXPECT_EQ(status_var.get(), "終了しています...");
    EXPECT_FALSE(bulk_import_under_way());
    // Both flags belong to the whole process. Left set, they would make the tests that follow
    // believe the program is closing.
    closing_started = false;
    shutdown_event.clear();
}

}  // namespace

namespace {

TEST_F(BulkImportTest, OddNamesReachTheQuestionAndTheRows) {
    // Brackets, dollar signs, braces, quotes and backslashes all mean something to Tcl. The second
    // name contains a backslash, so the question shows just .png for it, while its row must keep
    // the whole path.
    const std::vector<std::string> names = {"[a] $b {c}.png", "it's \"q\" \\.png", "口 閉じ.png"};
    for (const auto& f : names) write_text(folder.file(f), "x");
    bulk_import_mouth_rows();
    const std::string text = box("一括読み込み確認")->option("-message");
    // The shown name is what follows the last slash or backslash.
    for (const auto& f : names)
        EXPECT_NE(text.find("・" + std::string(file_name_of(f)) + "\n"), std::string::npos) << f;
    ASSERT_EQ(mouth_rows.size(), names.size());
    std::vector<std::string> paths;
    for (const auto& row : mouth_rows) paths.push_back(row->path_var.get());
    for (const auto& f : names)
        EXPECT_NE(std::find(paths.begin(), paths.end(), folder.file(f)), paths.end()) << f;
    // The path held for the preview must still name a real file, which it would not if a character
    // had been changed on the way.
    EXPECT_TRUE(fs::is_regular_file(shared.mouth_images.back().path));
}

// Shift_JIS names, as a zip made on another system unpacks them. Real
// pictures, so that only the names could stop the save.
TEST_F(BulkImportTest, NamesThatAreNotUtf8AreLeftOutNamedInTheQuestionAndTheNextSaveSucceeds) {
    // The save below writes settings.json, so the data folder is first moved to a new one
    // belonging to this test.
    const fs::path appdata = x_server().make_dir("names");
    ::setenv("APPDATA", appdata.c_str(), 1);
    setup_data_folder(appdata);
    // In UTF-8 the byte 0x82 can only continue a character, never begin one, so two of the four
    // names are invalid. い.png is valid UTF-8 and must be kept, so being outside ASCII is not what
    // excludes a name.
    for (const char* f : {"\x82\xa0.png", "a.png", "\x82\xa2\x82\xa4.png", "い.png"})
        write_picture(folder.file(f), PictureKind::png);
    mouth_render_mode_var.set("full");
    bulk_import_mouth_rows();
    ASSERT_NE(box("一括読み込み確認"), nullptr);
    EXPECT_EQ(box("一括読み込み確認")->option("-message"),
              "2 枚の画像を検出しました。\n\n・a.png\n・い.png\n\n"
              "次の 2 枚はファイル名が UTF-8 ではないため読み込みません。\n・\\x82\\xa0.png\n・\\x82\\xa2\\x82\\xa4.png"
              "\n\n現在の口パク画像一覧を置き換えて読み込みますか？");
    EXPECT_EQ(row_paths(), (std::vector<std::string>{"a.png", "い.png"}));

    requests.clear();
    // JSON text has to be valid UTF-8, and the library throws when it writes a string that is not,
    // so a single such path among the rows would make every later save fail.
    const bool saved = save_settings();
    ASSERT_TRUE(saved) << (requests.empty() ? "" : requests.back().option("-message"));
    ASSERT_NE(box("保存完了"), nullptr);
    const auto stored = nlohmann::ordered_json::parse(read_text(SETTINGS_PATH));
    ASSERT_EQ(stored["mouth_images"].size(), 2u);
    EXPECT_EQ(stored["mouth_images"][0]["path"], folder.file("a.png"));
    EXPECT_EQ(stored["mouth_images"][1]["path"], folder.file("い.png"));
}

}  // namespace
