// The control window's frame: the header, the notebook with its six tab
// pages (four of them scrolling, the vowel page with the live-judgement
// strip above its scroll area), then the preview toolbar and the footer with
// the status line. The tabs pack their groups into the content frames
// basic_tab, mouth_tab, blink_tab, vowel_tab, obs_tab and other_tab.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Widget paths (and the canvas items embedding the scrolling pages' content
// frames), set by the build functions below.
extern std::string header;
extern std::string notebook;
extern std::string basic_tab;
extern std::string mouth_tab_page, mouth_tab_canvas, mouth_tab_scrollbar, mouth_tab, mouth_tab_window;
extern std::string blink_tab_page, blink_tab_canvas, blink_tab_scrollbar, blink_tab, blink_tab_window;
extern std::string vowel_tab_page, vowel_tab_canvas, vowel_tab_scrollbar, vowel_tab, vowel_tab_window;
extern std::string vowel_status_frame;
extern std::string obs_tab;
extern std::string other_tab_page, other_tab_canvas, other_tab_scrollbar, other_tab, other_tab_window;
extern std::string footer;
extern std::string preview_toolbar;

// The write traces of the mouth position variables, the header and the
// notebook with its empty pages. Once, after the control-window variables
// and the first fill of the snapshot, before the tabs' contents.
void build_header_and_notebook();
// The footer with the status line and the preview toolbar above it, kept
// whole at any window height. Once, after the notebook has been packed and
// the mouth rows restored.
void build_footer_and_toolbar();
// A label frame `parent`.`name` with equal inner padding on every side,
// packed fill x, padx 12 and `pady`, or left unpacked when `pady` is empty.
std::string build_group(const std::string& parent, const char* name, const char* title, int padding,
                        const std::vector<std::string>& pady);
// A grey, left-justified hint in Arial 9, not yet placed.
void build_hint_label(const std::string& path, std::string_view text);
