// The start-up restore of the mouth rows from `settings`.
#pragma once

// Rebuilds the mouth rows once at start-up, older forms included (a row's
// "threshold", the single "mouth_path"), keeping at least one row. A stored
// row that is not a map is skipped and a value that does not convert falls
// back as if absent, each with a logged warning.
void restore_mouth_rows();
