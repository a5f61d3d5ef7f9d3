/*
 * Checks the control window's values, gathers them into one JSON record and writes that record to
 * disk. save_settings drives the path: validation, collection, a backup of the file already there,
 * the new file, and last the copy in `settings`. The record follows the settings table, where
 * shaped settings are converted by the `collected` overloads and the other kinds in place.
 * Collection is complete before a file is touched, so a value that cannot be read leaves the
 * settings file and its backup as they were.
 */
#include "app/actions/saving.h"

#include "app/actions/unreadable_fields.h"
#include "app/own_settings.h"
#include "assets/validation.h"
#include "logging/log.h"
#include "state/control_vars.h"
#include "state/settings.h"
#include "state/settings_table.h"

using json = nlohmann::ordered_json;

namespace {

// Returns false so that a check can show its message and leave in one statement.
bool refuse(const std::string& title, const std::string& text) {
    tk::show_error(title, text);
    return false;
}

json collected(const PathMapSetting& setting) {
    json map = json::object();
    // Each vowel gets an entry, even when its path is empty.
    for (VowelKey key : VOWEL_KEYS) map[std::string(name_of(key))] = (*setting.vars)[index_of(key)].get();
    return map;
}

json collected(const TransformMapSetting& setting) {
    json map = json::object();
    for (VowelKey key : VOWEL_KEYS) {
        const TransformVars& t = (*setting.vars)[index_of(key)];
        map[std::string(name_of(key))] = json{{"x", t.x.get()}, {"y", t.y.get()}, {"width", t.width.get()}};
    }
    return map;
}

json collected(const ColourSetting& setting) {
    return json::array({setting.value->r, setting.value->g, setting.value->b});
}

// Unlike the path and transform maps, this one holds only the vowels that have a target; with none
// registered it is an empty object.
json collected(const TargetsSetting& setting) {
    json map = json::object();
    for (const auto& [key, target] : *setting.value)
        map[std::string(name_of(key))] = json::array({target.f1, target.f2});
    return map;
}

}  // namespace

bool validate_settings() {
    const std::string character = character_path_var.get();
    // An empty path means that no picture is chosen and passes the check; the mouth rows below
    // follow the same rule.
    if (!character.empty()) {
        const ValidationResult result = validate_image_file(character, false);
        if (!result.valid) return refuse("キャラクター画像エラー", result.error);
    }
    for (std::size_t i = 0; i < mouth_rows.size(); ++i) {
        const MouthRow& row = *mouth_rows[i];
        const std::string n = std::to_string(i + 1);
        const std::string path = row.path_var.get();
        if (!path.empty()) {
            // The mouth rules apply only in the mode "parts"; in any other mode the row's picture
            // is checked like the character picture.
            const ValidationResult result = validate_image_file(path, mouth_render_mode_var.get() == "parts");
            if (!result.valid) return refuse("口画像 " + n + " エラー", result.error);
        }
        const std::optional<double> low = row.min_var.try_get();
        // The upper bound is read only after the lower one could be, as either failure gives the
        // same message.
        const std::optional<double> high = low ? row.max_var.try_get() : std::nullopt;
        if (!low || !high) return refuse("設定エラー", "口画像 " + n + " の音量設定を確認してください。");
        if (*low < 0) return refuse("設定エラー", "口画像 " + n + " の下限は0以上にしてください。");
        // Equal bounds are refused as well: 0.003 to 0.003 would be a band without width.
        if (*high <= *low) return refuse("設定エラー", "口画像 " + n + " の上限は下限より大きくしてください。");
    }
    const std::optional<double> shortest = blink_min_interval_var.try_get();
    const std::optional<double> longest = shortest ? blink_max_interval_var.try_get() : std::nullopt;
    if (!shortest || !longest) return refuse("設定エラー", "瞬き間隔には数字を入力してください。");
    // Both limits are allowed values: 1 and 600 pass, 0.9 and 600.5 do not. The longest time may
    // equal the shortest.
    const auto outside = [](double t) { return t < 1.0 || t > 600.0; };
    if (outside(*shortest) || outside(*longest))
        return refuse("設定エラー", "瞬き間隔は1秒～600秒（10分）の範囲で設定してください。");
    if (*longest < *shortest) return refuse("設定エラー", "瞬きの最長時間は最短時間以上にしてください。");
    return true;
}

SettingsData collect_current_settings_data() {
    SettingsData d = json::object();
    // Every key in the table's order, whatever order the kinds are filled in.
    for (const SettingRow& row : SETTINGS_TABLE) d[row.key] = nullptr;
    for_each_plain_setting([&](const SettingRow& row, const auto& setting) { d[row.key] = setting.var->get(); });
    for_each_shaped_setting([&](const SettingRow& row, const auto& setting) { d[row.key] = collected(setting); });
    for_each_setting<KeptSetting>([&](const SettingRow& row, const KeptSetting& setting) {
        // A kept setting has no control variable, so its value is carried over from `settings`, or
        // taken from the fallback when the key is absent there. Without this the placeholder null
        // would be written to the file.
        const auto kept = settings.find(row.key);
        d[row.key] = kept != settings.end() ? *kept : json(setting.fallback);
    });
    for_each_setting<OwnSetting>(
        [&](const SettingRow& row, const OwnSetting& setting) { d[row.key] = own_codec(setting).collect(); });
    return d;
}

bool save_settings(bool show_message) {
    if (!validate_settings()) return false;
    const auto fail = [](const std::exception& error) {
        log_exception("設定保存失敗", error);
        tk::show_error("保存できません", std::string("設定を保存できませんでした。\n\n") + failure_text(error));
        return false;
    };
    SettingsData record;
    try {
        record = collect_current_settings_data();
    } catch (const std::exception& error) {
        // Told like any other failed save: nothing is saved on exit, so a
        // silent refusal here would lose the user's work.
        return fail(error);
    }
    try {
        // Held outside the inner try so that a failed backup can be told after the new settings
        // are written.
        std::optional<std::string> backup_failure;
        if (file_exists(SETTINGS_PATH)) {
            try {
                // The old file is read in full before the backup is written. If that read throws,
                // the backup from an earlier save has not been touched.
                atomic_write_json(SETTINGS_BACKUP_PATH, SETTINGS_BACKUP_TEMP_PATH, load_json_dict(SETTINGS_PATH));
                log_info("旧設定を自動バックアップ");
            } catch (const std::exception& error) {
                log_exception("旧設定バックアップを作成できませんでした", error);
                backup_failure = failure_text(error);
            }
        }
        atomic_write_json(SETTINGS_PATH, SETTINGS_TEMP_PATH, record);
        // Memory follows only after the write has returned, so a failed write leaves `settings`
        // unchanged. Keys that the record lacks keep their values.
        for (const auto& [key, value] : record.items()) settings[key] = value;
        log_info("設定保存");
        status_var.set("設定を保存しました");
        // The save went on, but the generation a broken settings.json
        // would fall back to is not the one before: that is told in place
        // of "保存完了", whoever saves.
        if (backup_failure) {
            tk::show_warning("旧設定をバックアップできません",
                             "設定は保存しましたが、ひとつ前の設定をsettings_backup.jsonに残せませんでした。\n\n" +
                                 *backup_failure);
        } else if (show_message) {
            tk::show_info("保存完了", "設定を保存しました。");
        }
        return true;
    } catch (const std::exception& error) {
        return fail(error);
    }
}
