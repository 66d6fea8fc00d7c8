#pragma once

// What the test program is given on its command line.

#include <juce_core/juce_core.h>

#include <string>

namespace obt::test
{
struct Args
{
    std::string bundle;    // the built VST3 bundle
    juce::File picture;    // where a grab of the window that stays open is written
};

Args& args();
} // namespace obt::test
