/*
 * Turns raw screen pixels into JUCE images and judges them. grab() copies grabScreen's row-by-row
 * values into an RGB image, and sameColour() lets each channel differ by at most 4. painted() and
 * differing() both build on sameColour(). writePng() writes to a sibling ".part" file and only
 * then moves it over the target.
 */
#include "WindowLook.h"

#include "ScreenGrab.h"

namespace obt::host
{
bool grab (juce::Rectangle<int> area, juce::Image& image, juce::String& error)
{
    std::vector<std::uint32_t> pixels;
    std::string why;
    if (! grabScreen (area.getX(), area.getY(), area.getWidth(), area.getHeight(), pixels, why))
    {
        error = why;
        return false;
    }
    // No alpha channel and no clearing, since the loop sets every pixel; index y * width + x
    // follows the row-by-row layout, e.g. (3, 2) in a 1160-wide grab is 2323.
    image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            image.setPixelAt (x, y, juce::Colour (pixels[(size_t) (y * area.getWidth() + x)]));
    return true;
}

bool sameColour (juce::Colour a, juce::Colour b)
{
    // Alpha is ignored; 0x18 against 0x1b in one channel still counts as the same.
    return std::abs (a.getRed() - b.getRed()) <= 4 && std::abs (a.getGreen() - b.getGreen()) <= 4
        && std::abs (a.getBlue() - b.getBlue()) <= 4;
}

bool painted (const juce::Image& image)
{
    // The size check comes first so that the three sampled points always lie inside the image.
    return image.getWidth() >= windowWidth && image.getHeight() >= windowHeight
        && sameColour (image.getPixelAt (470, 50), juce::Colour (0xff181c21))
        && sameColour (image.getPixelAt (600, 315), juce::Colour (0xff121519))
        && sameColour (image.getPixelAt (15, 200), juce::Colour (0xff1a1e23));
}

int differing (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    // `area` must lie inside both images; a pixel counts once when any channel differs by more
    // than 4.
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += sameColour (a.getPixelAt (x, y), b.getPixelAt (x, y)) ? 0 : 1;
    return n;
}

bool writePng (const juce::Image& image, const juce::File& file, juce::String& error)
{
    const auto part = file.getSiblingFile (file.getFileName() + ".part");
    {
        file.getParentDirectory().createDirectory();
        // A leftover part from an earlier failed write is removed, since a JUCE FileOutputStream
        // appends to an existing file.
        part.deleteFile();
        juce::FileOutputStream out (part);
        juce::PNGImageFormat png;
        if (! out.openedOk() || ! png.writeImageToStream (image, out))
        {
            error = "could not write " + part.getFullPathName();
            return false;
        }
    }
    // The stream's scope ended above, so the part is closed and complete before it is moved into
    // place.
    if (! part.moveFileTo (file))
    {
        error = "could not write " + file.getFullPathName();
        return false;
    }
    return true;
}
} // namespace obt::host
