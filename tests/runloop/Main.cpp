// runloop_tests BUNDLE OUT.png [gtest options]: runs on the X display of DISPLAY (scripts/window-smoke.sh
// starts a virtual one). The test program's own framework stays off the X server; only the plug-in and
// the host's windows use it.

#include "Args.h"

#include <gtest/gtest.h>

#include <iostream>

namespace obt::test
{
Args& args()
{
    static Args a;
    return a;
}
} // namespace obt::test

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    if (argc != 3)
    {
        std::cerr << "usage: runloop_tests BUNDLE OUT.png [gtest options]\n";
        return 2;
    }
    obt::test::args() = { argv[1], juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]) };
    return RUN_ALL_TESTS();
}
