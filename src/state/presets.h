// presets.json: preset name -> stored settings object, in the order the
// names were first stored. The file is the only record: every user reads it
// afresh and every change writes the whole map back. Main thread only.
#pragma once

#include <nlohmann/json.hpp>

// A JSON object; members are carried along unread, whatever they hold.
using PresetsFile = nlohmann::ordered_json;

// The presets as stored, for a caller that tells the user: an empty object
// when there is no presets.json; throws when it cannot be read, is no
// regular file (a folder) or holds no JSON object.
PresetsFile read_presets_file();
// The presets as stored, never failing: an empty object when presets.json
// is missing, no regular file or no JSON object, and when it cannot be read,
// which alone is logged as "プリセット読み込み失敗".
PresetsFile load_presets_file();
// Replaces presets.json with `presets` through a temporary file, so a failed
// write keeps the previous presets. A presets.json that is not a readable
// object is first moved aside to presets.json.unreadable-<date-time>[-n]
// and the move logged. Every error reaches the caller.
void save_presets_file(const PresetsFile& presets);
// Throws what save_presets_file would for presets too large or too deep for
// presets.json, before anything is written or moved.
void check_presets_fit(const PresetsFile& presets);
