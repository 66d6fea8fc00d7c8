#pragma once

// What the window tests share: snapshots of components to PNG files under the build folder (snapshots/),
// pixel probes on them, synthetic mouse events delivered straight to a component's handlers (no display,
// no desktop), and a processor to attach widgets to (the processor tests' fixture, reused).
//
// Never show a popup menu, a dialog or a drag in a test: headless they crash. Build the menu, then apply
// its choice through the named function that the menu's callback calls.

#include "ProcessorFixture.h"
#include "Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace obt::test
{
//==============================================================================
// Snapshots and pixels

/** The folder the snapshots go to: <build>/snapshots. */
inline juce::File snapshotFolder()
{
    const juce::File folder (OBT_SNAPSHOT_DIR);
    folder.createDirectory();
    return folder;
}

/** Writes an image to <build>/snapshots/NAME.png, replacing the file in one step (tests run in parallel). */
inline void savePng (const juce::Image& image, const juce::String& name)
{
    const auto file = snapshotFolder().getChildFile (name + ".png");
    const auto part = file.getSiblingFile (file.getFileName() + "."
                                           + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + ".part");
    {
        juce::FileOutputStream out (part);
        EXPECT_TRUE (out.openedOk()) << part.getFullPathName();
        juce::PNGImageFormat png;
        EXPECT_TRUE (png.writeImageToStream (image, out));
    }
    EXPECT_TRUE (part.moveFileTo (file)) << file.getFullPathName();
}

/** Renders a component (and its children) at scale 1 without a display, writes it to
    <build>/snapshots/NAME.png and returns the image for probing. */
inline juce::Image snapshot (juce::Component& c, const juce::String& name)
{
    auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    savePng (image, name);
    return image;
}

/** Renders what a paint function draws into a transparent (or filled) image w x h, without a component. */
inline juce::Image render (int w, int h, const std::function<void (juce::Graphics&)>& paint,
                           juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (background);
    paint (g);
    return image;
}

inline juce::Colour pixel (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y); }

/** The largest difference of one channel (alpha, red, green, blue) between two colours. */
inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int) a.getAlpha() - (int) b.getAlpha()), std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()), std::abs ((int) a.getBlue() - (int) b.getBlue()));
}

/** gtest check that a pixel is within `tolerance` of a colour in every channel. */
inline ::testing::AssertionResult pixelNear (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 3)
{
    const auto got = pixel (image, x, y);
    if (colourDistance (got, expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is #" << got.toDisplayString (true)
                                         << ", expected #" << expected.toDisplayString (true) << " within " << tolerance;
}

/** How many pixels of an area lie within `tolerance` of a colour. */
inline int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour c, int tolerance = 3)
{
    int n = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += colourDistance (image.getPixelAt (x, y), c) <= tolerance ? 1 : 0;
    return n;
}

/** A colour composited over another as an opaque pixel: what an opaque snapshot shows for it. */
inline juce::Colour over (juce::Colour top, juce::Colour bottom) { return bottom.overlaidWith (top); }

/** A parent that paints the window's background under its children, so that snapshots are opaque and
    read as they would in the window. */
struct Backdrop : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (theme::colour::bg); }
};

//==============================================================================
// A processor for widgets to attach to

/** A test with a processor of its own (its parameter tree, kit and undo stack), built on this thread,
    which is the message thread. */
struct WithProcessor : ::testing::Test
{
    /** A parameter's plain value, read raw as the engine reads it. */
    float plain (const juce::String& id) { return rawParam (processor, id); }

    Processor processor;
    juce::AudioProcessorValueTreeState& state = processor.apvts;
};

//==============================================================================
// Synthetic mouse events, delivered straight to a component's handlers

struct Mouse
{
    /** A mouse event on `c` at `pos` (component coordinates), built by hand. */
    static juce::MouseEvent event (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods = {},
                                   juce::Point<float> downPos = {}, int clicks = 1, bool dragged = false,
                                   juce::Time when = juce::Time::getCurrentTime())
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &c, &c, when, downPos, when, clicks, dragged);
    }

    static juce::ModifierKeys left (juce::ModifierKeys extra = {})
    {
        return extra.withFlags (juce::ModifierKeys::leftButtonModifier);
    }

    static void down (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys extra = {}, int clicks = 1)
    {
        c.mouseDown (event (c, pos, left (extra), pos, clicks));
    }

    static void dragTo (juce::Component& c, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys extra = {})
    {
        c.mouseDrag (event (c, to, left (extra), from, 1, true));
    }

    static void up (juce::Component& c, juce::Point<float> from, juce::Point<float> at, juce::ModifierKeys extra = {})
    {
        c.mouseUp (event (c, at, extra.withoutMouseButtons(), from, 1, from != at));
    }

    static void click (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys extra = {})
    {
        down (c, pos, extra);
        up (c, pos, pos, extra);
    }

    /** Two clicks and the double-click between them, in the order the framework delivers them. */
    static void doubleClick (juce::Component& c, juce::Point<float> pos)
    {
        click (c, pos);
        down (c, pos, {}, 2);
        c.mouseDoubleClick (event (c, pos, left(), pos, 2));
        up (c, pos, pos);
    }

    /** Press at `from`, drag through `steps` even steps to `to`, release there. */
    static void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to, int steps = 8,
                      juce::ModifierKeys extra = {})
    {
        down (c, from, extra);
        for (int i = 1; i <= steps; ++i)
            dragTo (c, from, from + (to - from) * ((float) i / (float) steps), extra);
        up (c, from, to, extra);
    }

    /** One wheel notch (deltaY 1 is about one notch up); each call carries its own event time. */
    static void wheel (juce::Component& c, juce::Point<float> pos, float deltaY)
    {
        static juce::int64 tick = 0;
        juce::MouseWheelDetails w;
        w.deltaX = 0.0f;
        w.deltaY = deltaY;
        w.isReversed = false;
        w.isSmooth = false;
        w.isInertial = false;
        c.mouseWheelMove (event (c, pos, {}, pos, 0, false, juce::Time (1'000'000 + ++tick)), w);
    }
};
} // namespace obt::test
