/*
 * Builds the default settings object from SETTINGS_TABLE, lays stored values over it, and turns
 * loosely typed JSON values into integers, doubles, truths and texts at the point of use. The
 * overlay checks no value's type, so one of the wrong kind stays in the object until a stored_
 * function reads it and answers nullopt, or applied_int or applied_double turns that into a
 * TracedError. Number text goes through number_text before std::from_chars, which must then
 * consume it to the end.
 */
#include "state/settings.h"

#include "state/settings_table.h"

#include "logging/log.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

using json = nlohmann::ordered_json;

// Starts as JSON null rather than an object, so stored_member finds nothing in it until it is
// assigned.
SettingsData settings;

namespace {

SettingsData build_default_settings() {
    SettingsData d = json::object();
    for (const SettingRow& row : SETTINGS_TABLE) d[row.key] = setting_default(row);
    return d;
}

// The number text without surrounding blanks and without a leading "+"
// (from_chars takes only "-"); empty when nothing number-like is left.
std::string_view number_text(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        // Without this check "+-5" would lose its plus and be read as -5.
        if (text.starts_with('+') || text.starts_with('-')) return {};
    }
    return text;
}

}  // namespace

// Built on the first call and shared from then on; a caller that wants to change values needs a
// copy, as overlay_on_defaults makes.
const SettingsData& default_settings() {
    static const SettingsData defaults = build_default_settings();
    return defaults;
}

SettingsData overlay_on_defaults(json stored) {
    SettingsData result = default_settings();
    // Only the defaults are searched (a stored key is there once), so that
    // a file of many keys is not scanned again for each of them.
    auto& members = result.get_ref<json::object_t&>();
    // Fixed before the loop, because appended keys grow the vector and must stay outside the
    // searched range. The end iterator is recomputed each round since growth can move the
    // elements.
    const std::size_t known = members.size();
    try {
        // A `stored` that is no object makes get_ref throw, which ends in the catch below.
        for (auto& [key, value] : stored.get_ref<json::object_t&>()) {
            const auto defaults_end = members.begin() + static_cast<std::ptrdiff_t>(known);
            const auto at = std::find_if(members.begin(), defaults_end, [&](const auto& m) { return m.first == key; });
            if (at != defaults_end)
                at->second = std::move(value);
            else
                members.emplace_back(key, std::move(value));
        }
    } catch (...) {
        release_json(result);
        release_json(stored);
        throw;
    }
    return result;
}

std::optional<long long> stored_int(const json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    // is_number_integer is also true for unsigned values, which need the range check below.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<long long>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<unsigned long long>();
        if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return std::nullopt;
        return static_cast<long long>(u);
    }
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        // 2^63 itself is out of range; every double below it converts exactly.
        if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
        return static_cast<long long>(d);
    }
    if (value.is_string()) {
        const std::string_view text = number_text(value.get_ref<const std::string&>());
        long long result = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
        // " +12 " gives 12, but "3.5" stops at the point and is refused, as is empty text.
        if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
        return result;
    }
    return std::nullopt;
}

std::optional<double> stored_double(const json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        const std::string_view text = number_text(value.get_ref<const std::string&>());
        double result = 0.0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
        // from_chars accepts "inf" and "nan", hence the finite test.
        if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(result)) return std::nullopt;
        return result;
    }
    return std::nullopt;
}

bool stored_truth(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return false;
        case json::value_t::boolean: return value.get<bool>();
        case json::value_t::number_integer: return value.get<long long>() != 0;
        case json::value_t::number_unsigned: return value.get<unsigned long long>() != 0;
        case json::value_t::number_float: return value.get<double>() != 0.0;
        // Only emptiness counts, so "0" and "false" are true.
        case json::value_t::string: return !value.get_ref<const std::string&>().empty();
        case json::value_t::array:
        case json::value_t::object: return !value.empty();
        default: return true;
    }
}

std::string applied_text(const json& value) { return value.is_string() ? value.get<std::string>() : dump_json(value); }

long long applied_int(const json& value, const std::string& what) {
    if (auto n = stored_int(value)) return *n;
    throw TracedError(what + " を整数にできません: " + shown_json(value));
}

double applied_double(const json& value, const std::string& what) {
    if (auto d = stored_double(value)) return *d;
    throw TracedError(what + " を数値にできません: " + shown_json(value));
}

// Invalid UTF-8 is replaced by U+FFFD instead of making dump throw.
std::string shown_json(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

const json* stored_member(const json& map, const char* key) {
    if (!map.is_object()) return nullptr;
    auto it = map.find(key);
    // The pointer refers into `map`; a member holding JSON null gives a non-null pointer.
    return it == map.end() ? nullptr : &*it;
}
