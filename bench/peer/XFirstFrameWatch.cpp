/* Watches the X display for windows appearing and prints, for every map of a program's window,
 * the moment it was mapped and the moment of its first expose, as Unix seconds:
 *   map <time> <window> <width>x<height> <pid> <title>
 *   expose <time> <window> <width>x<height> <pid> <title>
 * The benchmark reads from this when an alert window showed its first frame. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <ctime>

// Cap on windows awaiting their first expose. Maps past the cap are still reported, but their
// expose is not.
enum { maxWindows = 4096 };
// Windows that have been mapped but not yet exposed, in no particular order: an entry is removed
// by moving the last entry into its place.
static Window awaitingExpose[maxWindows];
static int awaitingCount;

// A window can be destroyed between its event and the queries in report. Returning 0 keeps the
// watcher running instead of Xlib's default handler ending it.
static int ignoreErrors(Display* display, XErrorEvent* error)
{
    (void)display;
    (void)error;
    return 0;
}

static double now(void)
{
    struct timespec time;
    clock_gettime(CLOCK_REALTIME, &time);
    return (double)time.tv_sec + (double)time.tv_nsec / 1e9;
}

// Reads one 32-bit CARDINAL _NET_WM_PID and gives 0 when it is missing or has another shape. Xlib
// hands 32-bit property data over as longs, hence the unsigned long read. The atom is interned
// only once.
static long windowPid(Display* display, Window window)
{
    static Atom pidAtom = None;
    if (pidAtom == None)
        pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, remaining;
    unsigned char* data = NULL;
    long pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining,
                           &data)
            == Success
        && data && count == 1 && format == 32)
        pid = (long)*(unsigned long*)data;
    if (data)
        XFree(data);
    return pid;
}

static void report(Display* display, const char* what, double time, Window window)
{
    XWindowAttributes attributes;
    // Zeroed, so a failed attribute query prints 0x0 instead of garbage.
    memset(&attributes, 0, sizeof attributes);
    XGetWindowAttributes(display, window, &attributes);
    char* title = NULL;
    XFetchName(display, window, &title);
    printf("%s %.6f 0x%lx %dx%d %ld %s\n", what, time, window, attributes.width, attributes.height,
           windowPid(display, window), title ? title : "");
    fflush(stdout);
    if (title)
        XFree(title);
}

static void watch(Display* display, Window window)
{
    // StructureNotify delivers the window's own map, Expose its paints, and SubstructureNotify the
    // creation of its children.
    XSelectInput(display, window, StructureNotifyMask | ExposureMask | SubstructureNotifyMask);
}

// Watches every window that already exists below window, depth first, since only windows created
// later arrive through CreateNotify.
static void watchTree(Display* display, Window window)
{
    Window rootReturn, parent, *children = NULL;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count))
        return;
    for (unsigned int index = 0; index < count; ++index) {
        watch(display, children[index]);
        watchTree(display, children[index]);
    }
    if (children)
        XFree(children);
}

int main(void)
{
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "x-first-frame: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    Window root = DefaultRootWindow(display);
    // Only child events on the root: new top-level windows announce themselves here. The root's
    // own exposes are not wanted.
    XSelectInput(display, root, SubstructureNotifyMask);
    watchTree(display, root);
    // The selections reach the server before "ready" is printed, so nothing mapped after that line
    // is missed.
    XSync(display, False);
    printf("ready %.6f\n", now());
    fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        const double time = now();
        switch (event.type) {
        case CreateNotify:
            // Every new window is watched so that its own map and expose events arrive.
            watch(display, event.xcreatewindow.window);
            break;
        case MapNotify:
            /* Each map is reported once, through the window's own structure events. */
            if (event.xmap.event != event.xmap.window)
                break;
            report(display, "map", time, event.xmap.window);
            if (awaitingCount < maxWindows)
                awaitingExpose[awaitingCount++] = event.xmap.window;
            break;
        case Expose:
            // Only the first expose after each map is reported, and the entry is then dropped. A
            // later map adds the window again.
            for (int index = 0; index < awaitingCount; ++index) {
                if (awaitingExpose[index] == event.xexpose.window) {
                    report(display, "expose", time, event.xexpose.window);
                    awaitingExpose[index] = awaitingExpose[--awaitingCount];
                    break;
                }
            }
            break;
        default:
            break;
        }
    }
}
