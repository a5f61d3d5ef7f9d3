/* Preloaded into the program by preview_fps.sh: counts the preview's
   presented frames and writes the count to $PREVIEW_FRAME_COUNT_FILE once
   a second, without touching what the program draws. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static unsigned long frames;
static time_t last_write;

int SDL_UpdateWindowSurface(void* window) {
    static int (*real)(void*);
    if (!real) real = (int (*)(void*))dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface");
    int result = real(window);
    ++frames;
    time_t now = time(NULL);
    if (now != last_write) {
        last_write = now;
        const char* path = getenv("PREVIEW_FRAME_COUNT_FILE");
        FILE* f = path ? fopen(path, "w") : NULL;
        if (f) {
            struct timespec ts;
            clock_gettime(CLOCK_MONOTONIC, &ts);
            fprintf(f, "%lu %ld.%09ld\n", frames, (long)ts.tv_sec, ts.tv_nsec);
            fclose(f);
        }
    }
    return result;
}
