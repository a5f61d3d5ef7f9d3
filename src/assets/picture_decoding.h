// Reading a picture file: its header checked against the picture limit,
// then decoded with work bounded by the size it declares (a PNG with libpng,
// a JPEG with SDL2_image). Each byte of the file is read once: what is
// checked is what is decoded, whatever happens to the file meanwhile.
#pragma once

#include <SDL.h>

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

// What decoding an opened file goes on from (defined by the decoder).
struct PictureReading;

// A picture file opened and read as far as its header: the size it
// declares, both sides positive and within the picture limit, so that a
// caller can weigh the decoded picture before it is made.
struct PictureFile {
    long long width = 0;
    long long height = 0;
    std::shared_ptr<PictureReading> reading;
};

// Opens a regular file, without waiting, and reads its header: a PNG's IHDR,
// or a JPEG's frame header and the scans it holds, the JPEG being read
// whole (up to 384 MiB). Throws TracedError when the file cannot be opened,
// is neither PNG nor JPEG by its contents, claims a size beyond the limit or
// a side of none, or is a JPEG of more scans than an encoder writes (at most
// 100, fewer for a large picture or for arithmetic coding) or of more
// entropy-coded data than about 2 s of decoding takes, its scans' passes
// over the picture counted and arithmetic-coded data weighed five times (a
// photograph at the picture limit takes at most three quarters of that).
PictureFile open_picture(const std::string& path);

// Decodes an opened file, once, from where its header ended: a PNG as RGBA
// with 8 bits a channel (a palette PNG as its 8-bit indices and its palette,
// alpha included), a JPEG in SDL2_image's format; always of the size the
// header declared. A PNG is read only as far as its last row, and only its
// image data and the chunks that colour it reach the decoder: any other
// chunk is passed over unread. One whose image data is far beyond what its
// size needs is refused. Throws TracedError when it cannot be decoded.
Picture decode_picture(const PictureFile& file);

// open_picture, then decode_picture.
Picture decode_picture_file(const std::string& path);
