// The program icon on the preview window (preview thread).
#pragma once

#include <SDL.h>

#include <string>

// Gives `window`, when it carries `window_title`, the icon ICON_PATH (app.ico
// decoded with SDL_image). Every outcome other than success ends in one log
// record; it never fails towards its caller.
void set_windows_window_icon(SDL_Window* window, const std::string& window_title);
