#include "app/actions/bulk_import.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/actions/unreadable_fields.h"
#include "app/tabs/mouth_rows.h"
#include "assets/file_names.h"
#include "logging/log.h"
#include "placement/fixed_display.h"
#include "state/control_vars.h"
#include "state/snapshot.h"
#include "tk/tk.h"

namespace {

// One expression for every edge, so that touching bands share their bits.
double band_edge(std::size_t k) { return 0.003 + static_cast<double>(k) * 0.01; }

std::string decimal(std::size_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "%zu", n);
    return text;
}

constexpr std::size_t PREVIEW_LINES = 12;

std::string confirmation_text(const std::vector<std::string>& paths) {
    std::string names;
    for (std::size_t i = 0; i < paths.size() && i < PREVIEW_LINES; ++i) {
        if (i > 0) names += "\n";
        names += "・" + std::string(file_name_of(paths[i]));
    }
    if (paths.size() > PREVIEW_LINES) names += "\n…ほか " + decimal(paths.size() - PREVIEW_LINES) + " 枚";
    return decimal(paths.size()) + " 枚の画像を検出しました。\n\n" + names +
           "\n\n現在の口パク画像一覧を置き換えて読み込みますか？";
}

}  // namespace

std::pair<double, double> bulk_band(std::size_t i, std::size_t n) {
    const double lower = i == 0 ? 0.0 : band_edge(i - 1);
    const double upper = i + 1 == n ? 1.0 : band_edge(i);
    return {lower, upper};
}

void bulk_import_mouth_rows() {
    const std::string folder = tk::ask_directory("口パク画像が入ったフォルダを選択");
    if (folder.empty()) return;
    std::vector<std::string> paths = scan_image_files(folder);
    if (mouth_render_mode_var.get() == "parts")
        std::erase_if(paths, [](const std::string& path) { return !lower_case_name(path).ends_with(".png"); });
    if (paths.empty()) {
        tk::show_warning("一括読み込み", "使用できる画像が見つかりませんでした。\n\n口パーツ方式では PNG を使用してください。");
        return;
    }
    if (!tk::ask_yes_no("一括読み込み確認", confirmation_text(paths))) return;

    const std::size_t count = paths.size();
    try {
        // The one placement every new row takes.
        const RowPlacement placement = settings_row_placement();
        clear_mouth_rows();
        for (std::size_t i = 0; i < count; ++i) {
            auto [minimum, maximum] = bulk_band(i, count);
            add_mouth_row(paths[i], minimum, maximum, placement.x, placement.y, placement.width);
        }
        update_adjust_status();
        sync_shared_settings();
        reload_event.set();
    } catch (const std::exception& error) {
        log_exception("口パク画像一括読み込み失敗", error);
        tk::show_error("一括読み込み",
                       std::string("口パク画像を一括読み込みできませんでした。\n\n") + failure_text(error));
        return;
    }
    tk::show_info("一括読み込み", decimal(count) + " 枚を口パク設定へ追加しました。");
}
