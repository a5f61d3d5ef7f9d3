// JSON object keys that std::hash<std::string> maps to one value, as a
// crafted file could hold them to make a hash index take quadratic time.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace colliding_keys_detail {

// libstdc++'s std::hash<std::string> (_Hash_bytes on 64-bit, seed
// 0xc70f6907): the state starts from the length, takes each 8-byte block
// through a bijection and multiplies. Two blocks can therefore be chosen to
// bring any state to one fixed state: the first freely, the second solved.
constexpr std::uint64_t MUL = (std::uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;
constexpr std::uint64_t SEED = 0xc70f6907;

constexpr std::uint64_t inverse(std::uint64_t odd) {
    std::uint64_t x = odd;  // right to 3 bits; each step doubles them
    for (int i = 0; i < 5; ++i) x *= 2 - odd * x;
    return x;
}
constexpr std::uint64_t MUL_INVERSE = inverse(MUL);
static_assert(MUL * MUL_INVERSE == 1);

constexpr std::uint64_t shift_mix(std::uint64_t v) { return v ^ (v >> 47); }  // its own inverse
constexpr std::uint64_t mixed(std::uint64_t block) { return shift_mix(block * MUL) * MUL; }
constexpr std::uint64_t unmixed(std::uint64_t value) { return shift_mix(value * MUL_INVERSE) * MUL_INVERSE; }

// Printable ASCII that a JSON string holds without an escape.
inline bool plain(std::uint64_t block) {
    for (int i = 0; i < 8; ++i) {
        const auto c = static_cast<unsigned char>(block >> (8 * i));
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
    }
    return true;
}

inline std::string bytes_of(std::uint64_t block) {
    std::string out(8, '\0');
    std::memcpy(out.data(), &block, 8);  // the hash loads blocks little-endian
    return out;
}

}  // namespace colliding_keys_detail

// `per_segment` squared keys of 32 plain ASCII bytes, all of one std::hash
// value: each key is one of `per_segment` 16-byte pieces bringing the state
// of a 32-byte key from its start to a state S, followed by one of as many
// pieces bringing S to the same end state.
inline std::vector<std::string> colliding_keys(std::size_t per_segment) {
    using namespace colliding_keys_detail;
    const std::uint64_t start = SEED ^ (32 * MUL);
    const std::uint64_t middle = 0x0123456789abcdef;  // the state between the pieces, times MUL_INVERSE
    std::vector<std::string> pieces[2];
    std::uint64_t counter = 0;
    for (int segment = 0; segment < 2; ++segment) {
        const std::uint64_t from = segment == 0 ? start : middle * MUL;
        while (pieces[segment].size() < per_segment) {
            // The first block from a counter spelled in letters, so plain.
            std::uint64_t first = 0;
            for (std::uint64_t n = counter++, i = 0; i < 8; ++i, n /= 26) first |= ('a' + n % 26) << (8 * i);
            const std::uint64_t second = unmixed(middle ^ ((from ^ mixed(first)) * MUL));
            if (plain(second)) pieces[segment].push_back(bytes_of(first) + bytes_of(second));
        }
    }
    std::vector<std::string> keys;
    for (const std::string& head : pieces[0])
        for (const std::string& tail : pieces[1]) keys.push_back(head + tail);
    return keys;
}

// {"<key>":0, ...} with the keys of colliding_keys(per_segment).
inline std::string colliding_keys_object(std::size_t per_segment) {
    std::string text = "{";
    for (const std::string& key : colliding_keys(per_segment)) text += (text.size() > 1 ? ",\"" : "\"") + key + "\":0";
    return text + "}";
}
