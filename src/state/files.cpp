#include "logging/log.h"
#include "state/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

fs::path DATA_DIR;
fs::path SETTINGS_PATH;
fs::path SETTINGS_BACKUP_PATH;
fs::path SETTINGS_TEMP_PATH;
fs::path SETTINGS_BACKUP_TEMP_PATH;
fs::path LOG_PATH;
fs::path PRESETS_PATH;

namespace {

[[noreturn]] void throw_errno(const std::string& what, const fs::path& path) {
    throw TracedError(what + " " + path.string() + ": " + std::strerror(errno));
}

// Shortest round-trip digits; fixed notation from 1e-4 up to below 1e16
// (whole values keep ".0"), exponent notation with two digits beyond.
std::string format_double(double value) {
    if (!std::isfinite(value)) throw TracedError("JSONに書けない数値です。");
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = sci.find('e');
    std::string_view mantissa = sci.substr(0, e);
    int exponent = 0;
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exponent);

    std::string out;
    if (mantissa.starts_with('-')) {
        out += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    const int count = static_cast<int>(digits.size());

    if (exponent >= -4 && exponent < 16) {
        const int point = exponent + 1;  // digits before the decimal point
        if (point >= count) {
            out += digits + std::string(static_cast<std::size_t>(point - count), '0') + ".0";
        } else if (point <= 0) {
            out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
        } else {
            out += digits.substr(0, static_cast<std::size_t>(point)) + "." +
                   digits.substr(static_cast<std::size_t>(point));
        }
        return out;
    }
    out += digits.substr(0, 1);
    if (count > 1) out += "." + digits.substr(1);
    char exp_text[16];
    std::snprintf(exp_text, sizeof exp_text, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out + exp_text;
}

// Every JSON file the program reads is refused beyond this size, before it
// is read. Its own settings take about 3 KB and a backup holding a thousand
// presets about 3 MB. Built in memory a file takes up to about 20 times its
// size (a list of short lists, measured): some 160 MB here.
constexpr std::size_t MAX_JSON_FILE_BYTES = 8u << 20;

std::string size_bound() { return "（" + std::to_string(MAX_JSON_FILE_BYTES >> 20) + " MBまで）"; }

[[noreturn]] void throw_too_large(const fs::path& path) {
    throw TracedError("ファイルが大きすぎます" + size_bound() + ": " + path.string());
}

// The size is checked on the open file, and the read stops past the bound
// too, since the file can grow meanwhile.
std::string read_file_bytes(const fs::path& path) {
    const int fd = open_regular_file(path, O_RDONLY);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        throw_errno("cannot stat", path);
    }
    if (static_cast<std::uintmax_t>(st.st_size) > MAX_JSON_FILE_BYTES) {
        ::close(fd);
        throw_too_large(path);
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            throw_errno("cannot read", path);
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > MAX_JSON_FILE_BYTES) {
            ::close(fd);
            throw_too_large(path);
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// Deeper files are refused: the program's own files nest at most five
// levels, and copying or writing a value recurses once per level.
constexpr std::size_t MAX_JSON_DEPTH = 512;

// What the writer makes of a value: pieces of text passed on to a file as
// they come, kept whole, or only counted, never past the bounds of a read,
// so that what is written can be read back and a small tree that would
// unfold into gigabytes is refused after at most the bound. The errors name
// `target`, the file the user knows, when there is one.
class JsonOutput {
public:
    JsonOutput(int fd, const fs::path& temp, const fs::path* target) : fd_(fd), temp_(temp), target_(target) {}
    JsonOutput() : JsonOutput(-1, {}, nullptr) {}  // kept whole
    explicit JsonOutput(const fs::path& target) : JsonOutput(-1, {}, &target) { counted_ = true; }

    void value(const json& value, std::size_t depth);
    void flush() {
        std::string_view rest = text_;
        while (!rest.empty()) {
            const ssize_t n = ::write(fd_, rest.data(), rest.size());
            if (n < 0) throw_errno("cannot write", temp_);
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        text_.clear();
    }
    std::string& text() { return text_; }

private:
    static constexpr std::size_t PIECE_BYTES = 1u << 16;

    void put(std::string_view piece) {
        room(piece.size());
        total_ += piece.size();
        text_ += piece;
        if (text_.size() < PIECE_BYTES) return;
        if (fd_ >= 0) flush();
        else if (counted_) text_.clear();
    }
    void room(std::size_t bytes) const {
        if (total_ + bytes <= MAX_JSON_FILE_BYTES) return;
        if (!target_) throw TracedError("JSONが大きすぎます" + size_bound() + "。");
        throw TracedError("ファイルが大きすぎて書き込めません" + size_bound() + ": " + target_->string());
    }
    void line(std::size_t depth) {
        static const std::string blanks(2 * MAX_JSON_DEPTH, ' ');
        put("\n");
        put(std::string_view(blanks).substr(0, 2 * depth));
    }
    void quoted(const std::string& text) {
        room(text.size() + 2);  // before the quoted copy, which is never shorter
        put(json(text).dump(-1, ' ', false, json::error_handler_t::strict));
    }
    void container(const json& value, std::size_t depth);

    int fd_;
    fs::path temp_;
    const fs::path* target_;
    bool counted_ = false;
    std::string text_;
    std::size_t total_ = 0;
};

void JsonOutput::container(const json& value, std::size_t depth) {
    if (depth >= MAX_JSON_DEPTH) {
        const std::string bound = "（" + std::to_string(MAX_JSON_DEPTH) + "段まで）";
        if (!target_) throw TracedError("JSONの入れ子が深すぎます" + bound + "。");
        throw TracedError("JSONの入れ子が深すぎて書き込めません" + bound + ": " + target_->string());
    }
    const bool object = value.is_object();
    if (value.empty()) {
        put(object ? "{}" : "[]");
        return;
    }
    put(object ? "{" : "[");
    bool first = true;
    for (auto member = value.begin(); member != value.end(); ++member) {
        if (!first) put(",");
        first = false;
        line(depth + 1);
        if (object) {
            quoted(member.key());
            put(": ");
        }
        this->value(*member, depth + 1);
    }
    line(depth);
    put(object ? "}" : "]");
}

void JsonOutput::value(const json& value, std::size_t depth) {
    switch (value.type()) {
        case json::value_t::object:
        case json::value_t::array: container(value, depth); return;
        case json::value_t::string: quoted(value.get_ref<const std::string&>()); return;
        case json::value_t::number_float: put(format_double(value.get<double>())); return;
        case json::value_t::null:
        case json::value_t::boolean:
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: put(value.dump()); return;
        default: throw TracedError("JSONに書けない値です。");
    }
}

void remove_temporary(const fs::path& temp) {
    try {
        if (fs::is_regular_file(temp)) fs::remove(temp);
    } catch (...) {
        log_current_exception("一時設定ファイル削除失敗: " + temp.string());
    }
}

// `data` into `temp`, a file just made and open at `fd`, with the bits
// `mode` set before any byte is written, so a private file's text is never
// readable by others; then synced, read back as an object and renamed over
// `target`. On failure `temp` is removed where possible.
void write_and_rename(int fd, const fs::path& temp, const fs::path& target, const json& data,
                      std::optional<fs::perms> mode) {
    try {
        try {
            if (mode && ::fchmod(fd, static_cast<mode_t>(*mode)) != 0)
                throw_errno("cannot set the permissions of", temp);
            JsonOutput out(fd, temp, &target);
            out.value(data, 0);
            out.flush();
            if (::fsync(fd) != 0) throw_errno("cannot sync", temp);
        } catch (...) {
            ::close(fd);
            throw;
        }
        if (::close(fd) != 0) throw_errno("cannot close", temp);
        load_json_dict(temp);
        if (::rename(temp.c_str(), target.c_str()) != 0) throw_errno("cannot rename to", target);
    } catch (...) {
        remove_temporary(temp);
        throw;
    }
}

using Members = json::object_t::Container;

// The tree as nlohmann's own builder makes it, with the work of each step
// bounded: a level beyond the limit is refused before it is opened, and the
// keys of each open object are found through an ordered index, since
// ordered_json looks a key up by scanning the members from the first (a
// file of 100,000 keys took seconds per thousand). Ordered, not hashed: a
// file can hold keys of one hash value (std::hash has a fixed seed), and
// 32,761 of them took 3 s to read. A repeated key keeps its first place
// and its last value, as ordered_json's own lookup does.
class TreeBuilder {
public:
    explicit TreeBuilder(json& root) : root_(root) {}

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(json::number_integer_t value) { return add(value); }
    bool number_unsigned(json::number_unsigned_t value) { return add(value); }
    bool number_float(json::number_float_t value, const json::string_t&) { return add(value); }
    bool string(json::string_t& value) { return add(value); }
    bool binary(json::binary_t& value) { return add(std::move(value)); }

    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(json::string_t& name) {
        Level& level = levels_.back();
        Members& members = level.container->get_ref<json::object_t&>();
        const auto [at, added] = level.keys.try_emplace(name, members.size());
        if (added) members.emplace_back(name, nullptr);
        member_ = &members[at->second].second;
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throw error;
    }

private:
    struct Level {
        json* container;
        std::map<std::string, std::size_t, std::less<>> keys;  // objects only: key -> member position
    };

    template <class Value>
    json* place(Value&& value) {
        if (levels_.empty()) {
            root_ = json(std::forward<Value>(value));
            return &root_;
        }
        json& parent = *levels_.back().container;
        if (parent.is_array()) {
            json::array_t& items = parent.get_ref<json::array_t&>();
            items.emplace_back(std::forward<Value>(value));
            return &items.back();
        }
        *member_ = json(std::forward<Value>(value));
        return member_;
    }
    template <class Value>
    bool add(Value&& value) {
        place(std::forward<Value>(value));
        return true;
    }
    bool open(json::value_t type) {
        if (levels_.size() >= MAX_JSON_DEPTH)
            throw TracedError("JSONの入れ子が深すぎます（" + std::to_string(MAX_JSON_DEPTH) + "段まで）。");
        levels_.push_back({place(type), {}});
        return true;
    }
    bool close() {
        levels_.pop_back();
        return true;
    }

    json& root_;
    std::vector<Level> levels_;
    json* member_ = nullptr;  // the value the last key names
};

const WarningBox BOX_RESTORED_FROM_BACKUP{
    "設定をバックアップから復旧しました",
    "settings.jsonを正常に読み込めなかったため、ひとつ前の設定を使用して起動しました。\n\n"
    "次に「設定保存」を押すと、正常なsettings.jsonとして保存し直されます。"};
const WarningBox BOX_DEFAULTS{
    "設定を読み込めませんでした",
    "設定ファイルとバックアップを読み込めないため、初期設定で起動します。\n\n詳しい情報はログに保存されています。"};

}  // namespace

void setup_data_folder(const fs::path& home) {
    const char* appdata = std::getenv("APPDATA");
    const fs::path base = appdata && *appdata ? fs::path(appdata) : home;
    const fs::path dir = base / "Talvenor";
    fs::create_directories(dir);
    if (!fs::is_directory(dir))
        throw fs::filesystem_error("data folder", dir, std::make_error_code(std::errc::not_a_directory));
    DATA_DIR = dir;
    SETTINGS_PATH = dir / "settings.json";
    SETTINGS_BACKUP_PATH = dir / "settings_backup.json";
    SETTINGS_TEMP_PATH = dir / "settings.tmp";
    SETTINGS_BACKUP_TEMP_PATH = dir / "settings_backup.tmp";
    LOG_PATH = dir / "Talvenor.log";
    PRESETS_PATH = dir / "presets.json";
}

bool file_exists(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

void release_json(json& value) noexcept {
    if (value.is_array()) {
        json::array_t& items = value.get_ref<json::array_t&>();
        for (json& item : items) release_json(item);
        items.clear();
    } else if (value.is_object()) {
        Members& members = value.get_ref<json::object_t&>();
        for (auto& member : members) release_json(member.second);
        members.clear();
    }
}

std::string dump_json(const json& value) {
    JsonOutput out;
    out.value(value, 0);
    return std::move(out.text());
}

json load_json_value(const fs::path& path) {
    const std::string bytes = read_file_bytes(path);
    if (bytes.empty()) throw TracedError("空のファイルです: " + path.string());
    if (bytes.starts_with("\xEF\xBB\xBF")) throw TracedError("BOM付きのファイルです: " + path.string());
    json value;
    try {
        TreeBuilder builder(value);
        json::sax_parse(bytes, &builder);
    } catch (...) {
        release_json(value);
        throw;
    }
    return value;
}

json load_json_dict(const fs::path& path) {
    json value = load_json_value(path);
    if (!value.is_object()) {
        release_json(value);
        throw TracedError("JSONの内容が設定データではありません。");
    }
    return value;
}

void check_json_fits(const json& data, const fs::path& target_path) {
    JsonOutput out(target_path);
    out.value(data, 0);
}

void atomic_write_json(const fs::path& target_path, const fs::path& temp_path, const json& data,
                       std::optional<fs::perms> mode) {
    // Always a new file: whatever stands at the temporary path (a file left
    // behind, or a link planted there) is removed first, never written
    // through. What cannot be removed makes the exclusive open fail.
    int fd = -1;
    try {
        ::unlink(temp_path.c_str());
        fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) throw_errno("cannot open", temp_path);
    } catch (...) {
        remove_temporary(temp_path);
        throw;
    }
    write_and_rename(fd, temp_path, target_path, data, mode);
}

void atomic_write_json_beside(const fs::path& target_path, const json& data, std::optional<fs::perms> mode) {
    struct stat st {};
    if (::stat(target_path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) throw TracedError("cannot write " + target_path.string() + ": not a regular file");
    } else if (errno != ENOENT) {
        throw_errno("cannot stat", target_path);
    }
    // A name no file had: the exclusive open never takes over one that is
    // there, whoever made it.
    std::random_device entropy;
    for (int tries = 1;; ++tries) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(entropy()));
        const fs::path temp = target_path.string() + suffix;
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) return write_and_rename(fd, temp, target_path, data, mode);
        if (errno != EEXIST || tries == 100) throw_errno("cannot open", temp);
    }
}

fs::path get_old_settings_path(const fs::path& program_dir) { return program_dir / "settings.json"; }

void migrate_old_settings(const fs::path& old_path) {
    if (file_exists(SETTINGS_PATH)) return;
    if (old_path.empty() || !file_exists(old_path)) return;
    try {
        // Through the atomic write, so a copy that fails part-way leaves no
        // broken settings.json behind to block every later start.
        atomic_write_json(SETTINGS_PATH, SETTINGS_TEMP_PATH, load_json_value(old_path));
        log_info("旧設定をAppDataへ移行");
    } catch (...) {
        log_current_exception("旧設定移行失敗");
    }
}

LoadedSettings load_settings() {
    const bool settings_exists = file_exists(SETTINGS_PATH);
    const bool backup_exists = file_exists(SETTINGS_BACKUP_PATH);
    if (settings_exists) {
        try {
            SettingsData data = overlay_on_defaults(load_json_dict(SETTINGS_PATH));
            log_info("設定読み込み成功");
            return {std::move(data), std::nullopt};
        } catch (...) {
            log_current_exception("settings.json 読み込み失敗");
        }
    }
    if (backup_exists) {
        try {
            SettingsData data = overlay_on_defaults(load_json_dict(SETTINGS_BACKUP_PATH));
            log_warning("settings_backup.json から設定を復旧");
            std::optional<WarningBox> box;
            if (settings_exists) box = BOX_RESTORED_FROM_BACKUP;
            return {std::move(data), box};
        } catch (...) {
            log_current_exception("settings_backup.json 読み込み失敗");
        }
    }
    std::optional<WarningBox> box;
    if (settings_exists || backup_exists) box = BOX_DEFAULTS;
    return {default_settings(), box};
}
