// The control-window side of the preview window (main thread only): where it
// opens, finding it by its title, and giving its drawing area an exact size.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "preview/geometry.h"

inline constexpr const char* PREVIEW_TITLE = "Talvenor - OBS Preview";

// Set once at start-up from get_preview_window_position, before the preview
// thread starts; read by the preview thread when it creates its window.
extern std::pair<int, int> initial_preview_window_pos;

// The screen position for a preview window of that outer size beside the
// control window, from the geometry Tk reports now. Never fails: on any
// failure it logs "プレビュー配置計算失敗" and returns (80, 80).
std::pair<int, int> get_preview_window_position(int preview_w = PREVIEW_WIDTH,
                                                int preview_h = PREVIEW_HEIGHT);

// The preview window found by its exact title; nullopt when there is none or
// the lookup fails (logged "Previewウィンドウ取得失敗").
std::optional<unsigned long> get_preview_hwnd();

// Gives the preview window's drawing area client_width x client_height, keeping
// its position and stacking order, and reports on status_var:
// "プレビューサイズ: <label>", "プレビュー画面が見つかりません" or
// "プレビューサイズを変更できませんでした".
void preview_resize(int client_width, int client_height, const std::string& label);
