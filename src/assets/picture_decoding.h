// Reading a picture file: its header checked against the picture limit,
// then decoded with work bounded by the size it declares (a PNG with libpng,
// a JPEG with SDL2_image).
#pragma once

#include <SDL.h>

#include <functional>
#include <memory>
#include <string>

// A decoded picture; empty for none.
using Picture = std::shared_ptr<SDL_Surface>;

// Throws TracedError with SDL's message when `surface` is null.
Picture adopt_surface(SDL_Surface* surface, const char* what);

// The largest picture decoded or scaled: 16384 pixels a side and 64 M pixels
// (256 MB at four bytes a pixel). Photographs up to about 60 megapixels pass;
// anything larger is a damaged or hostile file.
inline constexpr long long PICTURE_MAX_SIDE = 16384;
inline constexpr long long PICTURE_MAX_PIXELS = 64LL * 1024 * 1024;
bool within_picture_limit(long long width, long long height);

// Decodes a PNG or JPEG file as it is: a PNG as RGBA with 8 bits a channel,
// a JPEG in SDL2_image's format. Only a regular file is opened, without
// waiting, and its header is checked against the picture limit before
// anything is decoded. A PNG is read only as far as its last row; one whose
// image data is far beyond what its size needs is refused before decoding,
// and so is a JPEG of more scans than an encoder writes (at most 100, fewer
// for a large picture). Throws TracedError when the file cannot be opened,
// is neither PNG nor JPEG by its contents, claims a size beyond the limit,
// holds such data or scans, or cannot be decoded. `check`, when given, is
// called with the declared size once it is within the limit, before anything
// is decoded: throwing from it refuses the file.
using DeclaredSizeCheck = std::function<void(long long width, long long height)>;
Picture decode_picture_file(const std::string& path, const DeclaredSizeCheck& check = {});
