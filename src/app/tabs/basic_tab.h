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

// Builds the tab's widgets into basic_tab and lists the microphones
// (list_microphones) into input_devices, default_input, device_map and
// mic_names. Opens no stream. A listing that is given up leaves the list
// empty until it comes. Once, at start-up, after the control-window
// variables exist.
void build_basic_tab();

// Start-up's microphone step: starts the device chosen in the list. While
// the list has not come, tells the user that the microphone cannot be used;
// the list, once it comes, is filled in and its start device started.
void start_chosen_microphone();
// The listing was given up and its list has not come yet.
bool microphone_list_awaited();

// mic_device, the microphone as settings keep it (its codec in
// app/own_settings.h): a device's index in the list.
// Puts the label of the saved device (initial_mic_label) into mic_var, once
// the list is in; a list that comes late does it when it comes.
void restore_saved_microphone();
// A stored index that names a listed device selects and starts it; any
// other value is passed over.
void apply_stored_microphone(const nlohmann::ordered_json* stored);
// The selected device's index; none for the default input or no device, and
// the saved value as it is while the list has not come.
nlohmann::ordered_json stored_microphone();
