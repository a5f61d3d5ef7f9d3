// For tests that drive the whole program: the scene it starts on (its data
// folder, the pictures and settings.json given to it), starting it and
// reaching it through send, its preview read back from a screenshot, a
// search for its widgets, and its memory and processor time.
#pragma once

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "harness/harness.h"
#include "support/files.h"
#include "support/picture_writing.h"
#include "tk/tk.h"

// The peak resident memory of a running process, in kB.
inline long peak_memory_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return -1;
}

// The processor time a running process has used so far, all its threads,
// in seconds: what a verdict on work done holds against, since a loaded
// machine stretches the wall clock but not the work.
inline double cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may hold blanks; the fields after it do not.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stoll(field);
        if (i == 15) system = std::stoll(field);
    }
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// A box on a screenshot, in window pixels.
struct ScreenBox {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenBox&) const = default;
};

// The bounding box of the pure blue pixels inside the window.
inline std::optional<ScreenBox> blue_box(const std::filesystem::path& shot, const harness::WindowInfo& win) {
    SDL_Surface* loaded = IMG_Load(shot.c_str());
    if (!loaded) return std::nullopt;
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
    for (int y = win.y; y < win.y + win.height && y < s->h; ++y)
        for (int x = win.x; x < win.x + win.width && x < s->w; ++x) {
            const Uint8* p = static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 4;
            if (p[0] < 40 && p[1] < 40 && p[2] > 215) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    SDL_FreeSurface(s);
    if (right < 0) return std::nullopt;
    return ScreenBox{left - win.x, top - win.y, right - left + 1, bottom - top + 1};
}

// Sent to the program: finds a widget by class and the variable it shows,
// and a scale by the variable it shows through one of its own, named after
// it ("mouth_width_var_shown#12").
inline const char* const FIND_WIDGET = R"(proc find_widget {w class option value} {
    if {[winfo class $w] eq $class && ![catch {$w cget $option} v] && $v eq $value} { return $w }
    foreach child [winfo children $w] {
        set found [find_widget $child $class $option $value]
        if {$found ne ""} { return $found }
    }
    return ""
}
proc find_scale {w var} {
    if {[winfo class $w] eq "Scale" && [string match "${var}_shown#*" [$w cget -variable]]} { return $w }
    foreach child [winfo children $w] {
        set found [find_scale $child $var]
        if {$found ne ""} { return $found }
    }
    return ""
})";

// Runs `script` in the program through Tk's send.
inline std::string send_to_program(const std::string& script) {
    return tk::call({"send", "talvenor", script});
}

// Runs `script` in the program once its current command has returned, for a
// command that opens a modal dialog.
inline void send_later(const std::string& script) { send_to_program("after 0 {" + script + "}"); }

// Whether `window` of the program exists and is shown, within 10 s.
inline bool mapped(const std::string& window) {
    return harness::wait_until([&] {
        return send_to_program("expr {[winfo exists " + window + "] && [winfo ismapped " + window + "]}") == "1";
    }, std::chrono::seconds(10));
}

// A message box the program showed: its title and text.
struct Told {
    std::string title, text;
    bool operator==(const Told&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Told& told) {
    return out << "[" << told.title << "] " << told.text;
}

// The message box shown over `parent`, once answered ("no box" when none is).
inline Told answer_box(const std::string& parent = "") {
    const std::string box = parent + ".__tk__messagebox";
    if (!mapped(box)) return {"no box", ""};
    Told told{send_to_program("wm title " + box), send_to_program(box + ".msg cget -text")};
    send_to_program(box + ".ok invoke");
    return told;
}

// A withdrawn Tk of the test's own, once the program answers it and has
// been taught find_widget.
inline bool reach_program() {
    tk::init(program_invocation_short_name, true);
    tk::call({"wm", "withdraw", "."});
    const bool answered = harness::wait_until([] {
        try { return !send_to_program("winfo exists .").empty(); } catch (const tk::Error&) { return false; }
    }, std::chrono::seconds(10));
    if (answered) send_to_program(FIND_WIDGET);
    return answered;
}

inline constexpr const char* CONTROL_WINDOW_TITLE = "Talvenor 1.0.0 TEST19";

// The whole program's scene: an APPDATA of the test's own, the data folder
// in it, a folder beside it for the pictures its settings name, and the
// program started on them.
struct ProgramScene {
    std::filesystem::path appdata;
    std::filesystem::path data;      // appdata / "Talvenor"
    std::filesystem::path pictures;  // beside appdata, made by add_picture
    harness::Process program;
    std::optional<unsigned long> control;  // the control window, once shown
};

// A scene in folders named after `name` inside the harness's temporary
// folder, its data folder made and empty.
inline ProgramScene program_scene(const harness::Harness& h, const std::string& name = "appdata") {
    ProgramScene scene;
    scene.appdata = h.make_dir(name);
    scene.data = scene.appdata / "Talvenor";
    std::filesystem::create_directories(scene.data);
    scene.pictures = h.temp_dir() / (name + "-pictures");
    return scene;
}

// A one-colour PNG named `name` in the scene's picture folder; its path.
inline std::string add_picture(const ProgramScene& scene, const std::string& name, int width, int height,
                               Rgba colour) {
    const std::filesystem::path path = scene.pictures / name;
    std::filesystem::create_directories(scene.pictures);
    write_picture(path, PictureKind::png, width, height, colour);
    return path.string();
}

// settings.json holding exactly `text`, as a test that compares the file
// against it afterwards writes it.
inline void write_settings_text(const ProgramScene& scene, const std::string& text) {
    write_text(scene.data / "settings.json", text);
}

// settings.json as {"first_run_completed": true}, so that no usage guide
// opens, with the keys of `over` laid on it.
inline void write_settings(const ProgramScene& scene, const nlohmann::ordered_json& over = {}) {
    nlohmann::ordered_json settings = {{"first_run_completed", true}};
    for (const auto& [key, value] : over.items()) settings[key] = value;
    write_settings_text(scene, settings.dump(2));
}

// The program started on the scene (with `env` on top) and its control
// window shown; a failure carries the program's output.
inline ::testing::AssertionResult start_shown(const harness::Harness& h, ProgramScene& scene,
                                              const harness::Env& env = {}) {
    scene.program = h.start_program(scene.appdata, {}, env);
    scene.control = h.wait_for_window(CONTROL_WINDOW_TITLE, std::chrono::seconds(20));
    if (!scene.control) return ::testing::AssertionFailure() << "no control window\n" << scene.program.output();
    return ::testing::AssertionSuccess();
}

// Started and shown, then reached through send.
inline ::testing::AssertionResult start_and_reach(const harness::Harness& h, ProgramScene& scene,
                                                  const harness::Env& env = {}) {
    if (auto shown = start_shown(h, scene, env); !shown) return shown;
    if (!reach_program()) return ::testing::AssertionFailure() << "no answer to send\n" << scene.program.output();
    return ::testing::AssertionSuccess();
}

// The preview window once shown, with its place and size.
inline ::testing::AssertionResult wait_for_preview(const harness::Harness& h, const harness::Process& program,
                                                   std::optional<harness::WindowInfo>& win) {
    const auto preview = h.wait_for_window("Talvenor - OBS Preview", std::chrono::seconds(20));
    if (!preview) return ::testing::AssertionFailure() << "no preview window\n" << program.output();
    win = h.window_info(*preview);
    if (!win) return ::testing::AssertionFailure() << "no geometry of the preview window";
    return ::testing::AssertionSuccess();
}
