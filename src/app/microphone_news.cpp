/*
 * Maps each microphone report to a text on the status line; a failed start also opens an error box
 * with the failure's detail. The status is set before the box opens, so it already tells the state
 * while the box is up.
 */
#include "app/microphone_news.h"

#include <string>

#include "state/control_vars.h"
#include "tk/tk.h"

namespace {

const char* const MIC_ERROR_TITLE = "マイクを使用できません";

// The last line is left open because show_mic_error appends the detail to it.
const char* const MIC_ERROR_TEXT =
    "選択したマイクを使用できません。\n\n"
    "・正しいマイクを選んでいるか\n"
    "・Windowsでマイクを許可しているか\n"
    "・別のアプリがマイクを使用していないか\n"
    "を確認してください。\n\n"
    "詳細: ";

void show_mic_error(std::string_view detail) {
    tk::show_error(MIC_ERROR_TITLE, MIC_ERROR_TEXT + std::string(detail));
}

}  // namespace

void show_microphone_news(const MicrophoneReport& report) {
    switch (report.news) {
    case MicrophoneNews::started:
    case MicrophoneNews::back:
        status_var.set("マイク接続OK");
        return;
    case MicrophoneNews::lost:
        status_var.set("マイク入力が途絶えました");
        return;
    case MicrophoneNews::failed:
        // No stream is heard.
        status_var.set("マイク未使用");
        show_mic_error(report.why);
        return;
    }
}

void show_microphone_unusable(std::string_view detail) {
    status_var.set(MIC_ERROR_TITLE);
    show_mic_error(detail);
}
