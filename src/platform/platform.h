// The few operating-system services the program needs: the application id,
// other clients' top-level windows (found by title, measured and resized on
// Tk's own X display), the end of the process when the X server goes away,
// opening a folder in the file manager, and the program and home folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string_view>

namespace platform {

// A system call failed; what() is the system's description of the failure.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The application id of the process: nothing to do on Linux, where the
// desktop groups windows by their WM_CLASS.
void set_app_user_model_id(std::string_view id);

// An X window id; 0 is no window.
using WindowId = unsigned long;

// A rectangle in pixels: screen coordinates for a window rectangle, client
// coordinates (left and top 0) for a client rectangle.
struct RECT {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const RECT&) const = default;
};

// The following run on the main thread with Tk started (they use the display
// of Tk's main window). They throw Error when there is no display, or when the
// window is gone or the X server refuses the request.

// A top-level window whose title (_NET_WM_NAME, else WM_NAME) is exactly
// `title`, searched through the whole window tree; 0 when there is none.
// With several such windows, the first one found.
WindowId find_window(std::string_view title);
// The drawing area: (0, 0, width, height).
RECT get_client_rect(WindowId window);
// The outer rectangle on the screen, frame and title bar included: the
// window manager's frame around it, or the window itself when unmanaged.
RECT get_window_rect(WindowId window);
// Gives the window the outer size `width` x `height` (frame included, as
// measured now), keeping its position and stacking order and without
// activating it. A window manager applies it asynchronously.
void set_window_size(WindowId window, int width, int height);

// Opens `folder` in the desktop's file manager (xdg-open) without waiting for
// it: the opener's end is awaited on a thread of its own, which may take as
// long as the opener runs. When it ends in failure (a status other than 0,
// or a signal), `on_failure` runs on the main thread (tk::post) with what
// went wrong; a success, however late, runs nothing. Throws Error when the
// folder does not exist or xdg-open cannot start.
void open_folder(const std::filesystem::path& folder, std::function<void(const Error&)> on_failure);

// Installs, for the whole process, what happens when the X server goes away
// (Tk's connection and SDL's alike): one ERROR record in the log, then the
// process ends at once with status 1, running no exit handlers. Only the
// first thread to lose its connection does so; any other waits for the end.
void install_x_io_error_handler();

// The folder of the running executable (throws std::filesystem::filesystem_error).
std::filesystem::path program_folder();
// The user's home folder: $HOME, else the password database; throws Error
// when neither gives one.
std::filesystem::path home_folder();

}  // namespace platform
