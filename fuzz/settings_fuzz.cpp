// The settings reader on any bytes, as start-up reads settings.json: read as
// an object and laid over the defaults. It either refuses the bytes with an
// exception or gives the defaults' keys first, in their order, each with its
// stored value where the file has it, then the file's other keys in its
// order; every value converts without failing, and what the writer makes
// of it reads back the same through the reader.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <unordered_map>

#include "fuzz_input.h"
#include "state/settings.h"

namespace {

void check_overlay(const nlohmann::ordered_json& stored, const SettingsData& result) {
    const SettingsData& defaults = default_settings();
    fuzz_require(result.is_object() && result.size() >= defaults.size(), "the defaults' keys are all kept");
    const auto members = result.get_ref<const SettingsData::object_t&>().begin();
    const std::size_t count = result.size();
    std::unordered_map<std::string, std::size_t> default_at;
    for (const auto& [key, value] : defaults.items()) {
        fuzz_require(members[default_at.size()].first == key, "the defaults' keys come first, in their order");
        default_at.emplace(key, default_at.size());
    }
    std::size_t extra = defaults.size();
    for (const auto& [key, value] : stored.items()) {
        const auto known = default_at.find(key);
        if (known != default_at.end()) {
            fuzz_require(members[known->second].second == value, "a stored value replaces its default");
            continue;
        }
        fuzz_require(extra < count, "every further key is kept");
        fuzz_require(members[extra].first == key && members[extra].second == value,
                     "further keys follow in the stored order");
        ++extra;
    }
    fuzz_require(extra == count, "nothing is added");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = fuzz_input_file(data, size);
    nlohmann::ordered_json copy;
    SettingsData result;
    try {
        nlohmann::ordered_json stored = load_json_dict(path);
        copy = stored;
        result = overlay_on_defaults(std::move(stored));
    } catch (const std::exception&) {
        return 0;  // refused: start-up falls back to the backup or the defaults
    }
    check_overlay(copy, result);
    for (const auto& [key, value] : result.items()) {
        stored_int(value);
        stored_double(value);
        stored_truth(value);
    }
    // Read back as the atomic write reads its file back.
    nlohmann::ordered_json again;
    try {
        const std::string written = dump_json(result);
        again = load_json_dict(fuzz_input_file(reinterpret_cast<const std::uint8_t*>(written.data()), written.size()));
    } catch (const std::exception&) {
        return 0;  // a value the writer refuses
    }
    fuzz_require(again == result, "what is written reads back the same");
    return 0;
}
