#pragma once

// The host's own connection to the X server (DISPLAY): the windows it gives the plug-in's views to live in.
// Kept apart from the framework's and the SDK's headers, as Xlib's macros clash with them.

#include <string>

namespace obt::test
{
class Screen
{
public:
    Screen();
    ~Screen();
    Screen (const Screen&) = delete;
    Screen& operator= (const Screen&) = delete;

    /** Empty when connected; what went wrong otherwise. */
    const std::string& error() const { return problem; }

    /** A new top-level window at (x, y), mapped and known to the server when this returns. */
    unsigned long createWindow (int x, int y, int width, int height);
    void resizeWindow (unsigned long window, int width, int height);
    void destroyWindow (unsigned long window);

    /** Paints over everything drawn in the windows inside `window` and tells their owner so: each gets an
        Expose event for its whole area. Only a program that reads its X connection paints them back.
        Returns how many windows were spoiled. */
    int spoilInside (unsigned long window);

private:
    void* display = nullptr;
    std::string problem;
};
} // namespace obt::test
