/* Preloaded into the program by the preview benchmarks, without touching what
   it draws. Counts the preview's presented frames and writes the count to
   $PREVIEW_FRAME_COUNT_FILE once a second. With $PREVIEW_PRESENT_LOG, also
   appends a line per present: its CLOCK_MONOTONIC time and, with
   $PREVIEW_MOUTH_PIXELS set, the number of mouth-red pixels in the window
   surface just presented (the scene's mouth is the only red in it). */
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static unsigned long frames;
static time_t last_write;

static long mouth_pixels(SDL_Window* window) {
    SDL_Surface* s = SDL_GetWindowSurface(window);
    if (!s) return -1;
    long count = 0;
    for (int y = 0; y < s->h; ++y) {
        const Uint8* row = (const Uint8*)s->pixels + (size_t)y * (size_t)s->pitch;
        for (int x = 0; x < s->w; ++x) {
            Uint32 pixel = 0;
            SDL_memcpy(&pixel, row + (size_t)x * s->format->BytesPerPixel, s->format->BytesPerPixel);
            Uint8 r, g, b;
            SDL_GetRGB(pixel, s->format, &r, &g, &b);
            if (r > 140 && g < 90 && b < 90) ++count;
        }
    }
    return count;
}

static void log_present(SDL_Window* window, const struct timespec* ts) {
    static FILE* log;
    static int opened;
    if (!opened) {
        opened = 1;
        const char* path = getenv("PREVIEW_PRESENT_LOG");
        log = path ? fopen(path, "a") : NULL;
    }
    if (!log) return;
    if (getenv("PREVIEW_MOUTH_PIXELS"))
        fprintf(log, "%ld.%09ld %ld\n", (long)ts->tv_sec, ts->tv_nsec, mouth_pixels(window));
    else
        fprintf(log, "%ld.%09ld\n", (long)ts->tv_sec, ts->tv_nsec);
    fflush(log);
}

int SDL_UpdateWindowSurface(SDL_Window* window) {
    static int (*real)(SDL_Window*);
    if (!real) real = (int (*)(SDL_Window*))dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface");
    int result = real(window);
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ++frames;
    log_present(window, &ts);
    time_t now = time(NULL);
    if (now != last_write) {
        last_write = now;
        const char* path = getenv("PREVIEW_FRAME_COUNT_FILE");
        FILE* f = path ? fopen(path, "w") : NULL;
        if (f) {
            fprintf(f, "%lu %ld.%09ld\n", frames, (long)ts.tv_sec, ts.tv_nsec);
            fclose(f);
        }
    }
    return result;
}
