// The loudness calibration on the real mouth tab under Xvfb, fed with an
// injected loudness sequence through `volume`.
#include "app/actions/loudness_calibration.h"

#include <gtest/gtest.h>

#include "app/tabs/mouth_rows.h"
#include "app/tabs/mouth_tab.h"
#include "app/tk_window_fixture.h"
#include "app/window.h"
#include "voice/capture.h"

namespace {

// The lower bound is 0.7 times the mean and the upper 1.05 times the maximum. Here the mean is
// 0.15 / 5 = 0.03, giving 0.021, and the maximum 0.05 gives 0.0525. Five samples are the least
// that yield a proposal; four yield none.
TEST(LoudnessBand, ProposalFromMeanAndMaximum) {
    auto band = recommend_band({0.01, 0.02, 0.03, 0.04, 0.05});
    ASSERT_TRUE(band);
    EXPECT_DOUBLE_EQ(band->first, 0.03 * 0.7);
    EXPECT_DOUBLE_EQ(band->second, 0.05 * 1.05);
    EXPECT_FALSE(recommend_band({0.01, 0.02, 0.03, 0.04}));
    EXPECT_FALSE(recommend_band({}));
    // An empty list gives zeros instead of a division by its size.
    EXPECT_EQ(calibration_stats({}), (std::pair{0.0, 0.0}));
}

// Puts the mouth tab in a test window and drives the measurement by writing to volume, with no
// microphone behind it.
class LoudnessCalibrationTest : public TkWindowTest {
protected:
    void SetUp() override {
        TkWindowTest::SetUp();
        build_mouth_tab_alone();
        // These globals outlive a test, so a run left unfinished by one would leak into the next.
        calibration_running = false;
        calibration_samples.clear();
        recommended_minimum = recommended_maximum = 0.0;
        volume = 0.0;
    }
    void TearDown() override {
        calibration_running = false;
        TkWindowTest::TearDown();
    }
    std::string text(const std::string& widget) { return tk::call({widget, "cget", "-text"}); }
    std::string colour(const std::string& widget) { return tk::call({widget, "cget", "-foreground"}); }
    std::string state(const std::string& widget) { return tk::call({widget, "cget", "-state"}); }
    // Starts a measurement and lets one sampling step take each loudness.
    void measure(const std::vector<double>& loudness) {
        // Set before the button is pressed because starting takes the first sample at once; set
        // later, the first loudness would be missed.
        volume = loudness.at(0);
        tk::call({calibration_button, "invoke"});
        for (std::size_t i = 1; i < loudness.size(); ++i) {
            // Waiting for the list to grow ties each loudness to one sample, whatever the timer's
            // jitter.
            const std::size_t before = calibration_samples.size();
            volume = loudness[i];
            // Silence never makes the list grow, so there is nothing to wait for; 120 ms instead
            // gives the 50 ms sampling step time to run and pass it over.
            if (loudness[i] >= CALIBRATION_SILENCE_LEVEL)
                ASSERT_TRUE(tk::run_until([&] { return calibration_samples.size() > before; }, 2000));
            else
                tk::run_until([] { return false; }, 120);
        }
    }
    // Returns the first recorded dialog with this title, or null when none was shown, so tests
    // check for null before reading the message.
    const tk::DialogRequest* box(const std::string& title) {
        for (const auto& r : requests)
            if (r.option("-title") == title) return &r;
        return nullptr;
    }
};

TEST_F(LoudnessCalibrationTest, FiveSamplesGiveAProposalThatApplies) {
    for (int i = 0; i < 3; ++i) add_mouth_row();
    calibration_target_var.set("口画像 3");
    EXPECT_EQ(text(calibration_button), "測定を開始");
    EXPECT_EQ(state(apply_calibration_button), "disabled");

    measure({0.01, 0.02, 0.03, 0.04, 0.05});
    EXPECT_EQ(text(calibration_button), "測定を終了");
    EXPECT_EQ(text(calibration_instruction_label), "測定中：終了するまで話し続けてください。");
    EXPECT_EQ(colour(calibration_instruction_label), "red");
    EXPECT_EQ(text(calibration_live_label), "平均: 0.03000\u3000最大: 0.05000");

    tk::call({calibration_button, "invoke"});
    EXPECT_EQ(text(calibration_button), "測定を開始");
    EXPECT_EQ(text(recommend_label), "おすすめ下限: 0.02100\u3000おすすめ上限: 0.05250");
    EXPECT_EQ(text(calibration_instruction_label), "測定完了");
    EXPECT_EQ(colour(calibration_instruction_label), "gray");
    EXPECT_EQ(state(apply_calibration_button), "normal");

    // Cleared first, so the check after applying proves that applying does not request a reload.
    reload_event.clear();
    tk::call({apply_calibration_button, "invoke"});
    // Row 3 is element 2, and it receives 0.7 × 0.03 and 1.05 × 0.05.
    EXPECT_EQ(mouth_rows[2]->min_var.get(), 0.021);
    EXPECT_EQ(mouth_rows[2]->max_var.get(), 0.0525);
    EXPECT_EQ(shared.mouth_images[2].max, 0.0525);
    EXPECT_FALSE(reload_event.is_set());
    EXPECT_EQ(status_var.get(), "口画像 3 に測定結果を適用しました");

    // The chosen row goes: the chooser falls back to row 1, which gets the proposal.
    delete_row(mouth_rows[2]->frame);
    tk::call({apply_calibration_button, "invoke"});
    EXPECT_EQ(mouth_rows[0]->max_var.get(), 0.0525);
    EXPECT_EQ(status_var.get(), "口画像 1 に測定結果を適用しました");
}

// A first, complete measurement leaves a proposal on screen; the second one falls short and must
// neither replace that text nor leave it applicable.
TEST_F(LoudnessCalibrationTest, TooFewSamplesWarnAndKeepTheOldProposal) {
    add_mouth_row();
    measure({0.01, 0.02, 0.03, 0.04, 0.05});
    toggle_calibration();
    const std::string proposal = text(recommend_label);

    // Silence is not collected; 0.001 itself is.
    measure({0.0005, 0.0009, 0.001, 0.0, 0.002, 0.003});
    // Three of the six values reach the level of 0.001. The exact list also shows that starting
    // again dropped the five samples of the first measurement.
    EXPECT_EQ(calibration_samples, (std::vector<double>{0.001, 0.002, 0.003}));
    EXPECT_EQ(text(recommend_label), proposal) << "kept while measuring";
    // Stopping with three samples, below the five needed, brings the warning and disables the
    // apply button.
    toggle_calibration();
    ASSERT_NE(box("測定できませんでした"), nullptr);
    EXPECT_EQ(box("測定できませんでした")->option("-message"), "声を十分に測定できませんでした。");
    EXPECT_EQ(text(calibration_instruction_label), "測定開始後、終了するまで普段の声で話し続けてください。");
    EXPECT_EQ(colour(calibration_instruction_label), "gray");
    EXPECT_EQ(state(apply_calibration_button), "disabled");
    EXPECT_EQ(text(recommend_label), proposal);
    EXPECT_FALSE(calibration_running);
}

TEST_F(LoudnessCalibrationTest, SilenceShowsZeros) {
    add_mouth_row();
    // With no sample collected the live label shows the zeros of an empty list, not the loudness
    // that was passed over.
    measure({0.0, 0.0005, 0.0009});
    EXPECT_EQ(text(calibration_live_label), "平均: 0.00000\u3000最大: 0.00000");
}

TEST_F(LoudnessCalibrationTest, NoTargetRowStartsNothing) {
    calibration_target_var.set("");
    toggle_calibration();
    ASSERT_NE(box("口画像がありません"), nullptr);
    EXPECT_EQ(box("口画像がありません")->option("-message"), "先に口画像を追加してください。");
    EXPECT_FALSE(calibration_running);
    EXPECT_EQ(text(calibration_button), "測定を開始");
}

TEST_F(LoudnessCalibrationTest, ATargetThatNamesNoRowAppliesNothing) {
    add_mouth_row();
    // Values unlike the row's initial 0.003, so a proposal applied by mistake would show.
    recommended_minimum = 0.2;
    recommended_maximum = 0.3;
    // With one row present these are a number past the end, a zero below the first row, a missing
    // number and one that is not numeric.
    for (const char* target : {"口画像 2", "口画像 0", "口画像", "口画像 x"}) {
        calibration_target_var.set(target);
        apply_calibration();
        EXPECT_EQ(mouth_rows[0]->min_var.get(), 0.003) << target;
        EXPECT_EQ(status_var.get(), "準備完了") << target;
    }
}

// A stop and an immediate start (also after a reset cleared the flag) keep
// one sampling chain: one step per 50 ms, not two.
TEST_F(LoudnessCalibrationTest, RestartKeepsOneSamplingChain) {
    add_mouth_row();
    // Well above the silence level, so each sampling step adds one entry and the list length
    // counts the steps.
    volume = 0.1;
    toggle_calibration();
    toggle_calibration();
    toggle_calibration();
    calibration_running = false;  // as the settings reset does
    // With the flag already lowered this toggle starts a measurement instead of stopping one,
    // while a step of the earlier chain may still be pending.
    toggle_calibration();
    const auto start = std::chrono::steady_clock::now();
    tk::run_until([] { return false; }, 1000);
    // The real elapsed time is used because the event loop may overrun the requested second on a
    // busy machine.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // One second allows 1 / 0.05 + 2 = 22 samples, the two extra covering the immediate first one
    // and rounding. Two chains would collect about 40.
    EXPECT_LE(calibration_samples.size(), std::size_t(elapsed / 0.05) + 2) << elapsed;
    // The lower limit rules out the opposite failure, a restart that leaves no chain running.
    EXPECT_GE(calibration_samples.size(), 5u);
}

}  // namespace
