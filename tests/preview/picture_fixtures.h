// Small pictures written as PNG or JPEG files at test time, and pixel reads.
#pragma once

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "preview/pictures.h"
#include "support/files.h"

struct Rgba {
    int r = 0, g = 0, b = 0, a = 255;
};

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

// A picture of one colour; `inner` (when its width is positive) is painted
// in a second colour, e.g. a transparent border around an opaque middle.
inline Picture solid_picture(Size size, Rgba colour, SDL_Rect inner = {0, 0, 0, 0}, Rgba inner_colour = {}) {
    Picture p = make_picture(size);
    SDL_FillRect(p.get(), nullptr, SDL_MapRGBA(p->format, colour.r, colour.g, colour.b, colour.a));
    if (inner.w > 0) {
        SDL_FillRect(p.get(), &inner,
                     SDL_MapRGBA(p->format, inner_colour.r, inner_colour.g, inner_colour.b, inner_colour.a));
    }
    return p;
}

// A folder of fixture pictures, removed at the end of the test.
class FixtureDir : public TempFolder {
public:
    std::string png(const std::string& name, const Picture& picture) const {
        std::string file = this->file(name);
        EXPECT_EQ(IMG_SavePNG(picture.get(), file.c_str()), 0) << IMG_GetError();
        return file;
    }
    std::string png(const std::string& name, Size size, Rgba colour) const {
        return png(name, solid_picture(size, colour));
    }
    std::string jpeg(const std::string& name, Size size, Rgba colour) const {
        std::string file = this->file(name);
        EXPECT_EQ(IMG_SaveJPG(solid_picture(size, colour).get(), file.c_str(), 95), 0) << IMG_GetError();
        return file;
    }
};
