/*
 * Writes log records to one size-limited file and masks private paths and the user name in them.
 * setup_logging has to run first: it builds the mask rules, opens the file and installs the
 * terminate handler, and until it succeeds records are dropped. The logging calls meet in
 * log_record, which formats, masks and repairs the text under the lock of the shared LogState and
 * hands it to write_record, which rotates the files when needed. Exceptions are turned into text
 * with a stack trace before that; a TracedError brings the trace taken when it was made.
 */
#include "logging/log.h"

// Symbols and source lines come from the linked libbacktrace build.
#define BOOST_STACKTRACE_LINK
#include <boost/core/demangle.hpp>
#include <boost/stacktrace.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <typeinfo>

namespace fs = std::filesystem;

namespace {

// A record that would bring the file to this size goes into a new file instead. With the numbered
// copies that keeps about 4 MB in all, unless single records are themselves larger.
constexpr long long LOG_MAX_BYTES = 1'000'000;
constexpr int LOG_BACKUP_COUNT = 3;

// The one log handler: its file, its rules and the lock that keeps records
// whole. Rules and user name are set before any other thread starts.
struct LogState {
    std::mutex lock;
    // Set once the first open succeeds and left set afterwards, even while `fd` is -1 between a
    // failed reopening and the next record.
    bool open = false;
    fs::path path;
    // -1 means that the next record has to open the file.
    int fd = -1;
    std::vector<LogMaskRule> rules;
    std::string username;
    // The thread that last called setup_logging; on_terminate compares against it.
    std::thread::id main_thread;
};

// Built on first use, so a record logged before setup finds a valid, closed state.
LogState& log_state() {
    static LogState state;
    return state;
}

std::string current_trace() {
    return boost::stacktrace::to_string(boost::stacktrace::stacktrace());
}

// An unset variable and an empty one look the same to callers.
std::string getenv_text(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string local_timestamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    // The remainder is the part within the current second; 42 ms is printed as ",042".
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&seconds, &tm);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    std::snprintf(text + n, sizeof text - n, ",%03d", static_cast<int>(millis));
    return text;
}

// write may take only part of the data, so the rest is offered again until nothing is left. On
// failure the part already written stays in the file.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// O_APPEND puts each write at the current end of the file, so a restart continues the existing
// log.
int open_log_file(const fs::path& path) { return open_regular_file(path, O_WRONLY | O_APPEND | O_CREAT); }

fs::path numbered(const fs::path& path, int n) { return fs::path(path.string() + "." + std::to_string(n)); }

// Shifts .2 to .3, .1 to .2 and the log to .1, dropping the oldest copy.
void rotate_log_files(const fs::path& path) {
    // Goes from the highest number down, so that each copy has moved on before its name is taken.
    // Upwards, .1 would overwrite .2 before .2 became .3.
    for (int i = LOG_BACKUP_COUNT - 1; i >= 1; --i) {
        if (fs::exists(numbered(path, i))) fs::rename(numbered(path, i), numbered(path, i + 1));
    }
    if (fs::exists(path)) fs::rename(path, numbered(path, 1));
}

// Writes one formatted record; a failure drops the record silently and the
// next record tries the file again.
void write_record(LogState& state, const std::string& text) {
    try {
        const std::string line = text + "\n";
        if (state.fd < 0) state.fd = open_log_file(state.path);
        struct stat st {};
        // Measures the open file itself before writing. At 999,950 bytes a line of 49 bytes still
        // fits, while one of 50 reaches the limit and starts a new file.
        if (::fstat(state.fd, &st) == 0 && st.st_size + static_cast<long long>(line.size()) >= LOG_MAX_BYTES) {
            ::close(state.fd);
            // Cleared before the renames, which may throw: the next record then reopens the file
            // instead of writing to a closed descriptor.
            state.fd = -1;
            rotate_log_files(state.path);
            state.fd = open_log_file(state.path);
        }
        write_all(state.fd, line);
    } catch (...) {
    }
}

// Every ill-formed sequence (each maximal subpart) becomes U+FFFD, so the log
// stays UTF-8 whatever bytes a message quotes.
std::string well_formed_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    std::string out;
    out.reserve(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        // Moves `i` past one code point or one ill-formed sequence and makes `c` negative for the
        // latter. Well-formed bytes are copied as they were, not encoded again.
        U8_NEXT(s, i, length, c);
        if (c < 0) out += "\xEF\xBF\xBD";
        else out.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
    return out;
}

void log_record(std::string_view level, std::string_view message, const std::string* error_text) {
    LogState& state = log_state();
    // The mutex is not recursive, so nothing called below may log.
    std::lock_guard guard(state.lock);
    if (!state.open) return;
    // A failure while the text is built, such as a lack of memory, costs the record but does not
    // reach the code that logged it.
    try {
        std::string text = local_timestamp();
        text += " | ";
        text += level;
        text += " | ";
        text += message;
        if (error_text) {
            text += "\n";
            text += *error_text;
        }
        // Masked first, so that a private path holding ill-formed bytes is
        // still found.
        write_record(state, well_formed_utf8(mask_text(text, state.rules, state.username)));
    } catch (...) {
    }
}

// "Type: text" and the trace, without a line break at the end.
std::string describe(const std::exception& error) {
    // A TracedError shows where it was constructed; any other exception can only show where it is
    // being logged.
    const auto* traced = dynamic_cast<const TracedError*>(&error);
    // typeid on the reference gives the thrown class, not std::exception.
    std::string text = boost::core::demangle(typeid(error).name()) + ": " + error.what() + "\n";
    text += traced ? traced->trace() : current_trace();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Rethrows the exception to learn its type. A null pointer logs the message alone, without a
// trace, and something not derived from std::exception is logged as unknown.
void log_exception_ptr(std::string_view message, std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
        log_error(message);
    } catch (const std::exception& e) {
        log_exception(message, e);
    } catch (...) {
        std::string text = "unknown error\n" + current_trace();
        while (!text.empty() && text.back() == '\n') text.pop_back();
        log_record("ERROR", message, &text);
    }
}

// Called by the runtime when an exception goes uncaught or std::terminate is called directly; in
// the latter case there may be no current exception. Ends with _exit, so neither static
// destructors nor atexit handlers run.
[[noreturn]] void on_terminate() {
    const bool main_thread = std::this_thread::get_id() == log_state().main_thread;
    log_exception_ptr(main_thread ? "未処理エラー" : "スレッド内エラー", std::current_exception());
    ::_exit(1);
}

// One code point per element, folded for case-blind comparison; a byte that
// is not part of well-formed UTF-8 stands for itself outside Unicode's range.
struct FoldedText {
    std::vector<UChar32> chars;
    std::vector<std::size_t> offsets;  // byte offset of each char, plus the end
};

// Uses simple case folding, one code point to one, so that chars[i] always belongs to the text
// starting at offsets[i] even where folding changes the byte length.
FoldedText fold(std::string_view text) {
    FoldedText out;
    out.chars.reserve(text.size());
    out.offsets.reserve(text.size() + 1);
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        if (s[i] < 0x80) {  // most of every record
            c = s[i++];
            if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
            out.chars.push_back(c);
            out.offsets.push_back(static_cast<std::size_t>(start));
            continue;
        }
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            // U8_NEXT may have skipped several bytes. Going back to one past the start gives each
            // bad byte its own element, so a path with such bytes matches the same bytes in a
            // message.
            i = start + 1;
            // The highest code point is 0x10FFFF, so byte 0xFF becomes 0x1100FF and cannot equal a
            // real character.
            c = 0x110000 + s[start];
        } else {
            c = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        }
        out.chars.push_back(c);
        out.offsets.push_back(static_cast<std::size_t>(start));
    }
    // Lets a match that ends at the end of the text look up where it stops.
    out.offsets.push_back(text.size());
    return out;
}

// Replaces every case-blind occurrence of `pattern`, left to right without
// overlap; true when anything was replaced.
bool replace_folded(std::string& text, const FoldedText& folded, const std::vector<UChar32>& pattern,
                    std::string_view replacement) {
    // `folded` must come from the present `text`, since its offsets are used to cut it.
    const std::size_t n = folded.chars.size(), m = pattern.size();
    if (m == 0 || m > n) return false;
    std::string out;
    std::size_t copied = 0;
    bool any = false;
    for (std::size_t i = 0; i + m <= n;) {
        if (folded.chars[i] == pattern[0] &&
            std::equal(pattern.begin(), pattern.end(), folded.chars.begin() + static_cast<std::ptrdiff_t>(i))) {
            // Copies the untouched original bytes since the last match. In "x/Home/y" the pattern
            // "/home" matches at 1: "x" is copied, the replacement follows, and copying resumes at
            // byte 6 with "/y".
            out.append(text, copied, folded.offsets[i] - copied);
            out += replacement;
            copied = folded.offsets[i + m];
            i += m;
            any = true;
        } else {
            ++i;
        }
    }
    if (!any) return false;
    out.append(text, copied, std::string::npos);
    text = std::move(out);
    return true;
}

// Absolute and normalised, "~" expanded; the text unchanged when that fails.
std::string normalise_path(const std::string& value, const fs::path& home) {
    try {
        std::string text = value;
        // Only the user's own "~" is expanded; "~name" is left as it stands.
        if (text == "~" || text.starts_with("~/")) text = home.string() + text.substr(1);
        // Works on the text alone, so the path need not exist and links are not followed. A
        // trailing slash is then dropped, since "/data/" would not match a message that says
        // "/data".
        std::string normal = fs::absolute(fs::path(text)).lexically_normal().string();
        while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
        return normal;
    } catch (...) {
        return value;
    }
}

void add_path_rule(std::vector<LogMaskRule>& rules, const std::string& value, const char* replacement,
                   const fs::path& home) {
    // Unset environment variables arrive here as empty text and add no rule.
    if (value.empty()) return;
    const std::string normal = normalise_path(value, home);
    // Messages may spell a path with either slash, so "/data/x" also gets a rule for "\data\x".
    // Equal spellings are added once.
    std::string forward = normal, backward = normal;
    std::replace(forward.begin(), forward.end(), '\\', '/');
    std::replace(backward.begin(), backward.end(), '/', '\\');
    std::vector<std::string> texts{normal};
    for (const std::string& t : {forward, backward})
        if (std::find(texts.begin(), texts.end(), t) == texts.end()) texts.push_back(t);
    for (const std::string& t : texts)
        if (!t.empty()) rules.push_back({t, replacement});
}

}  // namespace

// Default construction of the member captures the calling thread's stack.
struct TracedError::Frames {
    boost::stacktrace::stacktrace taken;
};

// The frames are captured here, at the throw site, and shared by copies of the exception.
TracedError::TracedError(const std::string& what)
    : std::runtime_error(what), frames_(std::make_shared<const Frames>()) {}

// Symbols are looked up only now, so an exception that is caught and never logged does not pay for
// it.
std::string TracedError::trace() const { return boost::stacktrace::to_string(frames_->taken); }

// Returns a descriptor that the caller has to close, or throws TracedError; on the throwing paths
// nothing stays open.
int open_regular_file(const fs::path& path, int flags) {
    const auto refused = [&](const char* reason) {
        return TracedError("cannot open " + path.string() + ": " + reason);
    };
    // Non-blocking, so that a pipe or a device cannot hold the open.
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    struct stat st {};
    if (fd < 0) {
        // Saved first because the stat call below may overwrite errno.
        const int error = errno;
        // A pipe without a reader refuses a non-blocking open for writing.
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) throw refused("not a regular file");
        throw refused(std::strerror(error));
    }
    // Checks the opened descriptor rather than the path, which could name another file by now.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw refused("not a regular file");
    }
    // Non-blocking mode was wanted for the open alone. Reading the flags first keeps the others,
    // such as O_APPEND.
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        throw refused(std::strerror(error));
    }
    return fd;
}

void log_info(std::string_view message) { log_record("INFO", message, nullptr); }
void log_warning(std::string_view message) { log_record("WARNING", message, nullptr); }
void log_error(std::string_view message) { log_record("ERROR", message, nullptr); }

void log_exception(std::string_view message, const std::exception& error) {
    const std::string text = describe(error);
    log_record("ERROR", message, &text);
}

// Meant for a catch block; outside one there is no current exception and only the message is
// logged.
void log_current_exception(std::string_view message) { log_exception_ptr(message, std::current_exception()); }

std::vector<LogMaskRule> build_log_mask_rules(const LogSetup& setup) {
    std::vector<LogMaskRule> rules;
    const fs::path& home = setup.home_dir;
    add_path_rule(rules, setup.data_dir.string(), "<APP_DATA_DIR>", home);
    add_path_rule(rules, getenv_text("LOCALAPPDATA"), "<LOCALAPPDATA>", home);
    add_path_rule(rules, getenv_text("APPDATA"), "<APPDATA>", home);
    add_path_rule(rules, getenv_text("TEMP"), "<TEMP>", home);
    add_path_rule(rules, getenv_text("TMP"), "<TEMP>", home);
    add_path_rule(rules, home.string(), "<USER_HOME>", home);
    if (setup.program_dir) add_path_rule(rules, setup.program_dir->string(), "<APP_DIR>", home);
    // Length in characters, as the user reads the path.
    auto length = [](const LogMaskRule& rule) { return fold(rule.path).chars.size(); };
    // Longest first, so that a folder inside the home folder gets its own placeholder before the
    // home rule can replace the front of its path. The sort is stable: of two rules for the same
    // path, the one added earlier wins.
    std::stable_sort(rules.begin(), rules.end(),
                     [&](const LogMaskRule& a, const LogMaskRule& b) { return length(a) > length(b); });
    return rules;
}

// USERNAME takes precedence; USER is read only when it is unset or empty.
std::string log_username_from_environment() {
    std::string name = getenv_text("USERNAME");
    return name.empty() ? getenv_text("USER") : name;
}

std::string mask_text(std::string_view text, const std::vector<LogMaskRule>& rules, std::string_view username) {
    std::string out(text);
    FoldedText folded = fold(out);
    auto apply = [&](std::string_view path, std::string_view placeholder) {
        if (path.empty()) return;
        // Each replacement shifts the bytes behind it, so the folded copy and its offsets are
        // rebuilt before the next rule.
        if (replace_folded(out, folded, fold(path).chars, placeholder)) folded = fold(out);
    };
    for (const LogMaskRule& rule : rules) apply(rule.path, rule.placeholder);
    // Comes after the paths: replacing the name first would break up a home path that contains it,
    // and the path rules would no longer match.
    apply(username, "<USER>");
    return out;
}

// Takes no lock, so it relies on the rules staying unchanged while other threads run.
std::string mask_private_log_text(std::string_view value) {
    const LogState& state = log_state();
    return mask_text(value, state.rules, state.username);
}

// Call it on the main thread before starting others. A repeated call renews the rules, the user
// name and the thread id but keeps the open file. When the file cannot be opened it returns false,
// and the terminate handler is not installed.
bool setup_logging(const LogSetup& setup) {
    LogState& state = log_state();
    {
        // Held only for this block, because log_info below takes the same lock.
        std::lock_guard guard(state.lock);
        state.rules = build_log_mask_rules(setup);
        state.username = log_username_from_environment();
        if (!state.open) {
            state.path = setup.data_dir / "Talvenor.log";
            try {
                state.fd = open_log_file(state.path);
            } catch (const std::exception& error) {
                // There is no log to tell: standard error is all there is.
                std::fprintf(stderr, "%s\n", error.what());
                return false;
            }
            state.open = true;
        }
        state.main_thread = std::this_thread::get_id();
    }
    log_info("==============================");
    log_info(setup.app_name + " " + setup.app_version + " 起動");
    std::set_terminate(on_terminate);
    return true;
}

void handle_exception(std::exception_ptr error) { log_exception_ptr("未処理エラー", error); }

void handle_thread_exception(std::exception_ptr error) { log_exception_ptr("スレッド内エラー", error); }

// An exception leaving a thread's function would end the whole process through std::terminate;
// here it is logged and only this body ends.
void run_thread_body(const std::function<void()>& body) {
    try {
        body();
    } catch (...) {
        handle_thread_exception(std::current_exception());
    }
}
