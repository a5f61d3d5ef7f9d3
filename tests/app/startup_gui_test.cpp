// The real program started under the harness: its control window, its log
// and its exit statuses, including the start-up failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "harness/harness.h"
#include "support/files.h"
#include "support/program_screens.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string TITLE = "Talvenor 1.0.0 TEST19";
// Both banners leave out what stands before the first bar and end in a newline, so a longer line
// that merely begins alike is not counted.
const std::string BANNER_1 = " | INFO | ==============================\n";
const std::string BANNER_2 = " | INFO | Talvenor 1.0.0 TEST19 起動\n";

int count(const std::string& text, const std::string& part) {
    int n = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Waits for the window with this title (the control window's by default) to
// be shown; nullopt (with the program's output reported) when it never is.
std::optional<unsigned long> shown_window(const harness::Harness& h, harness::Process& p,
                                          const std::string& title = TITLE) {
    // The title may be found before the window is on screen, so the wait has two stages: up to 15
    // s for the title, then up to 10 s until the window is viewable. A slow start can thus take 25
    // s before it counts as failed.
    auto win = h.wait_for_window(title, 15s);
    if (win && harness::wait_until(
                   [&] {
                       auto info = h.window_info(*win);
                       return info && info->viewable;
                   },
                   10s))
        return win;
    // ADD_FAILURE records the failure but does not end the test, so callers must check the result
    // before they dereference it.
    ADD_FAILURE() << "no window \"" << title << "\"; output:\n" << p.output();
    return std::nullopt;
}

// A scene whose data folder holds the settings files given (none: no file).
ProgramScene scene_with(const harness::Harness& h, const std::string& name,
                        const std::optional<std::string>& settings, const std::optional<std::string>& backup) {
    // Cases that share a harness pass different names, so that no case finds the files or the log
    // of an earlier one.
    ProgramScene scene = program_scene(h, name);
    if (settings) write_settings_text(scene, *settings);
    if (backup) write_text(scene.data / "settings_backup.json", *backup);
    return scene;
}

// Starts `argv`, waits for its window, closes it and expects status 0.
void open_and_close(const harness::Harness& h, const std::vector<std::string>& argv, const harness::Env& env) {
    harness::Process p = h.start(argv, env);
    auto win = shown_window(h, p);
    // A fatal assertion leaves only this function; the calling test goes on to its own checks.
    ASSERT_TRUE(win);
    h.close_window(*win);
    EXPECT_EQ(p.wait(15s), 0) << p.output();
}

// Geometry changes arrive asynchronously: true once the frame's corner is at
// (x, y) with a 920x820 client area; the last values seen are reported.
bool settles_at(const harness::Harness& h, unsigned long win, int x, int y) {
    // Declared outside the polling lambda so that the values of the last poll survive for the
    // failure message. They are read afresh on each poll, and a window that cannot be read counts
    // as not settled.
    std::optional<harness::WindowInfo> client, frame;
    bool settled = harness::wait_until(
        [&] {
            client = h.window_info(win);
            // The position is taken from the frame and the size from the client, since a window
            // manager's decoration puts the client's own corner further in.
            frame = h.frame_info(win);
            return client && frame && frame->x == x && frame->y == y && client->width == 920 &&
                   client->height == 820;
        },
        5s);
    // With no client or frame in the last poll there are no numbers to report; the false result
    // still fails the caller's EXPECT_TRUE.
    if (!settled && client && frame)
        ADD_FAILURE() << "frame at " << frame->x << "," << frame->y << ", client " << client->width << "x"
                      << client->height;
    return settled;
}

// The icon Tk gives a window that sets none, as _NET_WM_ICON text.
std::string toolkit_default_icon(const harness::Harness& h) {
    fs::path script = h.temp_dir() / "default-icon.tcl";
    // The temporary stream closes at the end of this statement, so the script is completely
    // written before wish reads it. Its one command sets the title by which the window is found.
    std::ofstream(script) << "wm title . default-icon\n";
    harness::Process wish = h.start({"wish", script.string()});
    auto win = h.wait_for_window("default-icon", 15s);
    std::string icon;
    // The property can appear later than the window, so it is polled until it has text. The
    // assignment inside the condition keeps the last value for the return.
    if (win) harness::wait_until([&] { return !(icon = h.window_property(*win, "_NET_WM_ICON")).empty(); }, 10s);
    if (icon.empty()) ADD_FAILURE() << "no icon on wish's window " << win.value_or(0) << ": " << wish.output();
    // wish stays in its event loop after running the script, so it has to be stopped here.
    wish.stop();
    return icon;
}

// A copy of the program in its own folder, so that what lies beside it can vary.
fs::path program_copy(const harness::Harness& h, const std::string& folder) {
    fs::path dir = h.make_dir(folder);
    // copy_file throws when the target already exists, so each call needs a folder without a copy
    // in it; the icon test numbers its folders prog1, prog2.
    fs::copy_file(harness::Harness::program_path(), dir / "talvenor");
    return dir / "talvenor";
}

}  // namespace

TEST(StartupGui, OpensPlacedControlWindowAndClosesWithStatusZero) {
    harness::Harness h({.openbox = true});
    fs::path appdata = h.make_dir("appdata");
    harness::Process p = h.start_program(appdata);
    auto win = shown_window(h, p);
    ASSERT_TRUE(win);

    // On a 1920x1080 screen the frame's corner is at (60, 40).
    EXPECT_TRUE(settles_at(h, *win, 60, 40));
    // This is the bound that the resize further down runs into.
    EXPECT_NE(h.window_property(*win, "WM_NORMAL_HINTS").find("program specified minimum size: 760 by 680"),
              std::string::npos);
    std::string icon = h.window_property(*win, "_NET_WM_ICON");
    EXPECT_NE(icon.find("Icon (48 x 48)"), std::string::npos) << icon;
    // The 48 x 48 entry alone could come from any icon of that size; the comparison with a plain
    // wish window shows that the program set its own.
    EXPECT_NE(icon, toolkit_default_icon(h)) << "the program icon is missing";

    // The user can shrink it to the minimum and no further.
    h.run({"xdotool", "windowsize", std::to_string(*win), "500", "400"});
    // Asked for 500x400, the window has to end at 760x680. The resize arrives asynchronously,
    // hence the wait.
    EXPECT_TRUE(harness::wait_until(
        [&] {
            auto i = h.window_info(*win);
            return i && i->width == 760 && i->height == 680;
        },
        5s));

    // Read while the program still runs, so the banner must reach the file during start-up and not
    // only at exit.
    std::string log = read_text(appdata / "Talvenor" / "Talvenor.log");
    EXPECT_EQ(count(log, BANNER_1), 1) << log;
    EXPECT_EQ(count(log, BANNER_2), 1) << log;
    EXPECT_EQ(log.find("| ERROR |"), std::string::npos) << log;

    h.close_window(*win);
    EXPECT_EQ(p.wait(15s), 0) << p.output();
}

// Without a window manager, which may fit a window to a small screen on its own.
TEST(StartupGui, SmallScreensMoveTheWindowButNeverShrinkIt) {
    struct Case {
        int width, height;
        int x, y;
    };
    // The 920 pixel client fits a width of 1280, so x stays at 60 as on the large screen, but 820
    // does not fit a height of 720, so y becomes 20. On 800x600 neither fits and both are 20.
    // settles_at also checks that the client is still 920x820.
    for (const Case& c : {Case{1280, 720, 60, 20}, Case{800, 600, 20, 20}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // The screen size is fixed when the harness is made, so every case needs its own.
        harness::Harness h({.width = c.width, .height = c.height});
        harness::Process p = h.start_program(h.make_dir("appdata"));
        auto win = shown_window(h, p);
        ASSERT_TRUE(win);
        EXPECT_TRUE(settles_at(h, *win, c.x, c.y));
        h.close_window(*win);
        EXPECT_EQ(p.wait(15s), 0) << p.output();
    }
}

TEST(StartupGui, RecordsFromTheListedMicrophoneUntilClosed) {
    harness::Harness h({.openbox = true, .pulse = true});
    // pactl prints one line for each stream recording from a source, so any output means that
    // something records. The status is checked first, so that an error message is not taken for a
    // stream.
    auto recording = [&] {
        auto r = h.run({"pactl", "list", "short", "source-outputs"});
        return r.status == 0 && !r.output.empty();
    };
    harness::Process p = h.start_program(h.make_dir("appdata"));
    auto win = shown_window(h, p);
    ASSERT_TRUE(win);
    EXPECT_TRUE(harness::wait_until(recording, 10s)) << p.output();
    h.close_window(*win);
    EXPECT_EQ(p.wait(15s), 0) << p.output();
    // Asked once, without a wait, because the process has already ended and its stream must have
    // gone with it.
    EXPECT_FALSE(recording());
}

TEST(StartupGui, DataFolderLandsWhereTheEnvironmentSays) {
    harness::Harness h({.openbox = true});
    struct Case {
        const char* name;
        std::vector<std::string> env_args;  // for env(1) before the program
        fs::path home;
        fs::path log;
    };
    const fs::path home1 = h.make_dir("home1"), home2 = h.make_dir("home2"), home3 = h.make_dir("home3");
    // Neither "new" nor "deeper" exists yet, so the program has to create the whole chain of
    // folders.
    const fs::path deeper = h.temp_dir() / "new" / "deeper";
    const Case cases[] = {
        {"APPDATA unset", {"-u", "APPDATA"}, home1, home1 / "Talvenor" / "Talvenor.log"},
        {"APPDATA empty", {"APPDATA="}, home2, home2 / "Talvenor" / "Talvenor.log"},
        {"missing parents", {"APPDATA=" + deeper.string()}, home3, deeper / "Talvenor" / "Talvenor.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // env(1) can remove a variable with -u as well as set it to nothing, which are two
        // different cases here. It takes its own arguments first and then the program to run, so
        // the order of the pushes matters.
        std::vector<std::string> argv{"env"};
        argv.insert(argv.end(), c.env_args.begin(), c.env_args.end());
        argv.push_back(harness::Harness::program_path().string());
        // Each case has its own home, so a log found under home1 or home2 can only come from that
        // case. In the third, APPDATA is set and must win over HOME.
        open_and_close(h, argv, {{"HOME", c.home.string()}});
        EXPECT_EQ(count(read_text(c.log), BANNER_2), 1);
    }
}

TEST(StartupGui, UnreadableSettingsShowTheirBoxThenStartAndKeepTheFiles) {
    harness::Harness h({.openbox = true});
    struct Case {
        std::optional<std::string> settings;  // none: no file
        std::optional<std::string> backup;
        std::string box_title;
    };
    // Under a known key and an unknown one; copying it once crashed every start.
    const std::string deep = "[" + std::string(100000, '[') + std::string(100000, ']') + "]";
    // The title depends on whether the backup can be used. A truncated file or one nested too
    // deeply is replaced by a backup holding an object. "[]" and "5" are valid JSON but not
    // objects, so that pair leaves nothing to load, as does a missing or equally deep backup. The
    // nested value has 100001 levels: the outer bracket and 100000 inside it.
    const Case cases[] = {
        {"{\"mouth_x\": ", R"({"mouth_x": 33})", "設定をバックアップから復旧しました"},
        {"\xEF\xBB\xBF{}", std::nullopt, "設定を読み込めませんでした"},
        {"[]", "5", "設定を読み込めませんでした"},
        {R"({"mouth_images": )" + deep + "}", R"({"mouth_x": 33})", "設定をバックアップから復旧しました"},
        {R"({"unknown": )" + deep + "}", R"({"unknown": )" + deep + "}", "設定を読み込めませんでした"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box_title);
        // The folder is numbered because box titles repeat among the cases and could not keep them
        // apart.
        ProgramScene scene = scene_with(h, "appdata" + std::to_string(++n), c.settings, c.backup);

        scene.program = h.start_program(scene.appdata);
        auto box = shown_window(h, scene.program, c.box_title);
        ASSERT_TRUE(box);
        // Start-up waits for the box: the control window is still empty.
        EXPECT_TRUE(scene.program.running());
        // Closing the box lets start-up go on; only then is the control window waited for and
        // closed.
        h.close_window(*box);

        auto win = shown_window(h, scene.program);
        ASSERT_TRUE(win);
        h.close_window(*win);
        EXPECT_EQ(scene.program.wait(15s), 0) << scene.program.output();
        // Even when the backup supplied the settings, neither file may be rewritten by the start
        // or the close, so the broken original remains for the user. Both are compared byte for
        // byte.
        if (c.settings) {
            EXPECT_EQ(read_text(scene.data / "settings.json"), *c.settings);
        }
        if (c.backup) {
            EXPECT_EQ(read_text(scene.data / "settings_backup.json"), *c.backup);
        }
    }
}

// Closing the control window while a start-up box waits is a close like any
// other: status 0, no unhandled error, every file as it was.
TEST(StartupGui, ClosingTheWindowDuringAStartUpBoxEndsWithStatusZeroAndKeepsTheFiles) {
    harness::Harness h({.openbox = true});
    struct Case {
        std::string settings;
        std::optional<std::string> backup;
        std::string box_title;
    };
    const Case cases[] = {
        {"{\"mouth_x\": ", R"({"mouth_x": 33})", "設定をバックアップから復旧しました"},
        {"[]", std::nullopt, "設定を読み込めませんでした"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box_title);
        ProgramScene scene = scene_with(h, "closed" + std::to_string(++n), c.settings, c.backup);

        scene.program = h.start_program(scene.appdata);
        ASSERT_TRUE(shown_window(h, scene.program, c.box_title));
        // The box is waited for first and left open, so this close reaches the control window
        // while start-up is still held by the box.
        auto win = shown_window(h, scene.program);
        ASSERT_TRUE(win);
        h.close_window(*win);
        EXPECT_EQ(scene.program.wait(15s), 0) << scene.program.output();

        const std::string log = read_text(scene.data / "Talvenor.log");
        // A close at this point must unwind start-up quietly and not surface as an unhandled
        // error.
        EXPECT_EQ(count(log, "未処理エラー"), 0) << log;
        EXPECT_EQ(count(log, "| ERROR | "), 1) << log;  // the settings file's own
        EXPECT_EQ(read_text(scene.data / "settings.json"), c.settings);
        if (c.backup) {
            EXPECT_EQ(read_text(scene.data / "settings_backup.json"), *c.backup);
        }
        // Comparing the full set of names also catches files that should not appear, such as a
        // temporary file or a backup made during the close.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(scene.data)) names.insert(entry.path().filename().string());
        std::set<std::string> expected{"settings.json", "Talvenor.log"};
        if (c.backup) expected.insert("settings_backup.json");
        EXPECT_EQ(names, expected);
    }
}

// Values of a kind the program never writes, as a hand-edited file may hold.
TEST(StartupGui, ScalarsOfTheWrongKindOpenWithTheKeysDefaultsAndKeepTheFile) {
    harness::Harness h({.openbox = true});
    ProgramScene scene = program_scene(h);
    // Three ways for a number to be wrong: text in x, a value in y that is valid JSON but far
    // beyond what an integer type holds, and text in width.
    const std::string bad_transform = R"({"a": {"x": "abc", "y": 1e20, "width": "wide"}})";
    // The same bad transform goes under three keys, next to bad scalars for numbers, switches and
    // a mode.
    const std::string stored = R"({"blink_min_interval": "abc", "blink_max_interval": "abc",
        "vowel_sensitivity": "NaN", "vowel_silence_threshold": "abc", "mouth_x": "abc", "mouth_width": 1e20,
        "blink_test_display": "abc", "vowel_mode_enabled": "abc", "obs_mode": "abc",
        "full_vowel_adjust_mode": "abc", "full_blink_vowel_adjust_mode": "abc", "vowel_adjust_mode": "abc",
        "full_vowel_transforms": )" + bad_transform + R"(, "full_blink_vowel_transforms": )" + bad_transform +
                               R"(, "vowel_transforms": )" + bad_transform + "}";
    write_settings_text(scene, stored);

    ASSERT_TRUE(start_and_reach(h, scene));
    // Defaults belong to the key and not to the kind of value: the same bad width gives 400 in the
    // full transform but 80 in the plain one.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"blink_min_interval_var", "3.0"},        {"blink_max_interval_var", "7.0"},
        {"vowel_sensitivity_var", "1.0"},         {"vowel_silence_threshold_var", "0.008"},
        {"mouth_x_var", "0"},                     {"vowel_mode_enabled_var", "0"},
        {"full_vowel_transform_vars_a_x", "0"},   {"full_vowel_transform_vars_a_y", "0"},
        {"full_vowel_transform_vars_a_width", "400"}, {"vowel_transform_vars_a_width", "80"},
        {"status_var", "準備完了"},
    };
    // Tcl's set with a name alone returns the variable's value, so this reads the program's
    // variables without changing them.
    for (const auto& [name, value] : expected) EXPECT_EQ(send_to_program("set " + name), value) << name;
    tk::shutdown();
    h.close_window(*scene.control);
    EXPECT_EQ(scene.program.wait(15s), 0) << scene.program.output();

    // Falling back to defaults happens in memory only; the start and the close leave the user's
    // text as it was.
    EXPECT_EQ(read_text(scene.data / "settings.json"), stored);
    const std::string log = read_text(scene.data / "Talvenor.log");
    // A nested value is named by its whole path, as in full_vowel_transforms.a.width. The newline
    // after the name makes the match exact, so a longer path beginning alike would not do.
    for (const char* where :
         {"blink_min_interval", "vowel_sensitivity", "obs_mode", "full_vowel_transforms.a.width"})
        EXPECT_NE(log.find(std::string("| WARNING | 設定値の形式が正しくないため既定値を使います: ") + where + "\n"),
                  std::string::npos)
            << where << "\n" << log;
    EXPECT_EQ(log.find("| ERROR |"), std::string::npos) << log;
}

TEST(StartupGui, NoDisplayEndsWithStatusOneAfterLoggingTheError) {
    harness::Harness h;
    fs::path appdata = h.make_dir("appdata");
    fs::path log = appdata / "Talvenor" / "Talvenor.log";
    {
        // An empty DISPLAY leaves Tk no screen to open. The data folder and the log do not depend
        // on it, so the error can still be logged.
        harness::Process p = h.start_program(appdata, {}, {{"DISPLAY", ""}});
        EXPECT_EQ(p.wait(15s), 1) << p.output();
    }
    std::string text = read_text(log);
    EXPECT_EQ(count(text, BANNER_2), 1) << text;
    EXPECT_NE(text.find("| ERROR | 未処理エラー"), std::string::npos) << text;

    // Each start appends its banner, also after a failed one.
    open_and_close(h, {harness::Harness::program_path().string()}, {{"APPDATA", appdata.string()}});
    // One banner from the failed start and one from this one; a log truncated at opening would
    // hold just one.
    EXPECT_EQ(count(read_text(log), BANNER_2), 2);
}

TEST(StartupGui, UnusableDataFolderOrLogEndsWithStatusOne) {
    harness::Harness h;
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path&)> prepare;  // makes APPDATA from an empty folder
        // Null where the test checks only the status and the untouched files.
        const char* reason = nullptr;                       // on standard error
    };
    const Case cases[] = {
        {"a file where the data folder should be",
         [](const fs::path& dir) {
             // The same text goes into every file laid down here, so the walk at the end can
             // compare each regular file with it.
             std::ofstream(dir / "Talvenor") << "keep me";
             return dir;
         }},
        {"APPDATA below a file",
         [](const fs::path& dir) {
             std::ofstream(dir / "plain") << "keep me";
             // A plain file cannot contain folders, so nothing can be created below this path.
             return dir / "plain";
         }},
        {"a folder where the log file should be",
         [](const fs::path& dir) {
             // Creates the last component as a folder too, so the log's own name is taken by a
             // directory.
             fs::create_directories(dir / "Talvenor" / "Talvenor.log");
             return dir;
         },
         "Talvenor.log: not a regular file"},
        // Nobody reads it: an open that waited for a reader would hang the start.
        {"a named pipe where the log file should be",
         [](const fs::path& dir) {
             fs::create_directories(dir / "Talvenor");
             // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot
             // be used in a lambda that returns a path.
             EXPECT_EQ(::mkfifo((dir / "Talvenor" / "Talvenor.log").c_str(), 0600), 0);
             return dir;
         },
         "Talvenor.log: not a regular file"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path dir = h.make_dir("case" + std::to_string(++n));
        // The returned path may lie below a plain file, so the walk at the end goes through dir
        // and not through appdata.
        fs::path appdata = c.prepare(dir);
        harness::Process p = h.start_program(appdata);
        // The time limit is also what catches a start that hangs on the named pipe.
        EXPECT_EQ(p.wait(15s), 1) << p.output();
        if (c.reason) {
            EXPECT_NE(p.output().find(c.reason), std::string::npos) << p.output();
        }
        // No waiting is needed: the process has ended, so one look is enough.
        EXPECT_FALSE(h.wait_for_window(TITLE, 0ms));
        // What was there before is untouched and nothing was added.
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            // Folders have no text to compare, and reading the named pipe would block, since
            // nothing writes to it.
            if (entry.is_regular_file()) {
                EXPECT_EQ(read_text(entry.path()), "keep me") << entry.path();
            }
            EXPECT_NE(entry.path().filename(), "settings.json");
        }
    }
}

TEST(StartupGui, MigratesTheSettingsFileBesideTheProgram) {
    harness::Harness h({.openbox = true});
    // A copy in its own folder lets the test put a settings.json beside the program without
    // touching the folder of the built one.
    fs::path program = program_copy(h, "prog");
    std::ofstream(program.parent_path() / "settings.json") << R"({"mouth_x": 12})";
    fs::path appdata = h.make_dir("appdata");
    open_and_close(h, {program.string()}, {{"APPDATA", appdata.string()}});
    std::string migrated = read_text(appdata / "Talvenor" / "settings.json");
    // Looks for this one entry and not the whole text, so the migrated file may hold other keys as
    // well.
    EXPECT_NE(migrated.find("\"mouth_x\": 12"), std::string::npos) << migrated;
    // Migration copies: the old file stays where it was, unchanged.
    EXPECT_EQ(read_text(program.parent_path() / "settings.json"), R"({"mouth_x": 12})");
}

TEST(StartupGui, GuideOpensByItselfUntilTheFirstRunIsCompleted) {
    harness::Harness h({.openbox = true});
    struct Case {
        const char* settings;  // nullptr: a fresh installation
        bool guide;
    };
    int n = 0;
    // The last case has to show an absence, so it waits 1500 ms, three times the 500 ms after
    // which the guide is due. The first two allow up to 10 s for it to appear, so a slow machine
    // does not fail them.
    for (const Case& c : {Case{nullptr, true}, Case{R"({"first_run_completed": false})", true},
                          Case{R"({"first_run_completed": true})", false}}) {
        SCOPED_TRACE(c.settings ? c.settings : "fresh");
        fs::path appdata = h.make_dir("appdata" + std::to_string(++n));
        if (c.settings) {
            fs::create_directories(appdata / "Talvenor");
            std::ofstream(appdata / "Talvenor" / "settings.json") << c.settings;
        }
        harness::Process p = h.start_program(appdata);
        auto win = shown_window(h, p);
        ASSERT_TRUE(win);
        // Scheduled 500 ms after the event loop starts.
        EXPECT_EQ(h.wait_for_window("Talvenor - 使い方", c.guide ? 10s : 1500ms).has_value(), c.guide);
        h.close_window(*win);
        EXPECT_EQ(p.wait(15s), 0) << p.output();
    }
}

TEST(StartupGui, IconMissingOrBroken) {
    harness::Harness h({.openbox = true});
    const std::string default_icon = toolkit_default_icon(h);
    // An empty text here would make the comparisons below meaningless, so the test ends at once.
    ASSERT_NE(default_icon, "");
    struct Case {
        const char* name;
        std::optional<std::string> icon;  // app.ico beside the program
        bool logged;
    };
    const Case cases[] = {
        {"missing", std::nullopt, false},
        {"not an icon", "this is not an icon", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = "prog" + std::to_string(++n);
        // What lies beside the copy is decided by the case alone: no app.ico in the first, a text
        // file of that name in the second.
        fs::path program = program_copy(h, folder);
        if (c.icon) {
            std::ofstream(program.parent_path() / "app.ico") << *c.icon;
        }
        fs::path appdata = h.make_dir(folder + "-appdata");

        harness::Process p = h.start({program.string()}, {{"APPDATA", appdata.string()}});
        auto win = shown_window(h, p);
        ASSERT_TRUE(win);
        // In both cases the window keeps the toolkit's icon, and the program starts and closes
        // normally.
        EXPECT_EQ(h.window_property(*win, "_NET_WM_ICON"), default_icon);
        h.close_window(*win);
        EXPECT_EQ(p.wait(15s), 0) << p.output();

        std::string log = read_text(appdata / "Talvenor" / "Talvenor.log");
        // Checked in both directions: a broken icon must be logged, while a missing one must leave
        // no error.
        EXPECT_EQ(log.find("| ERROR | メインアイコン設定失敗") != std::string::npos, c.logged) << log;
        EXPECT_EQ(log.find("未処理エラー"), std::string::npos) << log;
    }
}
