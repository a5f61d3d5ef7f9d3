/*
 * Locates files beside the executable, works out and applies the main window's start geometry, and
 * turns an icon file into a Tk photo. The folder search and the geometry arithmetic make no Tk
 * calls; the window functions wrap them. Pixels go from SDL_image through an RGBA surface into Tk.
 * The functions that act on the window catch exceptions and log them, so a bad icon or a failed Tk
 * command does not stop the caller.
 */
#include "platform/resources.h"

#include <SDL_image.h>
#include <tk.h>

#include <algorithm>
#include <memory>
#include <set>
#include <system_error>

#include "logging/log.h"
#include "platform/platform.h"
#include "tk/tk.h"

namespace fs = std::filesystem;

fs::path ICON_PATH;


fs::path find_resource(const std::vector<fs::path>& candidates, const std::string& filename) {
    // Holds the keys only to spot repeats; the returned path is built from the folder as given, so
    // a relative candidate gives a relative result.
    std::set<fs::path> seen;
    for (const fs::path& folder : candidates) {
        // Linux paths are case-sensitive: the key is the absolute, lexically
        // normal form without a trailing separator.
        std::error_code ec;
        fs::path key = fs::absolute(folder, ec).lexically_normal();
        // "/opt/app/" has no filename part and becomes "/opt/app", matching the form without the
        // slash; "/" has no relative path and stays as it is.
        if (!key.has_filename() && key.has_relative_path()) key = key.parent_path();
        if (!seen.insert(key).second) continue;
        fs::path candidate = folder / filename;
        if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    if (!candidates.empty()) return candidates.front() / filename;
    return filename;
}

// A one-file package's unpack folder does not exist on Linux, and the main
// module is the executable itself, so its folder is the one candidate.
fs::path resource_path(const std::string& filename) {
    std::vector<fs::path> candidates;
    try {
        fs::path folder = platform::program_folder();
        if (!folder.empty()) candidates.push_back(folder);
    } catch (const std::exception&) {
        // Left out, as the lookup allows.
    }
    return find_resource(candidates, filename);
}

// On a 1366x768 screen x is min(60, 426) = 60, while y is min(40, -72) raised to 20, giving
// "920x820+60+20".
std::string main_window_geometry(int screen_width, int screen_height) {
    int x = std::max(20, std::min(60, screen_width - ROOT_START_WIDTH - 20));
    int y = std::max(20, std::min(40, screen_height - ROOT_START_HEIGHT - 20));
    return std::to_string(ROOT_START_WIDTH) + "x" + std::to_string(ROOT_START_HEIGHT) + "+" + std::to_string(x) +
           "+" + std::to_string(y);
}

void place_main_window() {
    try {
        tk::call({"update", "idletasks"});
        int sw = std::stoi(tk::call({"winfo", "screenwidth", "."}));
        int sh = std::stoi(tk::call({"winfo", "screenheight", "."}));
        tk::call({"wm", "geometry", ".", main_window_geometry(sw, sh)});
    } catch (...) {
        log_current_exception("メインウィンドウ位置調整失敗");
    }
}

std::string icon_photo(const fs::path& ico) {
    std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> decoded(IMG_Load(ico.c_str()), SDL_FreeSurface);
    if (!decoded) throw TracedError(std::string("アイコンを読み込めません: ") + IMG_GetError());
    // RGBA32 means the bytes lie in the order R, G, B, A on any byte order, which is what the
    // offsets 0 to 3 below rely on.
    std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> rgba(
        SDL_ConvertSurfaceFormat(decoded.get(), SDL_PIXELFORMAT_RGBA32, 0), SDL_FreeSurface);
    if (!rgba) throw TracedError(std::string("アイコンを変換できません: ") + SDL_GetError());

    std::string name = tk::call({"image", "create", "photo"});
    Tk_PhotoHandle photo = Tk_FindPhoto(tk::interp(), name.c_str());
    if (!photo) throw TracedError("photo image " + name + " not found");
    Tk_PhotoImageBlock block{};
    block.pixelPtr = static_cast<unsigned char*>(rgba->pixels);
    block.width = rgba->w;
    block.height = rgba->h;
    block.pitch = rgba->pitch;
    block.pixelSize = 4;
    block.offset[0] = 0;
    block.offset[1] = 1;
    block.offset[2] = 2;
    block.offset[3] = 3;
    if (Tk_PhotoPutBlock(tk::interp(), photo, &block, 0, 0, rgba->w, rgba->h, TK_PHOTO_COMPOSITE_SET) != TCL_OK) {
        // Copied before the delete, because the next Tcl command replaces the interpreter's
        // result.
        std::string why = Tcl_GetStringResult(tk::interp());
        tk::call({"image", "delete", name});
        throw TracedError(why);
    }
    return name;
}

void set_main_window_icon() {
    std::error_code ec;
    // A missing icon is accepted silently; only a file that exists but fails to load is logged.
    if (!fs::is_regular_file(ICON_PATH, ec)) return;
    try {
        tk::call({"wm", "iconphoto", ".", icon_photo(ICON_PATH)});
    } catch (...) {
        log_current_exception("メインアイコン設定失敗");
    }
}
