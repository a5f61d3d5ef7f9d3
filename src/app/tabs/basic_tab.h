// The basic tab: the character picture, the microphone list and the
// loudness meter, with two hints below.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "voice/capture.h"

// Widget paths, set by build_basic_tab.
extern std::string character_frame;
extern std::string mic_frame;
extern std::string mic_combo;
extern std::string volume_frame;
extern std::string volume_label;
extern std::string volume_bar;

// The label selected at start-up: the first whose index equals the saved
// mic_device (null when unsaved or when the default input was saved), else
// the default input device's, else the first label, else "".
std::string initial_mic_label(const DeviceMap& map, std::optional<int> default_device,
                              const nlohmann::ordered_json& saved_mic);

// Builds the tab's widgets into basic_tab, lists the microphones
// (list_microphones) into input_devices, default_input, device_map and
// mic_names, and puts the start device's label into mic_var. Opens no
// stream. A listing that is given up leaves the list empty until it comes.
// Once, at start-up, after the control-window variables exist.
void build_basic_tab();

// Start-up's microphone step: starts the device chosen in the list. While
// the list has not come, tells the user that the microphone cannot be used;
// the list, once it comes, is filled in and its start device started.
void start_chosen_microphone();
// The listing was given up and its list has not come yet.
bool microphone_list_awaited();
