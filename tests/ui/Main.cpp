// The window's parts need JUCE's message thread and GUI singletons, with or without a display: this
// thread becomes the message thread before any test runs. Nothing is put on the desktop.

#include "Headless.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    obt::test::stayHeadless();
    const juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
