// The content of the mouth tab page.
#pragma once

// Builds the draw-mode, row-list, bulk-import, loudness-calibration and
// position groups into `mouth_tab`; runs no handler. The rows come
// afterwards (mouth_images.h).
void build_mouth_tab();

