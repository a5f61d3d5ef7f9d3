#include "app/startup.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>

#include "app/actions/closing.h"
#include "app/microphone_news.h"
#include "app/own_settings.h"
#include "app/tabs/basic_tab.h"
#include "app/tabs/meter.h"
#include "app/tabs/mouth_rows.h"
#include "app/tabs/mouth_tab.h"
#include "app/tabs/obs_tab.h"
#include "app/tabs/tab_changes.h"
#include "app/tabs/vowel_tab.h"
#include "app/window.h"
#include "app/windows/usage_guide.h"
#include "logging/log.h"
#include "placement/fixed_display.h"
#include "platform/platform.h"
#include "platform/resources.h"
#include "preview/render_loop.h"
#include "preview/window_control.h"
#include "state/control_vars.h"
#include "state/snapshot.h"
#include "tk/tk.h"
#include "voice/capture.h"

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> find_program_folder() {
    try {
        return platform::program_folder();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void build_main_window_shell(const char* argv0) {
    tk::init(argv0, true);
    tk::call({"wm", "title", ".", std::string(APP_NAME) + " " + APP_VERSION});
    tk::call({"wm", "geometry", ".", std::to_string(ROOT_START_WIDTH) + "x" + std::to_string(ROOT_START_HEIGHT)});
    tk::call({"wm", "minsize", ".", ROOT_MIN_WIDTH, ROOT_MIN_HEIGHT});
    place_main_window();
}

// The control window from its shell to the end of the event loop.
void build_and_run(const char* argv0) {
    build_main_window_shell(argv0);
    initial_preview_window_pos = get_preview_window_position(PREVIEW_WIDTH, PREVIEW_HEIGHT);
    set_main_window_icon();

    LoadedSettings loaded = load_settings();
    if (loaded.warning) tk::show_warning(loaded.warning->title, loaded.warning->text);
    settings = std::move(loaded.data);

    // The runtime state (volume, the silent sample block, locks, events,
    // flags) is initialised statically by the modules that own it.
    build_control_window();

    start_preview_thread();
    start_chosen_microphone();
    schedule_first_run_guide();
    update_volume();

    tk::main_loop();
}

// Everything from the default settings to the end of the event loop; an
// error escaping it is handled as an unhandled start-up error.
void start_and_run(const char* argv0, const std::optional<fs::path>& program_dir) {
    default_settings();
    if (program_dir) migrate_old_settings(get_old_settings_path(*program_dir));
    try {
        build_and_run(argv0);
    } catch (const tk::Closed&) {
        // Closed under a start-up box: the rest of start-up has no window
        // to build on, and nothing has been stored yet.
        log_info("起動中に閉じられました");
    }
    shutdown_event.set();
    stop_microphone();
    terminate_portaudio();
}

}  // namespace

void build_control_window_top() {
    create_control_variables();
    set_microphone_reporter(show_microphone_news);
    fill_shared_settings_first();
    build_header_and_notebook();
}

void build_control_window() {
    build_control_window_top();
    start_main_tab_watch();
    build_basic_tab();
    build_mouth_tab();
    build_blink_and_vowel_tabs();
    build_obs_and_other_tabs();
    restore_own_settings();
    update_mouth_comboboxes();
    load_selected_mouth_transform();
    update_adjust_status();
    sync_shared_settings();
    build_footer_and_toolbar();
    tk::call({"wm", "protocol", ".", "WM_DELETE_WINDOW", tk::command(close_everything)});
}

int run_program(const char* argv0) {
    try {
        platform::set_app_user_model_id("Talvenor.App");
    } catch (...) {
        // Ignored: nothing depends on it.
    }
    const std::optional<fs::path> program_dir = find_program_folder();
    ICON_PATH = resource_path("app.ico");
    fs::path home;
    try {
        home = platform::home_folder();
        setup_data_folder(home);
    } catch (const std::exception& e) {
        // No log exists yet: standard error is all there is.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    if (!setup_logging({DATA_DIR, home, program_dir, APP_NAME, APP_VERSION})) return 1;
    try {
        start_and_run(argv0, program_dir);
    } catch (...) {
        handle_exception(std::current_exception());
        // The preview thread may be inside SDL: end at once (every log
        // record is already in its file).
        if (preview_thread.alive()) _exit(1);
        return 1;
    }
    tk::shutdown();
    return 0;
}
