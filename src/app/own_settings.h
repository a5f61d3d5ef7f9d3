// The codecs of the settings keys whose values are the control window's own
// records (the OwnSetting rows of state/settings_table.h): start-up, apply,
// reset and saving loop over the table and reach each such key through its
// codec here. Main thread only.
#pragma once

#include <nlohmann/json.hpp>

#include "state/settings_table.h"

struct OwnCodec {
    // Start-up, from `settings`: never fails; what does not read is logged
    // and falls back.
    void (*restore)();
    // From a stored object's member, null when it has none; throws a
    // TracedError to refuse it.
    void (*apply)(const nlohmann::ordered_json* stored);
    // Back to the default; null for a key a reset leaves.
    void (*reset)();
    // What saving stores.
    nlohmann::ordered_json (*collect)();
};

const OwnCodec& own_codec(const OwnSetting& setting);

// Every such key's restore, in the table's order: start-up, once its tabs
// are built.
void restore_own_settings();
