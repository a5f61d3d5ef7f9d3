// Returning the whole configuration to its defaults (the microphone choice
// excepted) and saving it, with the group "設定" of the "その他" tab whose
// button starts it. Main thread only.
#pragma once

#include <string>

extern std::string reset_frame;  // set by build_reset_frame

// Asks first; any answer but yes changes nothing. A failure after that is
// logged as "設定初期化失敗" and shown in the box "初期化エラー"; the steps
// before it stay done.
void reset_settings();
// The group, packed as the last item of other_tab.
void build_reset_frame();
