#include "app/actions/unreadable_fields.h"

#include "app/tabs/mouth_rows.h"
#include "state/control_vars.h"
#include "tk/tk.h"

namespace {

// The fields a user can leave unreadable: numbers typed into spin boxes
// (scales and check buttons only ever write numbers and truth values).
// Each is named by the title of its group and the label next to it in the
// window.
struct ShownField {
    const tk::Var& var;
    const char* group;
    const char* label;
};

std::string shown(const std::string& group, const char* label) { return "「" + group + "」の「" + label + "」"; }

std::string field_name(const std::string& variable) {
    const ShownField fields[] = {
        {blink_min_interval_var, "瞬きする間隔", "最短"},
        {blink_max_interval_var, "瞬きする間隔", "最長"},
        {vowel_silence_threshold_var, "無音判定", "この音量未満は口閉じ"},
    };
    for (const ShownField& field : fields)
        if (field.var.name() == variable) return shown(field.group, field.label);
    // A mouth row's bounds, under the row's number.
    for (std::size_t i = 0; i < mouth_rows.size(); ++i) {
        const MouthRow& row = *mouth_rows[i];
        if (row.min_var.name() == variable) return shown(mouth_row_name(i + 1), "下限");
        if (row.max_var.name() == variable) return shown(mouth_row_name(i + 1), "上限");
    }
    return {};
}

}  // namespace

std::string failure_text(const std::exception& error) {
    const auto* unreadable = dynamic_cast<const tk::ReadError*>(&error);
    if (!unreadable) return error.what();
    const std::string field = field_name(unreadable->variable);
    if (field.empty()) return "設定の値を読み取れません。";
    return field + "の値を読み取れません: 数値を入力してください。";
}
