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
} // namespace obt::host
