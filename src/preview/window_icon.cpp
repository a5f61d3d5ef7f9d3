/*
 * Checks the icon file, then the window's title, and only then decodes the image and hands it to
 * SDL, leaving at the first check that fails.
 */
#include "preview/window_icon.h"

#include <SDL_image.h>

#include <filesystem>

#include "logging/log.h"
#include "platform/resources.h"

void set_windows_window_icon(SDL_Window* window, const std::string& window_title) {
    // With an error code the file test answers false on trouble instead of throwing, which matters
    // because it stands outside the try block.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(ICON_PATH, ec)) {
        log_warning("アイコンファイルなし: " + ICON_PATH.string());
        return;
    }
    try {
        const char* title = window ? SDL_GetWindowTitle(window) : nullptr;
        // A null window leaves by the same way as a wrong title.
        if (!title || window_title != title) {
            log_warning("ウィンドウが見つかりません: " + window_title);
            return;
        }
        SDL_Surface* icon = IMG_Load(ICON_PATH.c_str());
        if (!icon) {
            log_warning("ICOを読み込めません: " + ICON_PATH.string());
            return;
        }
        // SDL keeps its own copy for both the large and the small icon.
        SDL_SetWindowIcon(window, icon);
        SDL_FreeSurface(icon);
        log_info("ウィンドウアイコン設定: " + window_title);
    } catch (const std::exception& e) {
        log_exception("ウィンドウアイコン設定失敗", e);
    }
}
