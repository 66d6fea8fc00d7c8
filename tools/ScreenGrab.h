#pragma once

// A grab of part of the X screen the program is shown on (DISPLAY), kept apart from the framework's headers
// because Xlib's macros clash with them.

#include <cstdint>
#include <string>
#include <vector>

namespace obt::host
{
/** Reads the w x h pixels at (x, y) of the root window as opaque 0xAARRGGBB values, row by row. False with
    `error` set when there is no display or the area cannot be read. */
bool grabScreen (int x, int y, int w, int h, std::vector<std::uint32_t>& pixels, std::string& error);

/** Moves the screen's pointer to (x, y) and presses (down) or releases the left button there, as input of
    the X server itself (XTest), so whichever window is there gets it the way it gets a user's click. */
bool fakeMouse (int x, int y, bool down, std::string& error);
} // namespace obt::host
