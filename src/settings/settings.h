// The settings object, its defaults and the program-wide loaded copy.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// The 36 keys in their fixed order; further keys from a file are kept in
// memory until a reset but never written.
using SettingsData = nlohmann::ordered_json;

const SettingsData& default_settings();  // DEFAULT_SETTINGS
extern SettingsData settings;            // loaded at start-up, updated by saves

// Stored values are converted only where used, as a dynamic language would:
// integer from a number (cut toward zero), a boolean or text holding a whole
// decimal number; double from a number, a boolean or text holding a finite
// decimal number; truth false for false, 0, 0.0, null, "", [] and {}.
std::optional<long long> stored_int(const nlohmann::ordered_json& value);
std::optional<double> stored_double(const nlohmann::ordered_json& value);
bool stored_truth(const nlohmann::ordered_json& value);
