// The X server's side of a window's first frame, for desktop_bench.py: waits
// for a top-level window at least WIDTH x HEIGHT to be mapped and drawn into,
// and prints the CLOCK_MONOTONIC second of its first damage that left more
// than one colour in it, with its title. Nothing in the program watched is
// asked: the server sees the frame when the pixels arrive, after rendering and
// the swap. (Small windows, such as a tray icon's, are passed over; so are the
// server's own clearing to a background colour and drawing before the map.)
//
// Usage: first_damage WIDTH HEIGHT   (prints "ready" once it watches, then the time)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

namespace {

double now()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

std::string title(Display *display, Window window)
{
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    for (const auto &[name, type] : { std::pair { netName, utf8 }, std::pair { XA_WM_NAME, XA_STRING } }) {
        Atom actual = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(
                display, window, name, 0, 1024, False, type, &actual, &format, &items, &after, &data)
                == Success
            && data) {
            std::string text(reinterpret_cast<char *>(data), items);
            XFree(data);
            if (!text.empty()) return text;
        }
    }
    return {};
}

// Whether the window shows more than one colour: a frame, not a cleared background.
bool drawn(Display *display, Window window, int width, int height)
{
    XImage *image = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long first = XGetPixel(image, 0, 0);
    bool varied = false;
    for (int y = 0; y < height && !varied; ++y)
        for (int x = 0; x < width && !varied; ++x)
            varied = XGetPixel(image, x, y) != first;
    XDestroyImage(image);
    return varied;
}

int ignoreErrors(Display *, XErrorEvent *)
{
    return 0; // a window may be gone before it is looked at
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: first_damage WIDTH HEIGHT\n");
        return 2;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    Display *display = XOpenDisplay(nullptr);
    if (!display) return 1;
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError)) return 1;
    XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);

    std::set<Window> mapped;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
            XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty);
        } else if (event.type == MapNotify && event.xmap.event == root) {
            mapped.insert(event.xmap.window);
        } else if (event.type == damageEvent + XDamageNotify) {
            const auto &damage = reinterpret_cast<const XDamageNotifyEvent &>(event);
            const double seen = now();
            // Hear of the next drawing too.
            XDamageSubtract(display, damage.damage, None, None);
            if (!mapped.count(damage.drawable) || damage.geometry.width < width
                || damage.geometry.height < height)
                continue;
            if (!drawn(display, damage.drawable, damage.geometry.width, damage.geometry.height)) continue;
            std::printf("%.6f %dx%d %s\n", seen, damage.geometry.width, damage.geometry.height,
                title(display, damage.drawable).c_str());
            std::fflush(stdout);
            return 0;
        }
    }
}
