// The mouth rows as settings keep them (mouth_images): restored at start-up,
// applied from a stored object, reset and collected for saving. Its codec
// in app/own_settings.h.
#pragma once

#include <nlohmann/json.hpp>

// Rebuilds the mouth rows once at start-up, older forms included (a row's
// "threshold", the single "mouth_path"), keeping at least one row. A stored
// row that is not a map is skipped and a value that does not convert falls
// back as if absent, each with a logged warning.
void restore_mouth_rows();
// Replaces the rows with the stored list (none: one row of the defaults).
// An absent member of a row takes the row defaults of the file, a null one
// add_mouth_row's own; a bound that is no number goes into its variable as
// it stands, so that saving refuses it. A list that is no list, a row that
// is no map and a placement that is no integer are refused, with the rows
// read before it kept.
void apply_stored_mouth_rows(const nlohmann::ordered_json* images);
// One row of the defaults.
void reset_mouth_rows();
// The rows as their fields hold them.
nlohmann::ordered_json stored_mouth_rows();
