// What the control window tells of the microphone, through the reporter its
// building installs.
#include "app/microphone_news.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "app/startup.h"
#include "state/control_vars.h"
#include "support/tk_test.h"
#include "tk/tk.h"
#include "voice/capture.h"

namespace {

// The message is matched by its start and its end separately, so the wording between these two
// parts is left open.
const std::string BOX_START = "選択したマイクを使用できません。\n\n";
const std::string BOX_END = "を確認してください。\n\n詳細: ";

class MicrophoneNewsTest : public TkTest {
protected:
    void SetUp() override {
        TkTest::SetUp();
        build_control_window_top();
        // Comes after the window is built, so requests holds only dialogs asked for from here on.
        record_dialogs();
        // Taken out and put back: what the window's building installed.
        installed = set_microphone_reporter({});
        set_microphone_reporter(installed);
    }
    MicrophoneReporter installed;
};

TEST_F(MicrophoneNewsTest, EachReportOnTheStatusLineAndAFailureInTheErrorBox) {
    // Wraps one report as a call for later: news and why are copied into the inner lambda, because
    // the table outlives the arguments, while installed is read when the case runs.
    const auto told = [this](MicrophoneNews news, std::string why = {}) {
        return [this, news, why] { installed({news, why}); };
    };
    struct Case {
        const char* name;
        std::function<void()> tell;
        std::string status;
        std::optional<std::string> box_detail;  // the failure the error box ends in; none without a box
    };
    const std::string silent = "the sound server did not answer within 1000 ms";
    const Case cases[] = {
        {"started", told(MicrophoneNews::started), "マイク接続OK", std::nullopt},
        {"back", told(MicrophoneNews::back), "マイク接続OK", std::nullopt},
        {"lost", told(MicrophoneNews::lost), "マイク入力が途絶えました", std::nullopt},
        {"failed", told(MicrophoneNews::failed, "Invalid device"), "マイク未使用", "Invalid device"},
        {"unusable", [&] { show_microphone_unusable(silent); }, "マイクを使用できません", silent},
    };
    // Stops the test if the building installed no reporter, before a case tries to call it.
    ASSERT_TRUE(installed);
    for (const Case& c : cases) {
        // "started" and "back" expect the same text, so without this reset "back" would pass on
        // what "started" had left.
        status_var.set("設定を保存しました");
        requests.clear();
        c.tell();
        EXPECT_EQ(status_var.get(), c.status) << c.name;
        if (!c.box_detail) {
            EXPECT_TRUE(requests.empty()) << c.name;
            continue;
        }
        // Fatal, because the lines below read requests[0].
        ASSERT_EQ(requests.size(), 1u) << c.name;
        EXPECT_EQ(requests[0].kind, "tk_messageBox") << c.name;
        EXPECT_EQ(requests[0].option("-icon"), "error") << c.name;
        EXPECT_EQ(requests[0].option("-title"), "マイクを使用できません") << c.name;
        const std::string message = requests[0].option("-message");
        // rfind from position 0 can match only at the very start, so 0 means the message begins
        // with BOX_START.
        EXPECT_EQ(message.rfind(BOX_START, 0), 0u) << c.name << ": " << message;
        EXPECT_TRUE(message.ends_with(BOX_END + *c.box_detail)) << c.name << ": " << message;
    }
}

}  // namespace
