// The basic tab, the loudness meter and the vowel tab's two groups, under a
// private X server without a sound server (so no microphone is listed).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/tabs/basic_tab.h"
#include "app/tabs/meter.h"
#include "app/tabs/vowel_groups.h"
#include "app/window.h"
#include "app/window_top.h"
#include "state/control_vars.h"
#include "state/settings.h"
#include "state/snapshot.h"
#include "support/tk_test.h"
#include "tk/tk.h"
#include "voice/capture.h"

namespace {

using Json = nlohmann::ordered_json;

TEST(MicrophoneList, SavedIndexElseDefaultInputElseFirstChoosesTheStartDevice) {
    // Devices 0 and 2 are output-only, so only 1 and 3 are listed.
    const std::vector<InputDevice> usb = {{1, "USB Mic"}, {3, "USB Mic"}};
    // Two devices share a name here, so the label starts with the index to keep them apart.
    const DeviceMap map = make_device_map(usb);
    ASSERT_EQ(map, (DeviceMap{{"1: USB Mic", 1}, {"3: USB Mic", 3}}));
    EXPECT_EQ(device_index_of(map, "3: USB Mic"), 3);
    // The lookup wants the complete label, so a shortened one gives no index instead of the
    // nearest match.
    EXPECT_EQ(device_index_of(map, "3: USB"), std::nullopt);

    // As a Linux desktop lists them: raw cards, then the sound server's plugins.
    const std::vector<InputDevice> desktop = {
        {0, "HDA Intel PCH: ALC256 Analog (hw:0,0)"}, {4, "pulse"}, {6, "default"}};
    const std::vector<InputDevice> none;
    const std::vector<InputDevice> default_first = {{0, "default"}, {1, "USB Mic: Audio (hw:1,0)"}};
    struct Case {
        // The table refers to the lists above without copying them, so they have to stay alive
        // until the loop ends.
        const std::vector<InputDevice>& devices;
        std::optional<int> default_device;
        Json saved;
        std::string expected;
    };
    // The saved value is tried first, then the default input, then the first listed device. A
    // saved 0.0 is a valid index and picks device 0 over default 6, while a saved "4" is text and
    // leaves the default in place. With no devices the label is empty, even though a default and a
    // saved index are given.
    const Case cases[] = {
        {usb, std::nullopt, 3, "3: USB Mic"},
        {usb, std::nullopt, 3.0, "3: USB Mic"},
        {usb, std::nullopt, nullptr, "1: USB Mic"},
        {usb, std::nullopt, 2, "1: USB Mic"},
        {usb, std::nullopt, "3", "1: USB Mic"},
        {usb, std::nullopt, 3.5, "1: USB Mic"},
        {usb, std::nullopt, Json::array({3}), "1: USB Mic"},
        {default_first, 0, nullptr, "0: default"},
        {desktop, 6, nullptr, "6: default"},
        {desktop, std::nullopt, nullptr, "0: HDA Intel PCH: ALC256 Analog (hw:0,0)"},
        {desktop, 6, 4, "4: pulse"},
        {desktop, 6, 0.0, "0: HDA Intel PCH: ALC256 Analog (hw:0,0)"},
        {desktop, 6, 5, "6: default"},
        {desktop, 6, "4", "6: default"},
        {desktop, 5, nullptr, "0: HDA Intel PCH: ALC256 Analog (hw:0,0)"},  // an output-only default
        {none, 0, 3, ""},
    };
    // The -1 stands for "no default" in the failure message and is not passed to the function
    // under test.
    for (const Case& c : cases)
        EXPECT_EQ(initial_mic_label(make_device_map(c.devices), c.default_device, c.saved), c.expected)
            << c.devices.size() << " devices, default " << c.default_device.value_or(-1) << ", saved "
            << c.saved.dump();
}

TEST(VolumeMeter, TextHasFiveDecimalsAndTheBarIsCappedAtOneTenth) {
    struct Case {
        double loudness;
        const char* text;
        double bar;
    };
    // The text rounds to five decimals while the bar keeps the full value: 0.0123449 reads 0.01234
    // but is passed on unrounded. Above 0.1 just the bar is capped, so 0.23456 still shows in full
    // as text.
    const Case cases[] = {
        {0.0, "Volume: 0.00000", 0.0},
        {0.23456, "Volume: 0.23456", 0.1},
        {0.25, "Volume: 0.25000", 0.1},
        {0.0123449, "Volume: 0.01234", 0.0123449},
        {0.1, "Volume: 0.10000", 0.1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(volume_text(c.loudness), c.text);
        // Exact comparison works because the bar value is either the input itself or the cap, with
        // no arithmetic in between.
        EXPECT_EQ(volume_bar_value(c.loudness), c.bar);
    }
}

// Fixture for groups that are built one at a time: it makes the window's top, which the tabs need
// as their parent, and each test then builds the groups it wants. Dialogs are recorded instead of
// shown.
class ControlsTest : public TkTest {
protected:
    void SetUp() override {
        TkTest::SetUp();
        build_window_top();
        // The shutdown event and the loudness are globals that outlive a test; the meter test
        // below leaves both changed, so they are reset here.
        shutdown_event.clear();
        volume = 0.0;
        tk::set_dialog_handler([this](const tk::DialogRequest& r) {
            dialogs.push_back(r);
            // An empty answer is what Tk's file dialog gives on cancel, so a picker opened in
            // these tests counts as cancelled.
            return std::string();
        });
        initialize_portaudio();
    }
    void TearDown() override {
        // Pairs with the initialization in SetUp, and comes before the base class takes down its
        // own part, in reverse order of the setup.
        terminate_portaudio();
        TkTest::TearDown();
    }
    static std::vector<std::string> packed(const std::string& widget) {
        return tk::split_list(tk::call({"pack", "slaves", widget}));
    }
    static std::string option(const std::string& widget, const char* name) {
        return tk::call({widget, "cget", name});
    }
    std::vector<tk::DialogRequest> dialogs;
};

TEST_F(ControlsTest, BasicTabWithoutAnyMicrophone) {
    build_basic_tab();
    // The list is in packing order, so a group in the wrong place fails as surely as a missing
    // one.
    EXPECT_EQ(packed(basic_tab), (std::vector<std::string>{character_frame, mic_frame, volume_frame,
                                                           basic_tab + ".order_hint", basic_tab + ".preview_hint"}));
    EXPECT_TRUE(device_map.empty());
    EXPECT_TRUE(mic_names.empty());
    EXPECT_EQ(mic_var.get(), "");
    EXPECT_EQ(option(mic_combo, "-values"), "");
    EXPECT_EQ(option(volume_label, "-text"), "Volume: 0.00000");

    // A selection event with nothing chosen opens no stream and shows nothing.
    tk::call({"event", "generate", mic_combo, "<<ComboboxSelected>>"});
    // Runs work that the selection may have left for the event loop, so a late stream or dialog
    // would show in the checks below.
    tk::update();
    EXPECT_EQ(audio_stream, nullptr);
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(ControlsTest, CharacterEntryShowsAnyPathAndTheButtonOpensThePicker) {
    build_basic_tab();
    const std::string entry = character_frame + ".entry";
    // Brackets, a dollar sign, braces, a quote and a backslash all mean something to Tcl, so the
    // entry returns this text intact only if it was never evaluated as a script.
    const std::string path = "/tmp/[exec touch x] $HOME {a b} a\"b\\c キャラ.png";
    character_path_var.set(path);
    EXPECT_EQ(tk::call({entry, "get"}), path);

    tk::call({character_frame + ".select", "invoke"});
    // Must stop on failure, because the next line reads the first recorded request.
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, "tk_getOpenFile");
    EXPECT_EQ(character_path_var.get(), path) << "a cancelled pick changes nothing";
}

TEST_F(ControlsTest, MeterFollowsTheLoudnessUntilShutdown) {
    build_basic_tab();
    volume = 0.23456;
    // Called once by hand; after this the test changes just the loudness, so the label can follow
    // only if the meter schedules its own next refresh.
    update_volume();
    EXPECT_EQ(option(volume_label, "-text"), "Volume: 0.23456");
    EXPECT_EQ(std::stod(option(volume_bar, "-value")), 0.1);

    volume = 0.05;
    EXPECT_TRUE(tk::run_until([] { return option(volume_label, "-text") == "Volume: 0.05000"; }, 1000));
    EXPECT_EQ(std::stod(option(volume_bar, "-value")), 0.05);

    shutdown_event.set();
    volume = 0.07;
    // The condition is never true, so this runs the event loop for the full time and gives a
    // leftover refresh the chance to show 0.07000. The label keeping 0.05000 shows that the meter
    // has stopped.
    tk::run_until([] { return false; }, 200);
    EXPECT_EQ(option(volume_label, "-text"), "Volume: 0.05000");
}

TEST_F(ControlsTest, VowelGroupsEditTheirVariables) {
    build_vowel_mode_frame();
    build_vowel_threshold_frame();
    EXPECT_EQ(packed(vowel_tab), (std::vector<std::string>{vowel_mode_frame, vowel_threshold_frame}));

    const std::string check = vowel_mode_frame + ".enabled";
    // Invoking the check box toggles it and runs its command like a click, so the variable and the
    // snapshot are both tested.
    tk::call({check, "invoke"});
    EXPECT_TRUE(vowel_mode_enabled_var.get());
    {
        // Scoped so that the lock is released before the spin box events below.
        std::lock_guard lock(state_lock);
        EXPECT_TRUE(shared.vowel_mode_enabled) << "the check box refreshes the snapshot";
    }

    // The spin box leaves the seeded value alone, steps by 0.001 with four
    // decimals and stops at its range.
    const std::string spin = vowel_threshold_frame + ".spin";
    // Compared as text, because the number alone would not show whether the spin box had
    // reformatted 0.008 to 0.0080. The first step then writes four decimals, 0.0090.
    EXPECT_EQ(vowel_silence_threshold_var.text(), "0.008");
    tk::call({"event", "generate", spin, "<<Increment>>"});
    EXPECT_EQ(vowel_silence_threshold_var.text(), "0.0090");
    // At the lower end a step down would go below zero (0.0001 minus 0.001), so the value stays
    // put; the same holds for a step up from 0.1.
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
