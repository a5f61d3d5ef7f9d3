#include "app/actions/bulk_import.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/actions/closing.h"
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

// Rows added in one turn of the event loop: a folder of thousands of
// pictures is read with the window drawing, its progress shown, and no
// input taken until every row is in.
constexpr std::size_t ROWS_PER_SLICE = 100;

struct ImportJob {
    std::vector<std::string> paths;
    RowPlacement placement;
    std::size_t added;
    std::string status_before;
    std::string progress;  // the status text this import last showed
    tk::TimerId next_slice;
};
std::optional<ImportJob> job;

void end_job() {
    tk::hold_user_input(false);
    job.reset();
}

void fail(const std::exception& error) {
    end_job();
    log_exception("口パク画像一括読み込み失敗", error);
    tk::show_error("一括読み込み", std::string("口パク画像を一括読み込みできませんでした。\n\n") + failure_text(error));
}

void add_slice(ImportJob& j) {
    const std::size_t count = j.paths.size();
    const std::size_t end = std::min(count, j.added + ROWS_PER_SLICE);
    add_mouth_rows_together([&] {
        for (; j.added < end; ++j.added) {
            auto [minimum, maximum] = bulk_band(j.added, count);
            add_mouth_row(j.paths[j.added], minimum, maximum, j.placement.x, j.placement.y, j.placement.width);
        }
    });
}

void finish(ImportJob& j) {
    update_adjust_status();
    sync_shared_settings();
    reload_event.set();
    // Whatever else the status line was given meanwhile stays.
    if (!j.progress.empty() && status_var.get() == j.progress) status_var.set(j.status_before);
    const std::size_t count = j.paths.size();
    end_job();
    tk::show_info("一括読み込み", decimal(count) + " 枚を口パク設定へ追加しました。");
}

void continue_import() {
    // Closing leaves the rest unbuilt: nothing is saved on the way out.
    if (closing_started) return end_job();
    ImportJob& j = *job;
    try {
        add_slice(j);
        if (j.added == j.paths.size()) return finish(j);
        j.progress = "口パク画像を読み込み中… " + decimal(j.added) + " / " + decimal(j.paths.size()) + " 枚";
        status_var.set(j.progress);
        tk::hold_user_input(true);
        // Idle callbacks run in order, so the window is laid out and drawn
        // before the next slice.
        j.next_slice = tk::after_idle(continue_import);
    } catch (const std::exception& error) {
        fail(error);
    }
}

}  // namespace

std::pair<double, double> bulk_band(std::size_t i, std::size_t n) {
    const double lower = i == 0 ? 0.0 : band_edge(i - 1);
    const double upper = i + 1 == n ? 1.0 : band_edge(i);
    return {lower, upper};
}

void bulk_import_mouth_rows() {
    if (bulk_import_under_way()) return;
    const std::string folder = tk::ask_directory("口パク画像が入ったフォルダを選択");
    if (folder.empty()) return;
    ImageScan scan = scan_image_files(folder);
    if (mouth_render_mode_var.get() == "parts") {
        // A name left out that would not be read anyway is not worth a line.
        const auto not_png = [](const std::string& name) { return !lower_case_name(name).ends_with(".png"); };
        std::erase_if(scan.paths, not_png);
        std::erase_if(scan.left_out, not_png);
    }
    if (scan.paths.empty()) {
        tk::show_warning("一括読み込み", "使用できる画像が見つかりませんでした。\n\n口パーツ方式では PNG を使用してください。" +
                                             left_out_note(scan.left_out));
        return;
    }
    if (!tk::ask_yes_no("一括読み込み確認", confirmation_text(scan))) return;

    job.reset();
    try {
        // The one placement every new row takes.
        job = ImportJob{std::move(scan.paths), settings_row_placement(), 0, status_var.get(), {}, 0};
        clear_mouth_rows();
    } catch (const std::exception& error) {
        fail(error);
        return;
    }
    continue_import();
}

bool bulk_import_under_way() { return job && tk::pending(job->next_slice); }
