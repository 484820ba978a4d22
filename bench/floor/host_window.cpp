// Stands in for a screen locker: makes a black override-redirect window over the whole screen
// and runs the program in it, named by XSCREENSAVER_WINDOW, as the locker does; the program
// takes this process's place, so that a meter that started it measures the program itself. The
// window outlives this connection until "host_window --clean" removes it.
//
// Usage: kelvaro_host_window PROGRAM [ARGS...]
//        kelvaro_host_window --clean
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGS...] | --clean\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "%s: cannot connect to the display\n", argv[0]);
        return 1;
    }
    // Windows kept by earlier runs go first.
    XKillClient(display, AllTemporary);
    if (std::strcmp(argv[1], "--clean") == 0) {
        XCloseDisplay(display);
        return 0;
    }
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, screen);
    const Window window =
        XCreateWindow(display, RootWindow(display, screen), 0, 0,
                      static_cast<unsigned>(DisplayWidth(display, screen)),
                      static_cast<unsigned>(DisplayHeight(display, screen)), 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, window);
    XSetCloseDownMode(display, RetainTemporary);
    XSync(display, False);
    XCloseDisplay(display);
    setenv("XSCREENSAVER_WINDOW", std::to_string(window).c_str(), 1);
    execv(argv[1], argv + 1);
    std::perror(argv[1]);
    return 1;
}
