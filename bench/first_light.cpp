// When a picture first shows on the screen, seen from outside as a user would see it: polls a
// rectangle of the root window of DISPLAY (XGetImage, about every millisecond) until a pixel in
// it is not black, then prints the wall-clock time of that grab (seconds since the epoch, as
// bash's EPOCHREALTIME) and ends. Started before the program it watches; gives up after SECONDS.
//
//   first_light X Y WIDTH HEIGHT SECONDS
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

double WallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double MonotonicSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

bool AnyLight(XImage* image) {
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            if ((XGetPixel(image, x, y) & 0xFFFFFF) != 0) return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: first_light X Y WIDTH HEIGHT SECONDS\n");
        return 2;
    }
    const int x = std::atoi(argv[1]);
    const int y = std::atoi(argv[2]);
    const auto width = static_cast<unsigned>(std::atoi(argv[3]));
    const auto height = static_cast<unsigned>(std::atoi(argv[4]));
    const double limit = std::atof(argv[5]);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "first_light: cannot open the display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    const double end = MonotonicSeconds() + limit;
    std::printf("ready\n");
    std::fflush(stdout);
    while (MonotonicSeconds() < end) {
        const double before = WallSeconds();
        XImage* image = XGetImage(display, root, x, y, width, height, AllPlanes, ZPixmap);
        if (image != nullptr) {
            const bool lit = AnyLight(image);
            XDestroyImage(image);
            if (lit) {
                std::printf("%.6f\n", before);
                return 0;
            }
        }
        const timespec pause{0, 1'000'000};
        nanosleep(&pause, nullptr);
    }
    std::fprintf(stderr, "first_light: nothing showed within %.0f s\n", limit);
    return 1;
}
