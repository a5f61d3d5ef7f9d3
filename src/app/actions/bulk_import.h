// Replacing every mouth row by the pictures of one folder, with the bands
// laid one after the other from silence upward. Main thread.
#pragma once

#include <cstddef>
#include <utility>

// The band (lower, upper) of row `i` of `n` imported rows: 0.0 to 0.003, then
// steps of 0.01, the last one open to 1.0. Each lower bound is the very
// double of the previous upper bound. Rows past 0.003 + 99 * 0.01 lie above
// 1.0, as the bands run on uncapped.
std::pair<double, double> bulk_band(std::size_t i, std::size_t n);

// Command of "口パク画像をフォルダから一括読み込み". A large folder's rows are
// added a slice at a time with the event loop running between slices, its
// progress on the status line and the user's input held back until the
// last; the closing box then follows. Does nothing while an import is under
// way; closing the window ends one where it stands.
void bulk_import_mouth_rows();
bool bulk_import_under_way();
