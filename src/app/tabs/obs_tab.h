// The last two tab pages: "OBS設定" with the preview background choice and
// the help on capturing the preview in OBS, and "その他" with the program's
// name, version and settings file, the log folder, the usage guide and the
// tools and reset groups.
#pragma once

#include <string>

// Widget paths, set by build_obs_and_other_tabs (the swatch is
// background_preview, placement/background.h).
extern std::string background_frame;
extern std::string background_row;
extern std::string background_combo;
extern std::string info_frame;
extern std::string log_frame;

// Builds both pages once at start-up, after obs_tab, other_tab,
// background_name_var and current_background_color exist.
void build_obs_and_other_tabs();
// The information box on adding the preview window to OBS.
void show_obs_help();
// Opens DATA_DIR, which holds the log, in the file manager; a failure is
// logged and shown in an error box.
void open_log_folder();
