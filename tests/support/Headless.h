#pragma once

// Test programs draw nothing on a screen. JUCE connects to the X server that DISPLAY names, or to ":0.0"
// when none is named, so a run would depend on whatever X server another program happens to have started
// on the machine, and die with it mid-test. A display name that Xlib cannot even parse keeps every run
// headless without contacting anything; call this before JUCE starts.

#include <cstdlib>

namespace obt::test
{
inline void stayHeadless() { ::setenv ("DISPLAY", "unix:/nonexistent/display", 1); }
} // namespace obt::test
