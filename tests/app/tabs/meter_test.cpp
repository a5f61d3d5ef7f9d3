// The loudness meter: its text and bar, and the tick that follows the
// loudness until shutdown.
#include "app/tabs/meter.h"

#include <gtest/gtest.h>

#include <string>

#include "app/tabs/basic_tab.h"
#include "controls_fixture.h"
#include "state/snapshot.h"
#include "tk/tk.h"
#include "voice/capture.h"

namespace {

// Checks the meter's text and bar value as plain functions, then on a built tab. The second test
// calls update_volume once and expects later changes of the global loudness to reach the widgets
// by themselves until shutdown_event is set.
TEST(VolumeMeter, TextHasFiveDecimalsAndTheBarIsCappedAtOneTenth) {
    struct Case {
        double loudness;
        const char* text;
        double bar;
    };
    // The text is rounded while the bar keeps the exact value: 0.0123449 reads 0.01234 but fills
    // the bar to 0.0123449.
    const Case cases[] = {
        {0.0, "Volume: 0.00000", 0.0},
        {0.23456, "Volume: 0.23456", 0.1},
        {0.25, "Volume: 0.25000", 0.1},
        {0.0123449, "Volume: 0.01234", 0.0123449},
        {0.1, "Volume: 0.10000", 0.1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(volume_text(c.loudness), c.text);
        EXPECT_EQ(volume_bar_value(c.loudness), c.bar);
    }
}

TEST_F(ControlsTest, MeterFollowsTheLoudnessUntilShutdown) {
    build_basic_tab();
    volume = 0.23456;
    update_volume();
    EXPECT_EQ(option(volume_label, "-text"), "Volume: 0.23456");
    EXPECT_EQ(std::stod(option(volume_bar, "-value")), 0.1);

    volume = 0.05;
    EXPECT_TRUE(tk::run_until([] { return option(volume_label, "-text") == "Volume: 0.05000"; }, 1000));
    EXPECT_EQ(std::stod(option(volume_bar, "-value")), 0.05);

    shutdown_event.set();
    volume = 0.07;
    // The condition is never true, so this only runs the event loop for 200 ms, in which a tick
    // that ignored the shutdown would show 0.07000.
    tk::run_until([] { return false; }, 200);
    EXPECT_EQ(option(volume_label, "-text"), "Volume: 0.05000");
}

}  // namespace
