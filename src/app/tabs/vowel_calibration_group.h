// The vowel tab's group "5母音キャリブレーション": a measure button and a
// registration label per vowel, the calibration's status line and the clear
// button (app/actions/vowel_calibration.h does the work).
#pragma once

#include <string>

extern std::string vowel_calibration_frame;  // set by the build

// Packs the group into vowel_tab where it is called (directly after
// "母音認識"), then shows the registrations restored at start-up.
void build_vowel_calibration_frame();
