// The whole program against picture bombs in its settings or picked, pictures
// without pixels or rewritten while read, and an X server that goes away: it
// opens, or ends with status 1 and a record, and nothing stored changes.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <signal.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "assets/picture_files.h"
#include "harness/harness.h"
#include "preview/picture_fixtures.h"
#include "support/program_screens.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const PREVIEW = "Talvenor - OBS Preview";

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST(HostileProgram, PictureBombsInTheSettingsStillOpenAndDrawTheRest) {
    harness::Harness h({.openbox = true});
    IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
    ProgramScene scene = program_scene(h);
    FixtureDir dir;
    const std::string character = dir.png("character.png", {300, 400}, {40, 60, 220});
    const std::string mouth = dir.png("mouth.png", {200, 100}, {220, 30, 30});
    const std::string bomb_png = dir.hostile("bomb.png", Hostile::png_30000);
    const std::string bomb_jpeg = dir.hostile("bomb.jpg", Hostile::jpeg_30000);
    const std::string stored = R"({
  "first_run_completed": true,
  "character_path": ")" + character + R"(",
  "blink_path": ")" + bomb_png + R"(",
  "full_vowel_paths": {"closed": ")" + bomb_jpeg + R"("},
  "mouth_images": [{"path": ")" + mouth + R"(", "min": 0.0, "max": 1.0, "x": 0, "y": 60, "width": 100000}]
}
)";
    write_settings_text(scene, stored);

    ASSERT_TRUE(start_shown(h, scene));
    auto preview = h.wait_for_window(PREVIEW, 20s);
    ASSERT_TRUE(preview) << scene.program.output();
    std::optional<harness::WindowInfo> client;
    ASSERT_TRUE(harness::wait_until([&] { return (client = h.window_info(*preview)) && client->viewable; }, 10s));
    std::this_thread::sleep_for(1500ms);  // many frames, each asking for the huge mouth

    // The character is drawn; the mouth that would cover (400, 360) is left out.
    const fs::path shot = h.temp_dir() / "shot.png";
    h.screenshot(shot);
    Picture loaded = adopt_surface(IMG_Load(shot.c_str()), "IMG_Load");
    Picture screen = adopt_surface(SDL_ConvertSurfaceFormat(loaded.get(), PICTURE_FORMAT, 0), "convert");
    auto at = [&](int x, int y) { return pixel_at(screen.get(), client->x + x, client->y + y); };
    EXPECT_TRUE(near(at(400, 250), {40, 60, 220}, 2)) << at(400, 250);
    EXPECT_TRUE(near(at(400, 360), {40, 60, 220}, 2)) << at(400, 360);
    EXPECT_TRUE(near(at(10, 10), {0, 255, 0}, 2)) << at(10, 10);
    // Nothing near the 3.6 GB a decoded bomb or the 20 GB the mouth would take.
    const long peak = peak_memory_kb(scene.program.pid());
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 1'000'000) << peak;

    const std::string log = read_text(scene.data / "Talvenor.log");
    EXPECT_EQ(count_of(log, "| ERROR | 瞬き画像読み込み失敗: "), 1) << log;
    EXPECT_EQ(count_of(log, "| ERROR | 完成母音画像読み込み失敗: "), 1) << log;
    EXPECT_EQ(count_of(log, "picture too large: 30000x30000"), 2) << log;
    EXPECT_EQ(count_of(log, "| ERROR | 描画サイズが大きすぎるため画像を表示しません: 200x100 → 100000x50000"), 1)
        << log;
    EXPECT_EQ(count_of(log, "Previewスレッドで予期しないエラー"), 0) << log;

    h.close_window(*scene.control);
    EXPECT_EQ(scene.program.wait(10s), 0) << scene.program.output();
    EXPECT_EQ(read_text(scene.data / "settings.json"), stored);
    EXPECT_EQ(names_in(scene.data), (std::set<std::string>{"settings.json", "Talvenor.log"}));
}

// A PNG of 16x16 whose 2 MB of image data inflate to 2 GB, stored as the
// eyes-closed picture and then picked as the character: the preview refuses
// it at once with its record, the picker with its box, and the control
// window answers all the while.
TEST(HostileProgram, ImageDataBombsStoredOrPickedAreRefusedAtOnce) {
    harness::Harness h({.openbox = true});
    ProgramScene scene = program_scene(h);
    FixtureDir dir;
    const std::string character = dir.png("character.png", {300, 400}, {40, 60, 220});
    const std::string bomb = dir.file("bomb.png");
    write_rgba_png(bomb, 16, 16, image_data_with_surplus(rgba_rows(16, 16, {200, 30, 30, 255}), 2000));
    const std::string stored = R"({
  "first_run_completed": true,
  "character_path": ")" + character + R"(",
  "blink_path": ")" + bomb + R"("
}
)";
    write_settings_text(scene, stored);
    const auto log = [&] { return read_text(scene.data / "Talvenor.log"); };

    ASSERT_TRUE(start_and_reach(h, scene));
    ASSERT_TRUE(h.wait_for_window(PREVIEW, 20s)) << scene.program.output();
    const auto refused = [&] { return count_of(log(), "| ERROR | 瞬き画像読み込み失敗: ") >= 1; };
    EXPECT_TRUE(harness::wait_until(refused, 30s)) << log();
    // Inflating it all would take the preview thread several seconds of work.
    EXPECT_LT(cpu_seconds(scene.program.pid()), 3.0);

    const double before_pick = cpu_seconds(scene.program.pid());
    send_to_program("after 0 [list [find_widget . Button -text 画像を選択] invoke]");
    ASSERT_TRUE(h.wait_for_window("キャラクター画像を選択", 10s));
    // Typed into the file dialog's name field, then its open button, as a user does.
    const std::string dialog = ".__tk_filedialog.contents.f2";
    send_to_program(dialog + ".ent delete 0 end; " + dialog + ".ent insert 0 {" + bomb + "}; after 0 {" + dialog +
                    ".ok invoke}");
    const auto box = h.wait_for_window("画像を使用できません", 10s);
    ASSERT_TRUE(box) << log();
    // Validating it all would hold the control window for several seconds.
    EXPECT_LT(cpu_seconds(scene.program.pid()) - before_pick, 2.0);
    EXPECT_EQ(send_to_program(".__tk__messagebox.msg cget -text"),
              "この画像を読み込めません。\n画像が壊れている可能性があります。");
    EXPECT_EQ(send_to_program("set character_path_var"), character);
    EXPECT_EQ(count_of(log(), "| ERROR | 画像検証失敗: " + bomb), 1) << log();
    // Each refusal, the preview's (once per reload, and start-up may ask for
    // a second) and the picker's, names the bound.
    EXPECT_EQ(count_of(log(), "PNG image data far beyond its size: "),
              count_of(log(), "| ERROR | 瞬き画像読み込み失敗: ") + 1)
        << log();
    h.close_window(*box);
    ASSERT_TRUE(harness::wait_until([&] { return !h.wait_for_window("画像を使用できません", 100ms); }, 5s));
    tk::shutdown();

    h.close_window(*scene.control);
    EXPECT_EQ(scene.program.wait(10s), 0) << scene.program.output();
    EXPECT_EQ(read_text(scene.data / "settings.json"), stored);
    EXPECT_EQ(count_of(log(), "Previewスレッドで予期しないエラー"), 0) << log();
}

const char* const UNREADABLE = "この画像を読み込めません。\n画像が壊れている可能性があります。";

// What the character picker answered: the text of its refusal box ("" when
// it took the picture) and the seconds from the dialog's open button on.
struct PickAnswer {
    std::string refusal;
    double cpu_seconds = 0;  // the program's, from the open button on
};

// Picks `path` as the character, typed into the file dialog's name field as
// a user does, and closes the refusal box if one comes.
PickAnswer pick_character(const harness::Harness& h, const harness::Process& program, const std::string& path) {
    send_to_program("after 0 [list [find_widget . Button -text 画像を選択] invoke]");
    EXPECT_TRUE(h.wait_for_window("キャラクター画像を選択", 10s));
    const std::string dialog = ".__tk_filedialog.contents.f2";
    const double started = cpu_seconds(program.pid());
    send_to_program(dialog + ".ent delete 0 end; " + dialog + ".ent insert 0 {" + path + "}; after 0 {" + dialog +
                    ".ok invoke}");
    PickAnswer answer;
    const bool answered = harness::wait_until([&] {
        if (send_to_program("set character_path_var") == path) return true;
        if (send_to_program("winfo exists .__tk__messagebox") != "1") return false;
        answer.refusal = send_to_program(".__tk__messagebox.msg cget -text");
        return true;
    }, 10s);
    answer.cpu_seconds = cpu_seconds(program.pid()) - started;
    EXPECT_TRUE(answered) << path;
    if (!answer.refusal.empty()) {
        send_to_program("after 0 {.__tk__messagebox.ok invoke}");
        EXPECT_TRUE(harness::wait_until([] { return send_to_program("winfo exists .__tk__messagebox") == "0"; }, 5s));
    }
    return answer;
}

// A PNG of 8x0 pixels as the first mouth row's picture, stored and then
// picked as the character: the preview leaves the row out with its record,
// the picker and the save each refuse it as unreadable at once, and the
// program ends normally.
TEST(HostileProgram, APictureWithoutPixelsIsRefusedWhereverItIsUsed) {
    harness::Harness h({.openbox = true});
    ProgramScene scene = program_scene(h);
    FixtureDir dir;
    const std::string character = dir.png("character.png", {300, 400}, {40, 60, 220});
    const std::string empty = dir.hostile("empty.png", Hostile::png_no_height);
    const std::string stored = R"({
  "first_run_completed": true,
  "character_path": ")" + character + R"(",
  "mouth_images": [{"path": ")" + empty + R"(", "min": 0.0, "max": 1.0, "x": 0, "y": 60, "width": 100}]
}
)";
    write_settings_text(scene, stored);
    const auto log = [&] { return read_text(scene.data / "Talvenor.log"); };

    ASSERT_TRUE(start_and_reach(h, scene));
    ASSERT_TRUE(h.wait_for_window(PREVIEW, 20s)) << scene.program.output();
    const auto refused = [&] { return count_of(log(), "| ERROR | 口画像読み込み失敗: " + empty) >= 1; };
    EXPECT_TRUE(harness::wait_until(refused, 5s)) << log();

    const PickAnswer picked = pick_character(h, scene.program, empty);
    EXPECT_EQ(picked.refusal, UNREADABLE);
    EXPECT_LT(picked.cpu_seconds, 2.0);
    EXPECT_EQ(send_to_program("set character_path_var"), character);

    send_to_program("after 0 {[find_widget . Button -text 設定を保存] invoke}");
    ASSERT_TRUE(harness::wait_until([] { return send_to_program("winfo exists .__tk__messagebox") == "1"; }, 5s));
    EXPECT_EQ(send_to_program("wm title .__tk__messagebox"), "口画像 1 エラー");
    EXPECT_EQ(send_to_program(".__tk__messagebox.msg cget -text"), UNREADABLE);
    send_to_program("after 0 {.__tk__messagebox.ok invoke}");

    EXPECT_EQ(count_of(log(), "| ERROR | 画像検証失敗: " + empty), 2) << log();
    // The preview's refusals (start-up may reload twice), the picker's, the save's.
    EXPECT_EQ(count_of(log(), "picture of no width or height: 8x0"),
              count_of(log(), "| ERROR | 口画像読み込み失敗: ") + 2)
        << log();
    tk::shutdown();
    h.close_window(*scene.control);
    EXPECT_EQ(scene.program.wait(10s), 0) << scene.program.output();
    EXPECT_EQ(read_text(scene.data / "settings.json"), stored);
    EXPECT_EQ(count_of(log(), "Previewスレッドで予期しないエラー"), 0) << log();
}

// 64x64 pictures behind a text chunk of 40 MB, or behind 300 compressed
// text chunks inflating to 2.4 GB from 2.3 MB: nothing draws those chunks,
// so the picker takes each at once and the preview loads it, in little
// memory.
TEST(HostileProgram, ChunksNothingDrawsCostNothingWhenPicked) {
    harness::Harness h({.openbox = true});
    ProgramScene scene = program_scene(h);
    FixtureDir dir;
    const std::string character = dir.png("character.png", {300, 400}, {40, 60, 220});
    const std::string rows = zlib_stream(rgba_rows(64, 64, {200, 30, 30, 255}));
    const std::string text = dir.file("text.png"), compressed = dir.file("compressed.png");
    write_rgba_png(text, 64, 64, rows, text_chunk(40 << 20));
    write_rgba_png(compressed, 64, 64, rows, compressed_text_chunks(300, 7900000));
    write_settings(scene, {{"character_path", character}});
    const auto log = [&] { return read_text(scene.data / "Talvenor.log"); };

    ASSERT_TRUE(start_and_reach(h, scene));
    ASSERT_TRUE(h.wait_for_window(PREVIEW, 20s)) << scene.program.output();
    for (const std::string& path : {text, compressed}) {
        SCOPED_TRACE(path);
        const PickAnswer picked = pick_character(h, scene.program, path);
        EXPECT_EQ(picked.refusal, "");
        EXPECT_LT(picked.cpu_seconds, 2.0);
        EXPECT_EQ(send_to_program("set status_var"), "キャラクター画像を読み込みました");
    }
    std::this_thread::sleep_for(500ms);  // the preview's reload of the last one
    const long peak = peak_memory_kb(scene.program.pid());
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 500'000) << peak;
    EXPECT_EQ(count_of(log(), "| ERROR | "), 0) << log();
    tk::shutdown();
    h.close_window(*scene.control);
    EXPECT_EQ(scene.program.wait(10s), 0) << scene.program.output();
}

// A picture file rewritten in place over and over, between a 300x400
// picture and a 16385x400 one beyond the picture limit, while it is picked
// as the character again and again and the preview reloads it each time:
// every pick is answered at once, taken or refused as unreadable, the
// preview never shows the other picture's rows in the first one's size, and
// the program ends normally.
TEST(HostileProgram, APictureRewrittenWhileReadIsTakenOrRefusedWhole) {
    harness::Harness h({.openbox = true});
    ProgramScene scene = program_scene(h);
    FixtureDir dir;
    const std::string character = dir.png("character.png", {300, 400}, {40, 60, 220});
    // Texts in front of the image data, so that the rows come many reads
    // after the header.
    std::string texts;
    for (int i = 0; i < 100; ++i) texts += text_chunk(8 << 10);
    const auto version = [&](int width, Rgba colour) {
        return rgba_png(width, 400, zlib_stream(rgba_rows(width, 400, colour)), texts);
    };
    const Rgba green{40, 200, 120, 255}, red{200, 30, 30, 255};
    std::string small = version(300, green), large = version(16385, red);
    const std::size_t length = std::max(small.size(), large.size());
    small.resize(length, '\0');  // past IEND
    large.resize(length, '\0');
    const std::string rewritten = dir.file("rewritten.png");
    write_text(rewritten, small);
    write_settings(scene, {{"character_path", character}});
    const auto log = [&] { return read_text(scene.data / "Talvenor.log"); };

    ASSERT_TRUE(start_and_reach(h, scene));
    std::optional<harness::WindowInfo> client;
    ASSERT_TRUE(wait_for_preview(h, scene.program, client));
    std::atomic<bool> done = false;
    std::thread writer([&] {
        const int fd = ::open(rewritten.c_str(), O_WRONLY);
        for (int i = 0; !done; ++i) {
            const std::string& bytes = i % 2 ? large : small;
            EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        }
        ::close(fd);
    });
    const fs::path shot = h.temp_dir() / "shot.png";
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const PickAnswer picked = pick_character(h, scene.program, rewritten);
        EXPECT_TRUE(picked.refusal.empty() || picked.refusal == UNREADABLE) << picked.refusal;
        EXPECT_LT(picked.cpu_seconds, 2.0);
        send_to_program("set character_path_var {" + character + "}");
        // The character as the preview reloaded it: the small picture, none
        // (the background) when its read was refused, or the one before
        // when the pick was.
        std::this_thread::sleep_for(500ms);
        h.screenshot(shot);
        Picture loaded = adopt_surface(IMG_Load(shot.c_str()), "IMG_Load");
        Picture screen = adopt_surface(SDL_ConvertSurfaceFormat(loaded.get(), PICTURE_FORMAT, 0), "convert");
        const Rgba middle = pixel_at(screen.get(), client->x + 400, client->y + 300);
        EXPECT_TRUE(near(middle, green, 2) || near(middle, {0, 255, 0}, 2) || near(middle, {40, 60, 220}, 2))
            << middle;
    }
    done = true;
    writer.join();
    tk::shutdown();
    h.close_window(*scene.control);
    EXPECT_EQ(scene.program.wait(10s), 0) << scene.program.output();
    EXPECT_EQ(count_of(log(), "予期しない"), 0) << log();
}

// Thirty-two mouth rows naming different pictures at the picture limit
// (8192 x 8192, 256 MB each decoded) beside a small character: three fit
// the reload's budget, and each of the other twenty-nine is refused from its
// header with its record, without being decoded, so the reload ends in the
// time three decodes take, where decoding each before refusing it took
// thirty-two.
TEST(HostileProgram, PicturesPastTheReloadBudgetAreRefusedWithoutDecoding) {
    harness::Harness h({.openbox = true});
    ProgramScene scene = program_scene(h);
    FixtureDir dir;
    const std::string character = dir.png("character.png", {300, 400}, {40, 60, 220});
    const std::string first = dir.file("mouth0.png");
    write_rgba_png(first, 8192, 8192, one_colour_image_data(8192, 8192, {220, 30, 30, 255}));
    std::string rows;
    for (int i = 0; i < 32; ++i) {
        const std::string path = dir.file("mouth" + std::to_string(i) + ".png");
        if (i > 0) fs::copy_file(first, path);
        rows += std::string(i ? ",\n" : "") + R"(    {"path": ")" + path +
                R"(", "min": 0.0, "max": 1.0, "x": 0, "y": 0, "width": 100})";
    }
    const std::string stored = R"({
  "first_run_completed": true,
  "character_path": ")" + character + R"(",
  "mouth_images": [
)" + rows + R"(
  ]
}
)";
    write_settings_text(scene, stored);
    const auto log = [&] { return read_text(scene.data / "Talvenor.log"); };
    const std::string refused = "| ERROR | 口画像読み込み失敗: ";

    ASSERT_TRUE(start_shown(h, scene));
    ASSERT_TRUE(h.wait_for_window(PREVIEW, 20s)) << scene.program.output();
    EXPECT_TRUE(harness::wait_until([&] { return count_of(log(), refused) >= 29; }, 90s)) << log();
    // Decoding the three that fit is about 5 s of work; decoding all
    // thirty-two before refusing them, 20 s or more.
    const double work = cpu_seconds(scene.program.pid());
    EXPECT_LT(work, 10.0) << work << " s";

    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(count_of(log(), "| ERROR | "), 29) << log();
    EXPECT_EQ(count_of(log(), refused), 29) << log();
    EXPECT_EQ(count_of(log(), " bytes) beyond the budget of one reload: "), 29) << log();
    for (int i = 3; i < 32; ++i) EXPECT_EQ(count_of(log(), "mouth" + std::to_string(i) + ".png"), 1) << log();
    const long peak = peak_memory_kb(scene.program.pid());
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 1'900'000) << peak;

    h.close_window(*scene.control);
    EXPECT_EQ(scene.program.wait(10s), 0) << scene.program.output();
    EXPECT_EQ(read_text(scene.data / "settings.json"), stored);
}

// Both the control window's and the preview's connections break at once:
// one thread logs and ends the process, the other never runs exit handlers.
TEST(HostileProgram, TheXServerGoingAwayEndsWithStatusOneAndOneRecord) {
    harness::Harness h;
    ProgramScene scene = program_scene(h);
    const std::string stored = "{\n  \"first_run_completed\": true\n}\n";
    write_settings_text(scene, stored);

    ASSERT_TRUE(start_shown(h, scene));
    ASSERT_TRUE(h.wait_for_window(PREVIEW, 20s)) << scene.program.output();
    std::this_thread::sleep_for(500ms);

    ASSERT_EQ(kill(h.server_pids()[0], SIGKILL), 0);
    EXPECT_EQ(scene.program.wait(10s), 1) << scene.program.output();

    const std::string log = read_text(scene.data / "Talvenor.log");
    EXPECT_EQ(count_of(log, "| ERROR | "), 1) << log;
    EXPECT_EQ(count_of(log, "| ERROR | X サーバーとの接続が切れました: " + h.display()), 1) << log;
    EXPECT_EQ(read_text(scene.data / "settings.json"), stored);
    EXPECT_EQ(names_in(scene.data), (std::set<std::string>{"settings.json", "Talvenor.log"}));
}

}  // namespace
