#include <SDL.h>
#include <SDL_image.h>
#include <X11/Xlib.h>
#include <malloc.h>

#include "app/startup.h"
#include "platform/platform.h"

int main(int, char** argv) {
    // glibc raises its mmap threshold after the first large free, so that
    // every later picture-sized buffer comes from the heap and stays in the
    // process once freed. Fixed at glibc's own starting value, pictures and
    // their scalings are mapped and given back when freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // Tk on the main thread and SDL on the preview thread share Xlib.
    XInitThreads();
    platform::install_x_io_error_handler();
    // Otherwise SDL turns SIGINT and SIGTERM into SDL_QUIT and kill stops working.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A normal-priority hint: SDL_VIDEODRIVER in the environment still wins.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
    int status = run_program(argv[0]);
    IMG_Quit();
    return status;
}
