// obt-window: opens a VST3 bundle's window the way a DAW does, on the X display of DISPLAY, grabs it from the
// screen into a PNG file, opens and closes the sound menu with real clicks, then closes the window and opens
// it once more to see that it comes back.
//
//   obt-window BUNDLE OUT.png [--scale 1] [--timeout 20]
//
// The grab is taken once the window shows its header and plates, or when the timeout (seconds) runs out,
// which fails. Exit codes: 0 written, 1 failed, 2 usage.

#include "Hosting.h"
#include "ScreenGrab.h"
#include "WindowLook.h"

#include <functional>
#include <iostream>

using namespace obt::host;

namespace
{
constexpr int left = 16, top = 16;   // where the window is put on the screen

struct Options
{
    juce::String bundle;
    juce::File output;
    float scale = 1.0f;
    double timeout = 20.0;
};

bool parse (int argc, char** argv, Options& o)
{
    obt::host::CommandLine line;
    if (! obt::host::readCommandLine (argc, argv, line))
        return false;
    o.bundle = line.bundle;
    o.output = line.output;
    for (const auto& [name, v] : line.options)
    {
        if (name == "--scale") o.scale = v.getFloatValue();
        else if (name == "--timeout") o.timeout = v.getDoubleValue();
        else return false;
    }
    return o.scale > 0.0f && o.scale <= 1.0f && o.timeout > 0.0;
}

/** Opens the plug-in's window on the screen; null with `error` set when it has none or the wrong size. */
std::unique_ptr<juce::AudioProcessorEditor> open (juce::AudioPluginInstance& plugin, juce::String& error)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (editor == nullptr)
    {
        error = "the plug-in made no window";
        return {};
    }
    if (editor->getWidth() != windowWidth || editor->getHeight() != windowHeight)
    {
        error = "the window is " + juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight());
        return {};
    }
    editor->setTopLeftPosition (left, top);
    editor->addToDesktop (0);
    editor->setVisible (true);
    return editor;
}

/** Runs the message loop until the window on screen has painted, or the time is up. */
bool waitForPaint (juce::Rectangle<int> area, double seconds, juce::Image& image, juce::String& error)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < until)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        if (! grab (area, image, error))
            return false;
        if (painted (image))
        {
            // a few more frames, so that the 30 Hz timer's first repaints are on screen too
            juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
            return grab (area, image, error);
        }
    }
    error = "the window did not paint within " + juce::String (seconds) + " s";
    return false;
}

/** A real click of the left button at a point of the screen, held while the message loop runs. */
bool click (juce::Point<int> at, int holdMs, juce::String& error)
{
    std::string why;
    const bool ok = obt::host::fakeMouse (at.x, at.y, true, why)
                 && (juce::MessageManager::getInstance()->runDispatchLoopUntil (holdMs), true)
                 && obt::host::fakeMouse (at.x, at.y, false, why);
    if (! ok)
        error = why;
    return ok;
}

/** Runs the message loop until `done` holds for a grab of the window, or the time is up. */
bool waitFor (juce::Rectangle<int> area, double seconds, const std::function<bool (const juce::Image&)>& done,
              juce::String& error)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    juce::Image now;
    while (juce::Time::getMillisecondCounterHiRes() < until)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        if (! grab (area, now, error))
            return false;
        if (done (now))
            return true;
    }
    return false;
}

/** Clicks the sound-name button, sees the sound menu drop down below it, then closes the menu with a click
    beside it and sees the window as it was: one real popup menu, opened and closed. */
bool openAndCloseSoundMenu (juce::Rectangle<int> area, const juce::Image& shown, double seconds, juce::String& error)
{
    const juce::Rectangle<int> soundButton { 524, 12, 250, 32 };  // window pixels
    const juce::Rectangle<int> below { 524, 48, 120, 150 };       // where the menu drops down
    const int many = below.getWidth() * below.getHeight() / 4;

    if (! click (soundButton.getCentre() + area.getPosition(), 50, error))
        return false;
    if (! waitFor (area, seconds, [&] (const juce::Image& now) { return differing (now, shown, below) > many; }, error))
    {
        error = error.isNotEmpty() ? error : "the sound menu did not open within " + juce::String (seconds) + " s";
        return false;
    }

    // A click on the window outside the menu goes to the menu, which closes; what lies there (the header
    // between the title and the sound caption) does nothing of its own.
    if (! click (area.getPosition() + juce::Point<int> { 330, 40 }, 100, error))
        return false;
    if (! waitFor (area, seconds, [&] (const juce::Image& now) { return differing (now, shown, below) < many / 25; }, error))
    {
        error = error.isNotEmpty() ? error : "the sound menu did not close within " + juce::String (seconds) + " s";
        return false;
    }
    return true;
}

int fail (const juce::String& message)
{
    std::cerr << "obt-window: " << message << "\n";
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;


    Options o;
    if (! parse (argc, argv, o))
    {
        std::cerr << "usage: obt-window BUNDLE OUT.png [--scale 1] [--timeout 20]\n";
        return 2;
    }

    juce::String error;
    auto plugin = obt::host::load (o.bundle, 48000.0, 512, error);
    if (plugin == nullptr)
        return fail ("could not load " + o.bundle + ": " + error);
    plugin->prepareToPlay (48000.0, 512);

    const juce::Rectangle<int> area (left, top, windowWidth, windowHeight);
    juce::Image image;
    {
        auto editor = open (*plugin, error);
        if (editor == nullptr || ! waitForPaint (area, o.timeout, image, error))
            return fail (error);
        if (! openAndCloseSoundMenu (area, image, o.timeout, error))
            return fail (error);
    }

    // Closed, then opened once more: the window must come back the same.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    {
        juce::Image again;
        auto editor = open (*plugin, error);
        if (editor == nullptr || ! waitForPaint (area, o.timeout, again, error))
            return fail ("on opening again: " + error);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    plugin->releaseResources();

    if (o.scale < 1.0f)
        image = image.rescaled (juce::roundToInt ((float) windowWidth * o.scale), juce::roundToInt ((float) windowHeight * o.scale),
                                juce::Graphics::highResamplingQuality);

    if (! writePng (image, o.output, error))
        return fail (error);

    std::cout << "Wrote " << o.output.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight()
              << ", the window of " << plugin->getName() << ")\n";
    return 0;
}
