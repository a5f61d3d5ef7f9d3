// One-colour PNG and JPEG files written at test time from plain SDL
// surfaces, for tests that give the program or a module a real picture.
#pragma once

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <filesystem>

struct Rgba {
    int r = 0, g = 0, b = 0, a = 255;
};

enum class PictureKind { png, jpeg };

inline void write_picture(const std::filesystem::path& path, PictureKind kind, int w = 8, int h = 6,
                          Rgba colour = {200, 30, 30, 255}) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(s, nullptr);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, colour.r, colour.g, colour.b, colour.a));
    int rc = kind == PictureKind::png ? IMG_SavePNG(s, path.c_str()) : IMG_SaveJPG(s, path.c_str(), 90);
    SDL_FreeSurface(s);
    ASSERT_EQ(rc, 0) << IMG_GetError();
}
