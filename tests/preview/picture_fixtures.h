// The preview's pictures of one colour, and fixture files made from them.
#pragma once

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <string>

#include "preview/pictures.h"
#include "support/pictures.h"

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
class FixtureDir : public PictureFolder {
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
