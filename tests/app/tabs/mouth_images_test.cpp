// Restoring the mouth rows from the loaded settings at start-up, from every
// stored form, under Xvfb.
#include "app/tabs/mouth_images.h"

#include <gtest/gtest.h>

#include "app/tabs/mouth_rows.h"
#include "app/tabs/mouth_tab.h"
#include "app/tk_window_fixture.h"
#include "app/window.h"
#include "assets/picture_files.h"

namespace {

using Json = nlohmann::ordered_json;

// Lays a case's JSON over the settings, calls restore_mouth_rows() and compares the rebuilt rows,
// the warnings added to the log and the state of the row chooser with what the case expects. Row
// is a plain copy of one mouth row's variables, so that whole lists can be compared and printed.
// The mouth tab has to be built before the restore, which the fixture's SetUp sees to.
struct Row {
    std::string path;
    double min, max;
    long long x, y, width;
    bool operator==(const Row&) const = default;
};

// GoogleTest finds this function by argument-dependent lookup and uses it in failure messages,
// which would otherwise show the raw bytes of a Row.
void PrintTo(const Row& r, std::ostream* os) {
    *os << "{" << r.path << ", " << r.min << ", " << r.max << ", " << r.x << ", " << r.y << ", " << r.width << "}";
}

struct Case {
    const char* name;
    const char* patch;  // JSON laid over the defaults
    std::vector<Row> rows;
    // Compared exactly, so both a missing and an extra warning fail the case.
    int warnings;
};

class RestoreRowsTest : public TkWindowTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        TkWindowTest::SetUp();
        build_mouth_tab_alone();
    }
    // Reads the variables behind the widgets and not the settings, so the result is what the user
    // would see. The values must stay in the order of Row's fields.
    std::vector<Row> rows() {
        std::vector<Row> out;
        for (const auto& r : mouth_rows)
            out.push_back({r->path_var.get(), r->min_var.get(), r->max_var.get(), r->x_var.get(), r->y_var.get(),
                           r->width_var.get()});
        return out;
    }
};

// The search resumes one character after each hit, so overlapping hits would count too. "WARNING"
// cannot overlap itself, and its count is exact.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_P(RestoreRowsTest, RebuildsTheStoredRows) {
    const Case& c = GetParam();
    // The log may already hold warnings from set-up, so only the difference across the restore is
    // compared.
    const std::size_t warnings_before = count(read_test_log(), "WARNING");
    const Json patch = Json::parse(c.patch);
    // Each top-level key is replaced whole and not merged. Keys that a patch leaves out keep their
    // defaults, which is where -100 and 80 come from in most cases.
    for (const auto& [key, value] : patch.items()) settings[key] = value;

    restore_mouth_rows();

    EXPECT_EQ(rows(), c.rows);
    const std::string log = read_test_log();
    EXPECT_EQ(count(log, "WARNING") - warnings_before, std::size_t(c.warnings)) << log;
    EXPECT_EQ(tk::split_list(tk::call({adjust_mouth_combo, "cget", "-values"})).size(), c.rows.size());
    EXPECT_EQ(adjust_mouth_var.get(), "口画像 1");
    EXPECT_EQ(adjust_mouth_index.load(), 0);
}

// Two default bands appear. A row made without a usable list gets 0.003 to 0.02, while a listed
// row without a max gets its min plus 0.01. That sum is spelled out because rows are compared
// exactly and it differs from the literal 0.013 in the last bit. Numbers with a fraction are cut
// towards zero, 12.7 to 12 and -3.9 to -3, but the text "12.5" does not convert. The case with
// five bad fields warns once for each: path, min, max, x and threshold.
INSTANTIATE_TEST_SUITE_P(
    Forms, RestoreRowsTest,
    ::testing::Values(
        Case{"fresh", R"({})", {{"", 0.003, 0.02, 0, -100, 80}}, 0},
        Case{"legacy_single_picture", R"({"mouth_path": "old/mouth.png", "mouth_x": 4, "mouth_y": -60, "mouth_width": 70})",
             {{"old/mouth.png", 0.003, 0.02, 4, -60, 70}}, 0},
        Case{"empty_text_is_no_rows", R"({"mouth_images": "", "mouth_path": "m.png"})",
             {{"m.png", 0.003, 0.02, 0, -100, 80}}, 0},
        Case{"threshold_row", R"({"mouth_images": [{"path": "a.png", "threshold": 0.05}], "mouth_x": 3})",
             {{"a.png", 0.05, 0.05 + 0.01, 3, -100, 80}}, 0},
        Case{"empty_map_row", R"({"mouth_images": [{}]})", {{"", 0.003, 0.003 + 0.01, 0, -100, 80}}, 0},
        Case{"text_and_fractions",
             R"({"mouth_images": [{"path": "b.png", "min": "0.01", "max": 0.2, "x": 12.7, "y": -3.9, "width": "90"}]})",
             {{"b.png", 0.01, 0.2, 12, -3, 90}}, 0},
        Case{"band_upside_down", R"({"mouth_images": [{"min": 0.02, "max": 0.01}]})",
             {{"", 0.02, 0.01, 0, -100, 80}}, 0},
        Case{"three_rows",
             R"({"mouth_images": [{"path": "1.png", "min": 0, "max": 0.1, "x": 1, "y": 2, "width": 30},
                                  {"path": "2.png", "min": 0.1, "max": 0.2, "x": 3, "y": 4, "width": 40},
                                  {"path": "3.png", "min": 0.2, "max": 1, "x": 5, "y": 6, "width": 50}]})",
             {{"1.png", 0, 0.1, 1, 2, 30}, {"2.png", 0.1, 0.2, 3, 4, 40}, {"3.png", 0.2, 1, 5, 6, 50}}, 0},
        // Shapes the program never writes: skipped or falling back, with a warning each.
        Case{"row_not_a_map", R"({"mouth_images": ["a.png", {"path": "b.png"}]})",
             {{"b.png", 0.003, 0.003 + 0.01, 0, -100, 80}}, 1},
        Case{"field_that_does_not_convert",
             R"({"mouth_images": [{"path": 5, "min": "low", "max": null, "x": "12.5", "threshold": [1]}]})",
             {{"", 0.003, 0.003 + 0.01, 0, -100, 80}}, 5},
        Case{"stored_placement_that_does_not_convert", R"({"mouth_images": [{}], "mouth_width": "wide"})",
             {{"", 0.003, 0.003 + 0.01, 0, -100, 80}}, 1},
        Case{"not_a_list", R"({"mouth_images": {"path": "a.png"}, "mouth_path": "m.png"})",
             {{"m.png", 0.003, 0.02, 0, -100, 80}}, 1},
        Case{"every_row_skipped", R"({"mouth_images": [1, 2]})", {{"", 0.003, 0.02, 0, -100, 80}}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
