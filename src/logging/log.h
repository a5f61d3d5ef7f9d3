// The program's log: Talvenor.log in the data folder, masked and rotated.
// Records may be written from any thread once the log is open; before that
// (and in tests that never open it) they are dropped. Each record is masked,
// then written as UTF-8 with every ill-formed byte sequence as U+FFFD.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// An error that carries the stack trace of the place it was raised. The
// frames are only taken there; naming them, which reads the debug
// information and can take seconds, waits until the trace is logged.
struct TracedError : std::runtime_error {
    explicit TracedError(const std::string& what);
    std::string trace() const;

private:
    struct Frames;
    std::shared_ptr<const Frames> frames_;
};

void log_info(std::string_view message);
void log_warning(std::string_view message);
void log_error(std::string_view message);
// Logs `message` at ERROR, then the exception's type, text and stack trace
// (the trace of a TracedError, else the trace where this is called).
void log_exception(std::string_view message, const std::exception& error);
// The same inside a catch block for whatever is being handled.
void log_current_exception(std::string_view message);

// ---- files the program names --------------------------------------------

// open(2) of `path` with `flags` (O_CLOEXEC added) that never waits on a pipe
// or a device and gives a descriptor only for a regular file; anything else
// throws a TracedError naming the path and the reason.
int open_regular_file(const std::filesystem::path& path, int flags);

// ---- set-up ----------------------------------------------------------------

// What the start-up sequence knows when it opens the log.
struct LogSetup {
    std::filesystem::path data_dir;                    // DATA_DIR
    std::filesystem::path home_dir;                    // also expands a leading "~"
    std::optional<std::filesystem::path> program_dir;  // none: no rule for it
    std::string app_name;
    std::string app_version;
};

// Builds the masking rules and the user name, opens data_dir/Talvenor.log for
// appending (rotated at 1,000,000 bytes into .1, .2 and .3), writes the two
// banner lines and installs the terminate hook. A second call keeps the file
// already open. False when the file cannot be opened (the reason is written
// to standard error): start-up then ends with status 1.
bool setup_logging(const LogSetup& setup);

// ---- masking ---------------------------------------------------------------

struct LogMaskRule {
    std::string path;
    std::string placeholder;
};

// The rules of the data folder, LOCALAPPDATA, APPDATA, TEMP, TMP, the home
// folder and the program folder, each as given, with "/" and with "\",
// longest first (stable among equal lengths).
std::vector<LogMaskRule> build_log_mask_rules(const LogSetup& setup);
// USERNAME, else USER, else empty (nothing masked).
std::string log_username_from_environment();
// Replaces every rule's path, then the user name, case-insensitively.
std::string mask_text(std::string_view text, const std::vector<LogMaskRule>& rules,
                      std::string_view username);
// mask_text with the rules and user name of set-up.
std::string mask_private_log_text(std::string_view value);

// ---- crash hooks -----------------------------------------------------------

// An error that escaped the start-up sequence or the steps after the event
// loop: logged as "未処理エラー"; the caller then ends the program with status 1.
void handle_exception(std::exception_ptr error);
// An error that ended a thread's body: logged as "スレッド内エラー".
void handle_thread_exception(std::exception_ptr error);
// Runs a thread's body; whatever escapes it goes to handle_thread_exception
// and the thread ends while the program goes on.
void run_thread_body(const std::function<void()>& body);
