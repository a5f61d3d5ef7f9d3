// What the control window tells of the microphone: its reports on the status
// line, a failed start also in an error box. Main thread.
#pragma once

#include <string_view>

#include "voice/capture.h"

// The reporter start-up installs (set_microphone_reporter) once the
// control-window variables exist: "マイク接続OK" once a stream starts or its
// blocks come back, "マイク入力が途絶えました" while it delivers none, and
// after a failed start "マイク未使用" with the box "マイクを使用できません",
// whose text ends in "詳細: " and the failure's.
void show_microphone_news(const MicrophoneReport& report);

// No microphone can be started because its list has not come:
// "マイクを使用できません" on the status line and the failed start's box,
// with `detail` as its failure.
void show_microphone_unusable(std::string_view detail);
