/*
 * Lays the group out as a three-column grid: help in row 0, one row per vowel, then the status
 * line and the clear button. Each measure button passes its vowel's name to
 * start_vowel_calibration. Results appear through the text variables bound to the labels, so no
 * widget needs to be rewritten by hand.
 */
#include "app/tabs/vowel_calibration_group.h"

#include <vector>

#include "app/actions/vowel_calibration.h"
#include "app/window.h"
#include "state/control_vars.h"
#include "state/records.h"
#include "tk/tk.h"

std::string vowel_calibration_frame;

namespace {
using List = std::vector<std::string>;
}

void build_vowel_calibration_frame() {
    // Sets the global path and binds `f` to it in one statement, so the child paths below all
    // start from the stored value.
    const std::string& f = vowel_calibration_frame =
        build_group(vowel_tab, "vowel_calibration_frame", "5母音キャリブレーション", 10, {"6"});

    build_hint_label(f + ".help",
                     "自分の声の「あ・い・う・え・お」を測定して、母音判定の基準を自分用に調整します。\n"
                     "各ボタンを押したら、その母音を約2秒間伸ばして発音してください。\n"
                     "※ このキャリブレーション機能は試作機能です。環境や声質によって精度が変わる場合があります。");
    tk::call({"grid", f + ".help", "-row", 0, "-column", 0, "-columnspan", 3, "-sticky", "w", "-pady",
              List{"0", "8"}});

    // VOWEL_KEYS is read one entry ahead of the label variables, leaving out its entry 0, and the
    // grid row moves along: i = 0 takes key 1 and row 1, i = 4 takes key 5 and row 5. VOWEL_KEYS
    // therefore has to be at least one entry longer than the label array.
    for (std::size_t i = 0; i < vowel_calibration_label_vars.size(); ++i) {
        const VowelKey key = VOWEL_KEYS[i + 1];
        const std::string kana(label_of(key));
        const std::string row = f + "." + std::string(name_of(key));
        const int grid_row = static_cast<int>(i) + 1;
        tk::call({"label", row + "_name", "-text", kana, "-width", 4, "-font", List{"Arial", "10", "bold"}});
        tk::call({"grid", row + "_name", "-row", grid_row, "-column", 0, "-sticky", "w", "-pady", 3});
        // The callback owns a copy of the name, since it runs long after this pass of the loop has
        // ended.
        const std::string measure =
            tk::command([name = std::string(name_of(key))] { start_vowel_calibration(name); });
        tk::call({"button", row + "_measure", "-text", kana + " を測定", "-width", 12, "-command", measure});
        tk::call({"grid", row + "_measure", "-row", grid_row, "-column", 1, "-sticky", "w", "-padx",
                  List{"0", "8"}, "-pady", 3});
        tk::call({"label", row + "_label", "-textvariable", vowel_calibration_label_vars[i].name(), "-anchor", "w"});
        tk::call({"grid", row + "_label", "-row", grid_row, "-column", 2, "-sticky", "w", "-pady", 3});
    }

    tk::call({"label", f + ".status", "-textvariable", vowel_calibration_status_var.name(), "-foreground",
              "#0066aa", "-anchor", "w", "-justify", "left"});
    // Rows 6 and 7 are fixed numbers that follow the five vowel rows; another vowel would need
    // both moved down.
    tk::call({"grid", f + ".status", "-row", 6, "-column", 0, "-columnspan", 3, "-sticky", "w", "-pady",
              List{"10", "4"}});
    tk::call({"button", f + ".clear", "-text", "キャリブレーションを解除", "-width", 24, "-command",
              tk::command(clear_vowel_calibration)});
    tk::call({"grid", f + ".clear", "-row", 7, "-column", 0, "-columnspan", 3, "-sticky", "w", "-pady",
              List{"4", "0"}});
    // Column 2 takes the spare width, so the registration texts can spread while the names and
    // buttons keep their size.
    tk::call({"grid", "columnconfigure", f, 2, "-weight", 1});

    // Called last, when the labels that show these variables exist.
    refresh_vowel_calibration_labels();
}
