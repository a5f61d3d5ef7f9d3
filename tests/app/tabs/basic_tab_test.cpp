// The basic tab on the harness's virtual microphone: the devices it lists
// and the stream its selection starts.
#include "app/tabs/basic_tab.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "app/window.h"
#include "state/control_vars.h"
#include "state/settings.h"
#include "state/snapshot.h"
#include "tk/tk.h"
#include "voice/capture.h"
#include "voice/capture_fixture.h"

namespace {

using namespace std::chrono_literals;

TEST_F(CaptureTest, BasicTabListsTheMicrophonesAndItsSelectionStartsOne) {
    settings["mic_device"] = 1;
    fill_shared_settings_first();
    build_header_and_notebook();
    build_basic_tab();
    EXPECT_EQ(input_devices, devices);
    ASSERT_GE(mic_names.size(), 2u);
    EXPECT_EQ(tk::split_list(tk::call({mic_combo, "cget", "-values"})), mic_names);
    EXPECT_EQ(mic_var.get(), "1: " + devices[1].name) << "the saved index chooses the device";
    EXPECT_EQ(audio_stream, nullptr) << "building the tab opens no stream";

    const std::uint64_t before = audio_block_count;
    tk::call({"event", "generate", mic_combo, "<<ComboboxSelected>>"});
    tk::update();
    EXPECT_TRUE(audio_stream);
    EXPECT_EQ(status_var.get(), "マイク接続OK");
    EXPECT_TRUE(block_arrives(before, 8s));
}

}  // namespace
