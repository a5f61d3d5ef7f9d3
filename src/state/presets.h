// presets.json: preset name -> stored settings object, in the order the
// names were first stored. The file is the only record: every user reads it
// afresh and every change writes the whole map back. Main thread only.
#pragma once

#include <nlohmann/json.hpp>

// A JSON object; members are carried along unread, whatever they hold.
using PresetsFile = nlohmann::ordered_json;

// The presets as stored; an empty object when the file is missing or is not
// a JSON object. Throws when it cannot be read.
PresetsFile read_presets_file();
// read_presets_file, with a file that cannot be read logged as
// "プリセット読み込み失敗" and taken as no presets.
PresetsFile load_presets_file();
// Replaces presets.json with `presets` through a temporary file, so a failed
// write keeps the previous presets. A presets.json that is not a readable
// object is first moved aside to presets.json.unreadable-<date-time>[-n]
// and the move logged. Every error reaches the caller.
void save_presets_file(const PresetsFile& presets);
// Throws what save_presets_file would for presets too large or too deep for
// presets.json, before anything is written or moved.
void check_presets_fit(const PresetsFile& presets);
