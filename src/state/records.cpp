/*
 * Matches stored names exactly, so "A" or an empty name gives nullopt.
 */
#include "state/records.h"

std::optional<VowelKey> vowel_key_from_name(std::string_view name) {
    for (VowelKey key : VOWEL_KEYS)
        if (name_of(key) == name) return key;
    return std::nullopt;
}
