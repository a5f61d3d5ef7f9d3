// Files shipped beside the program, and the control window's start size,
// position and icon.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

inline constexpr int ROOT_START_WIDTH = 920;
inline constexpr int ROOT_START_HEIGHT = 820;
inline constexpr int ROOT_MIN_WIDTH = 760;
inline constexpr int ROOT_MIN_HEIGHT = 680;

// resource_path("app.ico"), set at start-up; may name a file that does not exist.
extern std::filesystem::path ICON_PATH;

// The shipped file `filename` in the program's folder; when it is not there,
// the path it would have there. Never fails.
std::filesystem::path resource_path(const std::string& filename);
// The lookup over candidate folders in order: the first that holds the file
// as a regular file wins (a folder met twice is searched once); else the
// first candidate joined with the name; else the name itself.
std::filesystem::path find_resource(const std::vector<std::filesystem::path>& candidates,
                                    const std::string& filename);

// The start geometry for a screen of this size, e.g. "920x820+60+40": near
// the top-left corner, never nearer than 20 pixels to those edges, never
// shrunk to fit.
std::string main_window_geometry(int screen_width, int screen_height);
// Gives the control window that geometry; failures are logged, never thrown.
void place_main_window();
// A Tk photo image decoded from an .ico file (Tk on X11 cannot read .ico):
// its name, for `wm iconphoto`. Throws TracedError when it cannot be decoded.
std::string icon_photo(const std::filesystem::path& ico);
// Sets ICON_PATH as the control window's icon when it names a regular file;
// failures are logged, never thrown.
void set_main_window_icon();
