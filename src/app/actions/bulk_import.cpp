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
double band_edge(std::size_t k) { return FIRST_ROW_MIN + static_cast<double>(k) * MOUTH_ROW_BAND_STEP; }

std::string decimal(std::size_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "%zu", n);
    return text;
}

std::string confirmation_text(const ImageScan& scan) {
    std::vector<std::string> names;
    for (const std::string& path : scan.paths) names.emplace_back(file_name_of(path));
    return decimal(scan.paths.size()) + " 枚の画像を検出しました。\n\n" + bulleted_names(names) +
           left_out_note(scan.left_out) + "\n\n現在の口パク画像一覧を置き換えて読み込みますか？";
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
    ImageScan scan = scan_image_files(folder);
    if (mouth_render_mode_var.get() == "parts") {
        // A name left out that would not be read anyway is not worth a line.
        const auto not_png = [](const std::string& name) { return !lower_case_name(name).ends_with(".png"); };
        std::erase_if(scan.paths, not_png);
        std::erase_if(scan.left_out, not_png);
    }
    const std::vector<std::string>& paths = scan.paths;
    if (paths.empty()) {
        tk::show_warning("一括読み込み", "使用できる画像が見つかりませんでした。\n\n口パーツ方式では PNG を使用してください。" +
                                             left_out_note(scan.left_out));
        return;
    }
    if (!tk::ask_yes_no("一括読み込み確認", confirmation_text(scan))) return;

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
