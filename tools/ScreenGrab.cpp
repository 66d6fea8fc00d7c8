#include "ScreenGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace obt::host
{
namespace
{
int shiftOf (unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1u) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

std::uint32_t channel (unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    const auto value = (pixel & mask) >> shiftOf (mask);
    const auto top = mask >> shiftOf (mask);
    return (std::uint32_t) (value * 255u / top);
}
} // namespace

bool grabScreen (int x, int y, int w, int h, std::vector<std::uint32_t>& pixels, std::string& error)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        error = "no X display";
        return false;
    }

    XImage* image = XGetImage (display, DefaultRootWindow (display), x, y, (unsigned int) w, (unsigned int) h,
                               AllPlanes, ZPixmap);
    if (image == nullptr)
    {
        XCloseDisplay (display);
        error = "the screen area could not be read";
        return false;
    }

    pixels.resize ((size_t) w * (size_t) h);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
        {
            const unsigned long p = XGetPixel (image, col, row);
            pixels[(size_t) row * (size_t) w + (size_t) col] = 0xff000000u | channel (p, image->red_mask) << 16
                                                              | channel (p, image->green_mask) << 8
                                                              | channel (p, image->blue_mask);
        }

    XDestroyImage (image);
    XCloseDisplay (display);
    return true;
}
bool fakeMouse (int x, int y, bool down, std::string& error)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        error = "no X display";
        return false;
    }

    int event = 0, failure = 0, major = 0, minor = 0;
    const bool ok = XTestQueryExtension (display, &event, &failure, &major, &minor)
                 && XTestFakeMotionEvent (display, -1, x, y, CurrentTime)
                 && XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
    XSync (display, False);
    XCloseDisplay (display);
    if (! ok)
        error = "the X server takes no test input (XTest)";
    return ok;
}
} // namespace obt::host
