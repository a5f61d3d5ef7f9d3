#include "preview/window_control.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "logging/log.h"
#include "picture_fixtures.h"
#include "state/control_vars.h"
#include "tk/tk.h"

namespace {

// Without Tk there is nothing to measure and no display to search: both
// fall back as if the toolkit or the window system had failed.
TEST(PreviewWindowControl, FailuresFallBackAndAreLogged) {
    FixtureDir dir;
    ASSERT_TRUE(setup_logging({dir.path(), dir.path(), std::nullopt, "Talvenor", "1.0.0 TEST19"}));
    tk::init("window_control_test", false);
    status_var = tk::StringVar::create("status_var", "準備完了");

    EXPECT_EQ(get_preview_window_position(), std::make_pair(80, 80));
    preview_resize(1600, 1200, "特大 1600×1200");
    EXPECT_EQ(status_var.get(), "プレビュー画面が見つかりません");

    std::ifstream in(dir.path() / "Talvenor.log");
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find("| ERROR | プレビュー配置計算失敗"), std::string::npos) << s.str();
    EXPECT_NE(s.str().find("| ERROR | Previewウィンドウ取得失敗"), std::string::npos) << s.str();
    EXPECT_EQ(s.str().find("Previewサイズ変更失敗"), std::string::npos);
}

}  // namespace
