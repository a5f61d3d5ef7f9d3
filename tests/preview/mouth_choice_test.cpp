/*
 * Checks how the microphone volume picks the mouth row to show, first on the bare choice function
 * and then in the running program. The function is called once per frame with a state that carries
 * the shown row, the candidate and the time the candidate was set. A wanted row becomes the
 * candidate at once but is shown only after staying wanted for 0.1 s, while the fixed display
 * bypasses that wait. The tests supply the clock themselves, so only the last one depends on real
 * time, sound and a window.
 */
#include "preview/mouth_choice.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace {

using Index = std::optional<std::size_t>;
constexpr double FRAME = 1.0 / 60.0;

// The path is only a label here: whether a picture is usable comes from the separate loaded flags,
// so no file has to exist.
MouthRowData band(double lo, double hi) {
    MouthRowData row;
    row.path = "m.png";
    row.min = lo;
    row.max = hi;
    return row;
}

// One frame that does not pass the switch delay shows which row is wanted:
// the candidate moves to it (or stays, when it already was the candidate).
struct WantedCase {
    const char* what;
    std::vector<MouthRowData> rows;
    std::vector<bool> loaded;
    Index shown;
    double volume;
    Index wanted;
};

class MouthWanted : public testing::TestWithParam<WantedCase> {};

TEST_P(MouthWanted, CandidateIsTheWantedRow) {
    const auto& c = GetParam();
    SCOPED_TRACE(c.what);
    // Shown row and candidate start out equal, as in a settled state, so a changed candidate can
    // only come from this one call.
    MouthChoiceState state = make_mouth_choice_state(0.0);
    state.current_active_index = c.shown;
    state.candidate_index = c.shown;
    // The time equals the state's start time, so no delay has passed and the shown row must stay
    // as it was.
    choose_mouth_row(state, c.rows, c.loaded, c.volume, false, 0, 0.0);
    EXPECT_EQ(state.candidate_index, c.wanted);
    EXPECT_EQ(state.current_active_index, c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MouthWanted,
    testing::Values(
        WantedCase{"shared bound goes to the earlier row", {band(0.0, 0.01), band(0.01, 0.05)}, {true, true},
                   std::nullopt, 0.01, 0},
        WantedCase{"shown row held within the widening", {band(0.0, 0.1)}, {true}, 0, 0.1015, 0},
        WantedCase{"shown row dropped past the widening", {band(0.0, 0.1)}, {true}, 0, 0.1021, std::nullopt},
        WantedCase{"widening is not used by the search", {band(0.0, 0.1)}, {true}, std::nullopt, 0.1015,
                   std::nullopt},
        WantedCase{"overlap, first row held", {band(0.0, 0.01), band(0.008, 0.05)}, {true, true}, 0, 0.009, 0},
        WantedCase{"overlap, second row held", {band(0.0, 0.01), band(0.008, 0.05)}, {true, true}, 1, 0.009, 1},
        WantedCase{"failed picture is skipped", {band(0.0, 0.05), band(0.0, 0.05)}, {false, true}, std::nullopt,
                   0.02, 1},
        WantedCase{"rows beyond the loaded entries are skipped", {band(0.0, 0.01), band(0.01, 0.05)}, {true},
                   std::nullopt, 0.03, std::nullopt},
        WantedCase{"loaded entries beyond the rows are ignored", {band(0.0, 0.01)}, {true, true, true},
                   std::nullopt, 0.03, std::nullopt},
        WantedCase{"shown row past the end of the rows is not held", {band(0.0, 0.05)}, {true, true}, 1, 0.02, 0},
        WantedCase{"hold needs no picture", {band(0.0, 0.05), band(0.0, 0.05)}, {false, true}, 0, 0.02, 0},
        WantedCase{"no rows", {}, {}, 0, 0.02, std::nullopt}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name) {
            // GoogleTest accepts only letters, digits and underscores in these names, hence the
            // replacement. The cast matters because isalnum is undefined for negative char values.
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

// Runs frames at 1/60 s from 0 with the volume of each frame and gives the
// row shown after each.
std::vector<Index> run(MouthChoiceState& state, const std::vector<MouthRowData>& rows,
                       const std::vector<bool>& loaded, const std::vector<double>& volumes,
                       int first_frame = 0) {
    std::vector<Index> shown;
    for (std::size_t k = 0; k < volumes.size(); ++k) {
        // Each time is computed from the frame number instead of summed, so rounding errors don't
        // build up over a long run.
        choose_mouth_row(state, rows, loaded, volumes[k], false, 0, (first_frame + k) * FRAME);
        shown.push_back(state.current_active_index);
    }
    return shown;
}

const std::vector<MouthRowData> QUIET_LOUD = {band(0.0, 0.01), band(0.05, 1.0)};
const std::vector<bool> BOTH = {true, true};

TEST(MouthSwitch, NewRowShownFromTheFrameAtExactlyTheDelay) {
    MouthChoiceState state = make_mouth_choice_state(0.0);
    state.current_active_index = 0;
    state.candidate_index = 0;
    const auto shown = run(state, QUIET_LOUD, BOTH, std::vector<double>(8, 0.3));
    // Frame 0 wants row 1; frame 6 is 0.1 s later.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(shown[k], Index(0)) << "frame " << k;
    EXPECT_EQ(shown[6], Index(1));
    EXPECT_EQ(shown[7], Index(1));
}

TEST(MouthSwitch, ShortBurstNeverSwitches) {
    MouthChoiceState state = make_mouth_choice_state(0.0);
    state.current_active_index = 0;
    state.candidate_index = 0;
    // The burst ends one frame short: frame 6 would complete the 0.1 s, but its volume already
    // wants row 0 again.
    std::vector<double> volumes(6, 0.3);        // 0 to 5/60 s: row 1 wanted
    volumes.resize(30, 0.005);                  // then the shown row's band again
    const auto shown = run(state, QUIET_LOUD, BOTH, volumes);
    for (const auto& s : shown) EXPECT_EQ(s, Index(0));
    // Coming back cancelled the wait: the shown row is the candidate again.
    EXPECT_EQ(state.candidate_index, Index(0));
    // The timer restarts at the frame that returned to row 0 and is left alone by the 23 quiet
    // frames after it.
    EXPECT_DOUBLE_EQ(state.candidate_since, 6 * FRAME);
}

TEST(MouthSwitch, ChangeWantedOnEveryFrameNeverSwitches) {
    const std::vector<MouthRowData> rows = {band(0.0, 0.01), band(0.02, 0.03), band(0.05, 1.0)};
    MouthChoiceState state = make_mouth_choice_state(0.0);
    state.current_active_index = 0;
    state.candidate_index = 0;
    std::vector<double> volumes;
    // Even frames want row 2 and odd frames row 1, so every frame names a new candidate and
    // restarts the wait. Row 0 stays for the whole second, although it is never wanted.
    for (int k = 0; k < 60; ++k) volumes.push_back(k % 2 ? 0.025 : 0.3);
    for (const auto& s : run(state, rows, {true, true, true}, volumes)) EXPECT_EQ(s, Index(0));
}

TEST(MouthSwitch, MouthDisappearsWhenNoBandHoldsTheVolume) {
    MouthChoiceState state = make_mouth_choice_state(0.0);
    state.current_active_index = 0;
    state.candidate_index = 0;
    // With no rows nothing is wanted, and "no row" has to wait out the delay like any other
    // candidate: row 0 lasts through frame 5 and goes at frame 6.
    const auto shown = run(state, {}, {}, std::vector<double>(7, 0.005));
    EXPECT_EQ(shown[5], Index(0));
    EXPECT_EQ(shown[6], std::nullopt);
}

TEST(MouthSwitch, FirstRowAppearsAfterTheDelayFromStart) {
    // The start time is the prologue's clock reading, so a row wanted on the
    // very first frame waits the full delay too.
    MouthChoiceState state = make_mouth_choice_state(0.0);
    const auto shown = run(state, QUIET_LOUD, BOTH, std::vector<double>(8, 0.005));
    EXPECT_EQ(shown[5], std::nullopt);
    EXPECT_EQ(shown[6], Index(0));
}

TEST(MouthFixedDisplay, PinnedRowShownInTheSameFrame) {
    struct Case {
        int adjust_index;
        std::size_t loaded;
        Index shown;
    };
    // The index is clamped to the loaded entries, not to the rows: 5 with three entries gives 2
    // although QUIET_LOUD has two rows. -1 gives 0, and no entries give no row.
    for (const Case c : {Case{5, 3, 2}, Case{-1, 3, 0}, Case{1, 3, 1}, Case{0, 0, std::nullopt}}) {
        MouthChoiceState state = make_mouth_choice_state(4.0);
        state.current_active_index = 1;
        choose_mouth_row(state, QUIET_LOUD, std::vector<bool>(c.loaded, true), 0.005, true, c.adjust_index,
                         9.0);
        EXPECT_EQ(state.current_active_index, c.shown) << c.adjust_index << "/" << c.loaded;
        EXPECT_EQ(state.candidate_index, c.shown);
        EXPECT_EQ(state.candidate_since, 4.0) << "the fixed display leaves the timer alone";
    }
}

TEST(MouthFixedDisplay, LeavingItKeepsThePinnedRowForTheDelay) {
    MouthChoiceState state = make_mouth_choice_state(0.0);
    // The volume 0.3 wants row 1, but pinning shows row 0 immediately and makes it the candidate
    // too.
    choose_mouth_row(state, QUIET_LOUD, BOTH, 0.3, true, 0, 0.0);
    ASSERT_EQ(state.current_active_index, Index(0));
    // Loud while pinned on the quiet row, then the fixed display goes off.
    const auto shown = run(state, QUIET_LOUD, BOTH, std::vector<double>(8, 0.3), 1);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(shown[k], Index(0)) << "frame " << k + 1;
    // The wait starts at frame 1, so 0.1 s is up at frame 7, which is shown[6]. That entry is not
    // checked, because the difference of two rounded times may fall on either side of the delay;
    // one frame later it is clearly over.
    EXPECT_EQ(shown[7], Index(1));
}

}  // namespace

// ---- the running program --------------------------------------------------

#include <regex>

#include "harness/harness.h"
#include "support/program_screens.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string colour_at(const harness::Harness& h, const fs::path& shot, int x, int y) {
    // Cuts one pixel out of the screenshot and prints it as text; the depth of 8 bits gives two
    // hex digits per channel, which the pattern below relies on.
    const auto r = h.run({"convert", shot.string(), "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y),
                          "-depth", "8", "txt:-"});
    std::smatch m;
    // When no colour is found the raw output is returned, so it matches no expected colour and
    // appears in the failure message.
    return std::regex_search(r.output, m, std::regex("#[0-9A-Fa-f]{6}")) ? m.str() : r.output;
}

// The preview of the real program shows the quiet row's picture in silence,
// the loud row's picture while a loud tone reaches the microphone, and the
// quiet one again afterwards.
TEST(MouthChoiceInProgram, MouthFollowsTheMicrophone) {
    harness::Harness h({.pulse = true});
    ProgramScene scene = program_scene(h);
    const std::string red = add_picture(scene, "red.png", 100, 100, {255, 0, 0});
    const std::string blue = add_picture(scene, "blue.png", 100, 100, {0, 0, 255});
    // The black background differs from both pictures, so a missing mouth cannot pass for either
    // row.
    write_settings(scene, {{"mouth_images",
                            {{{"path", red}, {"min", 0.0}, {"max", 0.01}, {"x", 0}, {"y", 0}, {"width", 200}},
                             {{"path", blue}, {"min", 0.05}, {"max", 1.0}, {"x", 0}, {"y", 0}, {"width", 200}}}},
                           {"background_color", {0, 0, 0}}});
    const fs::path loud = h.temp_dir() / "loud.wav";
    h.make_tone_wav(440.0, 8.0, 0.5, loud);

    ASSERT_TRUE(start_shown(h, scene));
    const auto window = h.wait_for_window("Talvenor - OBS Preview", 20s);
    ASSERT_TRUE(window) << scene.program.output();
    const fs::path shots = fs::path(TALVENOR_BINARY_DIR) / "test-shots";
    fs::create_directories(shots);

    // Keeps the latest colour read, so that a timeout can report what was on screen instead.
    std::string last;
    const auto mouth_becomes = [&](const std::string& colour, const std::string& name,
                                   std::chrono::milliseconds timeout) {
        const fs::path shot = shots / ("mouth_" + name + ".png");
        return harness::wait_until(
            [&] {
                // The position is read again on every attempt, so the sampled pixel follows the
                // window if it moves.
                const auto info = h.window_info(*window);
                if (!info) return false;
                h.screenshot(shot);
                // The screenshot is addressed in screen coordinates, so the window's corner is
                // added to the point (400, 300) inside the preview.
                last = colour_at(h, shot, info->x + 400, info->y + 300);
                return last == colour;
            },
            timeout);
    };

    EXPECT_TRUE(mouth_becomes("#FF0000", "silence", 20s)) << last << "\n" << scene.program.output();
    // Played in the background, because the blue mouth has to be seen while the 8 s tone is still
    // sounding.
    harness::Process tone = h.play_wav_async(loud);
    EXPECT_TRUE(mouth_becomes("#0000FF", "tone", 8s)) << last << "\n" << scene.program.output();
    // The tone must have ended before the last check, or the loud row would rightly still be
    // shown.
    tone.wait(15s);
    EXPECT_TRUE(mouth_becomes("#FF0000", "after", 5s)) << last << "\n" << scene.program.output();
    scene.program.stop();
}

}  // namespace
