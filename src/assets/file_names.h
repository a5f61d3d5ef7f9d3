// File-name rules shared by validation and the bulk imports.
#pragma once

#include <string>
#include <string_view>

// Unicode full lower-case mapping (root locale); no normalisation, no folding.
// Ill-formed UTF-8 comes back unchanged.
std::string lower_case_name(std::string_view text);

// The text after the last '/' or '\' (the whole text when it holds neither).
std::string_view file_name_of(std::string_view path);
