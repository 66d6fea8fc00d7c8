/*
 * Holds one Xlib connection, opened at construction from the default display and closed at
 * destruction. A failure to connect is kept as a message rather than thrown, so callers check
 * error() first: every other method uses the stored display without checking it. Creating,
 * resizing and destroying a window each end with XSync, so the server has acted before the call
 * returns. spoilInside overwrites each child of a window with a fixed colour and has the server
 * send that child an Expose event.
 */
#include "Screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace obt::test
{
namespace
{
Display* xOf (void* d) { return static_cast<Display*> (d); }

constexpr unsigned long background = 0x202020;   // where no view has drawn
constexpr unsigned long spoilt = 0xff00ff;       // what no view draws
} // namespace

Screen::Screen()
{
    display = XOpenDisplay (nullptr);
    if (display == nullptr)
        problem = "cannot open the X display";
}

Screen::~Screen()
{
    if (display != nullptr)
        XCloseDisplay (xOf (display));
}

unsigned long Screen::createWindow (int x, int y, int width, int height)
{
    auto* d = xOf (display);
    XSetWindowAttributes attributes {};
    attributes.background_pixel = background;
    attributes.override_redirect = True;   // placed exactly where asked, window manager or not
    const Window w = XCreateWindow (d, DefaultRootWindow (d), x, y, (unsigned) width, (unsigned) height, 0,
                                    CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect,
                                    &attributes);
    XMapWindow (d, w);
    // Waits for the server to act on the create and map, so the window exists when its id is
    // handed out.
    XSync (d, False);
    return w;
}

void Screen::resizeWindow (unsigned long window, int width, int height)
{
    XResizeWindow (xOf (display), window, (unsigned) width, (unsigned) height);
    XSync (xOf (display), False);
}

void Screen::destroyWindow (unsigned long window)
{
    XDestroyWindow (xOf (display), window);
    XSync (xOf (display), False);
}

int Screen::spoilInside (unsigned long window)
{
    auto* d = xOf (display);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    // XQueryTree returns 0 on failure; nothing is painted then, and the caller sees 0 windows
    // spoilt.
    if (XQueryTree (d, window, &root, &parent, &children, &count) == 0)
        return 0;

    GC gc = XCreateGC (d, window, 0, nullptr);
    XSetForeground (d, gc, spoilt);
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes a {};
        XGetWindowAttributes (d, children[i], &a);
        // Uses each child's current size, so a child that was resized since creation is still
        // covered whole.
        XFillRectangle (d, children[i], gc, 0, 0, (unsigned) a.width, (unsigned) a.height);
        XClearArea (d, children[i], 0, 0, 0, 0, True);   // a real Expose of the whole window
    }
    XFreeGC (d, gc);
    // With no children the list may be null, so it is freed only when present.
    if (children != nullptr)
        XFree (children);
    XSync (d, False);
    // Counts direct children only; windows nested deeper are neither painted nor exposed.
    return (int) count;
}
} // namespace obt::test
