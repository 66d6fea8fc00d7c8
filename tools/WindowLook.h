#pragma once

// What the plug-in's window looks like on the X screen: grabs of it, and whether a grab shows the window
// painted. Shared by the window tool and the tests that open real windows.

#include <juce_graphics/juce_graphics.h>

namespace obt::host
{
/** The window's size in pixels. */
constexpr int windowWidth = 1160, windowHeight = 790;

/** Grabs an area of the screen (DISPLAY) into an RGB image; false with `error` set when it cannot. */
bool grab (juce::Rectangle<int> area, juce::Image& image, juce::String& error);

/** Two colours a grab cannot tell apart (within a few steps per channel). */
bool sameColour (juce::Colour a, juce::Colour b);

/** The window has painted: the header bar, the background between the plates and a plate are in place, in
    a grab whose top left corner is the window's. */
bool painted (const juce::Image& image);

/** How many pixels of an area (image pixels) differ clearly between two grabs. */
int differing (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area);

/** Writes a PNG file, through a temporary file beside it so that a reader never sees half of one. */
bool writePng (const juce::Image& image, const juce::File& file, juce::String& error);
} // namespace obt::host
