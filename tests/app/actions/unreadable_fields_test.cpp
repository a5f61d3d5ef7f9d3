// The boxes that tell of a control-window field that cannot be read, on the
// whole window under Xvfb: every spin box the user can empty is either not
// needed by an export or named in its box by the labels the window shows.
#include "app/actions/unreadable_fields.h"

#include <algorithm>

#include "app/actions/backup.h"
#include "app/control_window_fixture.h"
#include "logging/log.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> children(const std::string& widget) {
    return tk::split_list(tk::call({"winfo", "children", widget}));
}

void spin_boxes_under(const std::string& widget, std::vector<std::string>& found) {
    if (tk::call({"winfo", "class", widget}) == "TSpinbox") found.push_back(widget);
    for (const std::string& child : children(widget)) spin_boxes_under(child, found);
}

std::string cget(const std::string& widget, const char* option) {
    try {
        return tk::call({widget, "cget", option});
    } catch (const tk::Error&) {
        return "";
    }
}

// "「group」の「label」" as the window shows a spin box: the title of the
// group around it, or for a mouth row "口画像 " and the number the row shows,
// and the label made just before it, beside it.
std::string shown_name(const std::string& spin_box) {
    const std::string parent = tk::call({"winfo", "parent", spin_box});
    const std::vector<std::string> siblings = children(parent);
    const auto at = std::find(siblings.begin(), siblings.end(), spin_box);
    std::string label;
    if (at != siblings.begin() && tk::call({"winfo", "class", *(at - 1)}) == "Label") label = cget(*(at - 1), "-text");
    const std::string row_number = tk::call({"winfo", "parent", parent}) + ".upper.number";
    if (tk::call({"winfo", "exists", row_number}) == "1")
        return "「口画像 " + cget(row_number, "-text") + "」の「" + label + "」";
    std::string group = spin_box;
    while (group != "." && tk::call({"winfo", "class", group}) != "Labelframe")
        group = tk::call({"winfo", "parent", group});
    return "「" + cget(group, "-text") + "」の「" + label + "」";
}

class UnreadableFieldTest : public ControlWindowTest {};

TEST_F(UnreadableFieldTest, AnExportNamesEverySpinBoxItNeedsByItsLabelsInTheWindow) {
    add_mouth_row();
    std::vector<std::string> spin_boxes;
    spin_boxes_under(".", spin_boxes);
    const fs::path chosen = g_base / "backup.json";
    file_answer = chosen.string();
    std::vector<std::string> named;
    for (const std::string& spin_box : spin_boxes) {
        const std::string variable = cget(spin_box, "-textvariable");
        SCOPED_TRACE(spin_box + " " + variable);
        const std::string value = tk::call({"set", "::" + variable});
        tk::call({"set", "::" + variable, ""});
        boxes.clear();
        fs::remove(chosen);
        log_offset = fs::file_size(LOG_PATH);
        export_backup();

        ASSERT_FALSE(boxes.empty());
        if (boxes.back().kind == "info") {
            EXPECT_TRUE(fs::exists(chosen));  // a field an export does not read
        } else {
            EXPECT_EQ(boxes.back(), (Box{"error", "バックアップできません",
                                         shown_name(spin_box) + "の値を読み取れません: 数値を入力してください。"}));
            EXPECT_FALSE(fs::exists(chosen));
            EXPECT_NE(new_log().find("expected floating-point number but got \"\" in " + variable), std::string::npos)
                << new_log();
            named.push_back(shown_name(spin_box));
        }
        tk::call({"set", "::" + variable, value});
    }
    EXPECT_GT(spin_boxes.size(), named.size()) << "the placement editors are not needed";
    EXPECT_EQ(named, (std::vector<std::string>{"「口画像 1」の「下限」", "「口画像 1」の「上限」", "「口画像 2」の「下限」",
                                               "「口画像 2」の「上限」",
                                               "「瞬きする間隔」の「最短」", "「瞬きする間隔」の「最長」",
                                               "「無音判定」の「この音量未満は口閉じ」"}));
}

TEST_F(UnreadableFieldTest, NoOtherVariableIsNamedAndOtherFailuresKeepTheirText) {
    const std::string told = failure_text(tk::ReadError("expected integer but got \"x\" in blink_x_var", "blink_x_var"));
    EXPECT_EQ(told.find("blink_x_var"), std::string::npos) << told;
    EXPECT_EQ(told.find("expected"), std::string::npos) << told;
    EXPECT_EQ(failure_text(TracedError("presets.json を置き換えられません")), "presets.json を置き換えられません");
}

}  // namespace
