#include <SDL.h>
#include <SDL_image.h>
#include <X11/Xlib.h>

#include "app/startup.h"
#include "platform/platform.h"

int main(int, char** argv) {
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
