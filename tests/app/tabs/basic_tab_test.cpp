// The basic tab: the start device chosen from the list, the tab without any
// microphone, and on the harness's virtual microphone the devices it lists
// and the stream its selection starts.
#include "app/tabs/basic_tab.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/window.h"
#include "controls_fixture.h"
#include "state/control_vars.h"
#include "state/settings.h"
#include "state/snapshot.h"
#include "tk/tk.h"
#include "voice/capture.h"
#include "voice/capture_fixture.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

TEST(MicrophoneList, SavedIndexElseDefaultInputElseFirstChoosesTheStartDevice) {
    // Devices 0 and 2 are output-only, so only 1 and 3 are listed.
    const std::vector<InputDevice> usb = {{1, "USB Mic"}, {3, "USB Mic"}};
    // The index is part of the label, which keeps two devices of the same name apart.
    const DeviceMap map = make_device_map(usb);
    ASSERT_EQ(map, (DeviceMap{{"1: USB Mic", 1}, {"3: USB Mic", 3}}));
    EXPECT_EQ(device_index_of(map, "3: USB Mic"), 3);
    // A label has to match in full; a prefix finds no device.
    EXPECT_EQ(device_index_of(map, "3: USB"), std::nullopt);

    // As a Linux desktop lists them: raw cards, then the sound server's plugins.
    const std::vector<InputDevice> desktop = {
        {0, "HDA Intel PCH: ALC256 Analog (hw:0,0)"}, {4, "pulse"}, {6, "default"}};
    const std::vector<InputDevice> none;
    const std::vector<InputDevice> default_first = {{0, "default"}, {1, "USB Mic: Audio (hw:1,0)"}};
    struct Case {
        // A reference, so the lists above are named variables that outlive the table.
        const std::vector<InputDevice>& devices;
        std::optional<int> default_device;
        Json saved;
        std::string expected;
    };
    // A saved number counts if it is whole and listed: 3.0 selects device 3, while 3.5, the text
    // "3" and an array are ignored. On the desktop list a saved 5 is not listed, so default 6 is
    // used; with default 5 and nothing saved, the first entry is. An empty list gives an empty
    // label.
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
    for (const Case& c : cases)
        EXPECT_EQ(initial_mic_label(make_device_map(c.devices), c.default_device, c.saved), c.expected)
            << c.devices.size() << " devices, default " << c.default_device.value_or(-1) << ", saved "
            << c.saved.dump();
}

TEST_F(CaptureTest, BasicTabListsTheMicrophonesAndItsSelectionStartsOne) {
    // Stored before the tab is built and the microphone restored, since the restore takes its
    // choice from the settings.
    settings["mic_device"] = 1;
    fill_shared_settings_first();
    build_header_and_notebook();
    build_basic_tab();
    restore_saved_microphone();
    EXPECT_EQ(input_devices, devices);
    // Stops here with fewer than two microphones, because devices[1] is read below.
    ASSERT_GE(mic_names.size(), 2u);
    // Tk returns the values as a Tcl list; splitting it by Tcl's rules keeps device names with
    // spaces whole.
    EXPECT_EQ(tk::split_list(tk::call({mic_combo, "cget", "-values"})), mic_names);
    EXPECT_EQ(mic_var.get(), "1: " + devices[1].name) << "the saved index chooses the device";
    EXPECT_EQ(audio_stream, nullptr) << "building the tab opens no stream";

    // Counted before the selection, so a block that arrives while the event is being handled is
    // not missed.
    const std::uint64_t before = audio_block_count;
    tk::call({"event", "generate", mic_combo, "<<ComboboxSelected>>"});
    tk::update();
    EXPECT_TRUE(audio_stream);
    EXPECT_EQ(reports, (std::vector<MicrophoneReport>{{MicrophoneNews::started, ""}}));
    // An open stream alone does not prove that sound flows, so the test also waits for a block
    // beyond the earlier count.
    EXPECT_TRUE(block_arrives(before, 8s));
}

TEST_F(ControlsTest, BasicTabWithoutAnyMicrophone) {
    build_basic_tab();
    // pack lists its widgets in packing order, so this checks the order of the groups as well as
    // their presence.
    EXPECT_EQ(packed(basic_tab), (std::vector<std::string>{character_frame, mic_frame, volume_frame,
                                                           basic_tab + ".order_hint", basic_tab + ".preview_hint"}));
    EXPECT_TRUE(device_map.empty());
    EXPECT_TRUE(mic_names.empty());
    EXPECT_EQ(mic_var.get(), "");
    EXPECT_EQ(option(mic_combo, "-values"), "");
    EXPECT_EQ(option(volume_label, "-text"), "Volume: 0.00000");

    // A selection event with nothing chosen opens no stream and shows nothing.
    tk::call({"event", "generate", mic_combo, "<<ComboboxSelected>>"});
    tk::update();
    EXPECT_EQ(audio_stream, nullptr);
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(ControlsTest, CharacterEntryShowsAnyPathAndTheButtonOpensThePicker) {
    build_basic_tab();
    const std::string entry = character_frame + ".entry";
    // The path holds characters that Tcl would act on: brackets run a command, the dollar sign
    // reads a variable, and braces, quotes and backslashes change how words split. Getting it back
    // unchanged shows that it is passed as data.
    const std::string path = "/tmp/[exec touch x] $HOME {a b} a\"b\\c キャラ.png";
    character_path_var.set(path);
    EXPECT_EQ(tk::call({entry, "get"}), path);

    tk::call({character_frame + ".select", "invoke"});
    // The fixture's handler records the request and answers with an empty string, which is what
    // Tk's file dialog returns on cancel.
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, "tk_getOpenFile");
    EXPECT_EQ(character_path_var.get(), path) << "a cancelled pick changes nothing";
}

}  // namespace
