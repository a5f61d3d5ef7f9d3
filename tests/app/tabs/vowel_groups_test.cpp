// The vowel tab's mode and threshold groups and the variables they edit.
#include "app/tabs/vowel_groups.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/window.h"
#include "controls_fixture.h"
#include "state/control_vars.h"
#include "state/snapshot.h"
#include "tk/tk.h"

namespace {

TEST_F(ControlsTest, VowelGroupsEditTheirVariables) {
    build_vowel_mode_frame();
    build_vowel_threshold_frame();
    EXPECT_EQ(packed(vowel_tab), (std::vector<std::string>{vowel_mode_frame, vowel_threshold_frame}));

    const std::string check = vowel_mode_frame + ".enabled";
    tk::call({check, "invoke"});
    EXPECT_TRUE(vowel_mode_enabled_var.get());
    {
        std::lock_guard lock(state_lock);
        EXPECT_TRUE(shared.vowel_mode_enabled) << "the check box refreshes the snapshot";
    }

    // The spin box leaves the seeded value alone, steps by 0.001 with four
    // decimals and stops at its range.
    const std::string spin = vowel_threshold_frame + ".spin";
    EXPECT_EQ(vowel_silence_threshold_var.text(), "0.008");
    tk::call({"event", "generate", spin, "<<Increment>>"});
    EXPECT_EQ(vowel_silence_threshold_var.text(), "0.0090");
    vowel_silence_threshold_var.set(0.0001);
    tk::call({"event", "generate", spin, "<<Decrement>>"});
    EXPECT_EQ(vowel_silence_threshold_var.get(), 0.0001);
    vowel_silence_threshold_var.set(0.1);
    tk::call({"event", "generate", spin, "<<Increment>>"});
    EXPECT_EQ(vowel_silence_threshold_var.get(), 0.1);
    // Typing is not limited to the range.
    vowel_silence_threshold_var.set(0.5);
    EXPECT_EQ(tk::call({spin, "get"}), "0.5");
}

}  // namespace
