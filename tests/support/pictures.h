// Pixel reads and small picture files written at test time, on plain SDL
// surfaces: one-colour pictures, files whose header claims a hostile size,
// and the memory a decoder fooled by one would take.
#pragma once

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "assets/picture_decoding.h"
#include "support/files.h"
#include "support/picture_writing.h"

inline std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

// Within `tolerance` per channel (JPEG and blending are not exact).
inline bool near(const Rgba& x, const Rgba& y, int tolerance = 3) {
    return std::abs(x.r - y.r) <= tolerance && std::abs(x.g - y.g) <= tolerance &&
           std::abs(x.b - y.b) <= tolerance && std::abs(x.a - y.a) <= tolerance;
}

inline Rgba pixel_at(SDL_Surface* s, int x, int y) {
    SDL_LockSurface(s);  // a run-length encoded picture has no pixels until locked
    Uint32 value = *reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch + x * 4);
    SDL_UnlockSurface(s);
    Uint8 r, g, b, a;
    SDL_GetRGBA(value, s->format, &r, &g, &b, &a);
    return {r, g, b, a};
}

// A picture's width and height, to compare with what a test expects.
struct PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize&) const = default;
};

inline PictureSize picture_size(const Picture& picture) { return {picture->w, picture->h}; }

// Picture files whose header claims a size their few bytes do not hold: a
// decoder trusting the header makes a picture of that size before it reads
// a pixel, or, for a side of none, reads no row and makes no picture at all.
// Each is a few hundred bytes.
enum class Hostile {
    png_30000,         // a PNG whose IHDR claims 30000x30000
    png_9000,          // sides within the limit, 81 M pixels beyond it
    png_no_width,      // a PNG whose IHDR claims 0x6
    png_no_height,     // a PNG whose IHDR claims 8x0
    jpeg_30000,        // a JPEG whose frame header claims 30000x30000
    jpeg_decoy_30000,  // the same behind a comment that holds a 10x10 frame header
    gif_30000,         // a GIF claiming 30000x30000 (written under a .png name)
};

// The address space of this test process capped at what it uses now plus
// `headroom` while it lives, so that a decoder fooled by a hostile header
// fails to allocate instead of taking the machine's memory.
class MemoryCap {
public:
    explicit MemoryCap(rlim_t headroom = 512ul << 20) {
        getrlimit(RLIMIT_AS, &saved_);
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        rlimit capped = saved_;
        capped.rlim_cur = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + headroom;
        setrlimit(RLIMIT_AS, &capped);
    }
    ~MemoryCap() { setrlimit(RLIMIT_AS, &saved_); }
    MemoryCap(const MemoryCap&) = delete;
    MemoryCap& operator=(const MemoryCap&) = delete;

private:
    rlimit saved_{};
};

inline void put_big_endian(std::string& bytes, std::size_t at, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bytes[at + i] = static_cast<char>(value >> (8 * (count - 1 - i)));
}

inline std::uint32_t png_crc(const std::string& bytes, std::size_t at, std::size_t count) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = at; i < at + count; ++i) {
        crc ^= static_cast<unsigned char>(bytes[i]);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A folder of fixture pictures, removed at the end of the test.
class PictureFolder : public TempFolder {
public:
    // A small real PNG or JPEG with its header changed to claim the size.
    std::string hostile(const std::string& name, Hostile kind) const {
        const std::string file = this->file(name);
        std::string bytes;
        switch (kind) {
            case Hostile::png_30000:
            case Hostile::png_9000:
            case Hostile::png_no_width:
            case Hostile::png_no_height: {
                write_picture(file, PictureKind::png);  // 8x6
                bytes = read_text(file);
                const std::uint32_t side = kind == Hostile::png_30000 ? 30000 : 9000;
                const bool no_width = kind == Hostile::png_no_width, no_height = kind == Hostile::png_no_height;
                if (!no_height) put_big_endian(bytes, 16, no_width ? 0 : side, 4);
                if (!no_width) put_big_endian(bytes, 20, no_height ? 0 : side, 4);
                put_big_endian(bytes, 29, png_crc(bytes, 12, 17), 4);  // IHDR's type and data
                break;
            }
            case Hostile::jpeg_30000:
            case Hostile::jpeg_decoy_30000: {
                write_picture(file, PictureKind::jpeg);
                bytes = read_text(file);
                const std::size_t sof = bytes.find("\xFF\xC0");
                EXPECT_NE(sof, std::string::npos);
                put_big_endian(bytes, sof + 5, 30000, 2);
                put_big_endian(bytes, sof + 7, 30000, 2);
                if (kind == Hostile::jpeg_decoy_30000) {
                    bytes.insert(2, std::string("\xFF\xFE\x00\x0B\xFF\xC0\x00\x11\x08\x00\x0A\x00\x0A", 13));
                }
                break;
            }
            case Hostile::gif_30000:
                bytes = std::string("GIF89a\x30\x75\x30\x75\x80\x00\x00"  // screen, two colours
                                    "\x00\x00\x00\xFF\xFF\xFF"
                                    "\x2C\x00\x00\x00\x00\x30\x75\x30\x75\x00"  // one image
                                    "\x02\x02\x44\x01\x00\x3B",
                                    35);
                break;
        }
        write_text(file, bytes);
        return file;
    }
};
