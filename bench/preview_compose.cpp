// One frame's composition: an 800x800 character (shown 500x500), a row mouth
// and an eyes-closed picture, drawn on the 800x600 surface; the smooth
// scalings a frame makes when a mouth or whole picture is shown at a new
// size; and a reload's loading of a 2000x2000 picture, RGBA or palette.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_image.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "preview/render_loop.h"
#include "state/control_vars.h"

namespace {

// A picture with a transparent surround and an opaque ellipse-ish middle, as
// character pictures usually are.
std::string write_png(const std::filesystem::path& dir, const char* name, Size size, Uint8 r, Uint8 g, Uint8 b) {
    Picture p = make_picture(size);
    SDL_FillRect(p.get(), nullptr, SDL_MapRGBA(p->format, 0, 0, 0, 0));
    SDL_Rect body{size.width / 8, size.height / 8, size.width * 3 / 4, size.height * 3 / 4};
    SDL_FillRect(p.get(), &body, SDL_MapRGBA(p->format, r, g, b, 255));
    SDL_Rect edge{size.width / 8, size.height / 8, size.width * 3 / 4, size.height / 32 + 1};
    SDL_FillRect(p.get(), &edge, SDL_MapRGBA(p->format, r, g, b, 128));
    std::string file = (dir / name).string();
    if (IMG_SavePNG(p.get(), file.c_str()) != 0) std::abort();
    return file;
}

struct Scene {
    std::filesystem::path dir;
    PreviewLoopState state = make_preview_loop_state(0.0);
    SharedSettings frame;
    Picture screen = make_picture({PREVIEW_WIDTH, PREVIEW_HEIGHT});

    explicit Scene(bool blinking) {
        char tmpl[] = "/tmp/talvenor-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        frame.background_color = {0, 255, 0};
        frame.character_path = write_png(dir, "character.png", {800, 800}, 200, 150, 120);
        frame.blink_path = write_png(dir, "blink.png", {800, 800}, 190, 140, 110);
        frame.blink_test_display = blinking;
        frame.mouth_images = {{.path = write_png(dir, "mouth.png", {160, 100}, 180, 40, 40), .x = 0, .y = 60, .width = 80}};
        adjust_mode = true;  // the row mouth is shown at once
        prepare_frame(state, true, frame, 0.0);
    }
    ~Scene() { std::filesystem::remove_all(dir); }
};

void run(benchmark::State& st, bool blinking) {
    IMG_Init(IMG_INIT_PNG);
    Scene scene(blinking);
    double now = 1.0;
    for (auto _ : st) {
        FrameValues v = prepare_frame(scene.state, false, scene.frame, now);
        draw_plan(scene.screen.get(), plan_prepared_frame(scene.state, v));
        benchmark::DoNotOptimize(scene.screen->pixels);
        now += 1.0 / 60.0;
    }
}

void BM_ComposeFrame(benchmark::State& st) { run(st, false); }
void BM_ComposeFrameBlinking(benchmark::State& st) { run(st, true); }

// A scaling from `from` to `to`, as a frame makes one on a cache miss.
void scale(benchmark::State& st, Size from, Size to) {
    IMG_Init(IMG_INIT_PNG);
    char tmpl[] = "/tmp/talvenor-bench-XXXXXX";
    std::filesystem::path dir = mkdtemp(tmpl);
    Picture source = load_picture(write_png(dir, "p.png", from, 180, 40, 40));
    std::filesystem::remove_all(dir);
    for (auto _ : st) benchmark::DoNotOptimize(scale_smooth(source, to));
}

void BM_ScaleMouth(benchmark::State& st) { scale(st, {160, 100}, {80, 50}); }
void BM_ScaleWholePicture(benchmark::State& st) { scale(st, {500, 500}, {400, 400}); }
// A part exported at the full canvas, shown at the character's width.
void BM_ScaleCanvasMouth(benchmark::State& st) { scale(st, {4096, 4096}, {500, 500}); }

// A file decoded and converted for drawing, as a reload loads it. The
// palette picture holds 256 colours in bands, 56 of them translucent.
void load(benchmark::State& st, bool palette) {
    IMG_Init(IMG_INIT_PNG);
    char tmpl[] = "/tmp/talvenor-bench-XXXXXX";
    std::filesystem::path dir = mkdtemp(tmpl);
    std::string file = write_png(dir, "p.png", {2000, 2000}, 180, 40, 40);
    if (palette) {
        SDL_Surface* indexed = SDL_CreateRGBSurfaceWithFormat(0, 2000, 2000, 8, SDL_PIXELFORMAT_INDEX8);
        SDL_Color colours[256];
        for (int i = 0; i < 256; ++i) colours[i] = {Uint8(i), Uint8(255 - i), Uint8(i * 7), Uint8(i < 200 ? 255 : i)};
        SDL_SetPaletteColors(indexed->format->palette, colours, 0, 256);
        for (int y = 0; y < 2000; ++y) {
            auto* row = static_cast<Uint8*>(indexed->pixels) + y * indexed->pitch;
            for (int x = 0; x < 2000; ++x) row[x] = static_cast<Uint8>((x / 8 + y / 8) % 256);
        }
        if (IMG_SavePNG(indexed, file.c_str()) != 0) std::abort();
        SDL_FreeSurface(indexed);
    }
    for (auto _ : st) benchmark::DoNotOptimize(load_picture(file));
    std::filesystem::remove_all(dir);
}

void BM_LoadRgbaPicture(benchmark::State& st) { load(st, false); }
void BM_LoadPalettePicture(benchmark::State& st) { load(st, true); }

}  // namespace

BENCHMARK(BM_ComposeFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposeFrameBlinking)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScaleMouth)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScaleWholePicture)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScaleCanvasMouth)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadRgbaPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPalettePicture)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
