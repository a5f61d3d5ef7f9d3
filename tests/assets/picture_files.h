// Small picture files for the asset tests, written with SDL2_image.
#pragma once

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/test_log.h"

namespace fs = std::filesystem;

enum class PictureKind { png, jpeg };

inline void write_picture(const std::string& path, PictureKind kind, int w = 8, int h = 6) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(s, nullptr);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 200, 30, 30, 255));
    int rc = kind == PictureKind::png ? IMG_SavePNG(s, path.c_str()) : IMG_SaveJPG(s, path.c_str(), 90);
    SDL_FreeSurface(s);
    ASSERT_EQ(rc, 0) << IMG_GetError();
}
