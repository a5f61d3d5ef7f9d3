// Guessing which picture of a scanned folder belongs to one vowel key, from
// the file names alone. Pure: no toolkit, no state between calls.
#pragma once

#include <string>
#include <vector>

#include "state/records.h"

// The first path whose file name marks it as `key`'s picture, or "" when none
// does. Whole-name matches anywhere in the list win over looser ones. In
// `blink` mode only names with an eyes-closed word count, otherwise only
// names without one.
std::string guess_vowel_file(const std::vector<std::string>& paths, VowelKey key, bool blink = false);
