// Windows of the built bundle in a host that gives all its plug-in windows one run loop, as Linux DAWs do:
// closing one window must leave the others served and drawing, and a view must leave the run loop when it
// is removed, even after the host has dropped its frame.

#include "Args.h"
#include "PlainHost.h"
#include "Screen.h"
#include "WindowLook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace obt;

namespace
{
// Seconds a window gets to paint. It only ends a window that never paints: under a sanitizer on a busy
// machine a paint takes many seconds, and no result may depend on how fast the machine is.
constexpr double patience = 500.0;

/** A view of an instance in a window of the host's own, placed at a point of the screen: created, given
    its frame, attached; then removed and released as a host does when it closes the window. */
class View
{
public:
    View (test::Instance& instance, test::RunLoop& loop, test::Screen& s, juce::Point<int> at)
        : screen (s), frame (loop, [this] (int w, int h) { screen.resizeWindow (window, w, h); })
    {
        view = instance.createView();
        Steinberg::ViewRect size;
        if (view == nullptr || view->setFrame (&frame) != Steinberg::kResultOk || view->getSize (&size) != Steinberg::kResultOk)
            return;
        place = { at.x, at.y, size.getWidth(), size.getHeight() };
        window = screen.createWindow (at.x, at.y, size.getWidth(), size.getHeight());
        attached = view->attached ((void*) window, Steinberg::kPlatformTypeX11EmbedWindowID) == Steinberg::kResultTrue;
    }

    ~View()
    {
        remove (false);
        release();
    }

    bool isOpen() const { return attached; }
    juce::Rectangle<int> area() const { return place; }
    unsigned long hostWindow() const { return window; }

    /** removed(), after setFrame (nullptr) when the host drops the frame first (as Steinberg's own editor
        host does). */
    void remove (bool dropFrameFirst)
    {
        if (view != nullptr && dropFrameFirst)
            view->setFrame (nullptr);
        if (std::exchange (attached, false))
            view->removed();
    }

    /** Releases the view and closes the host's window. */
    void release()
    {
        if (view != nullptr)
            std::exchange (view, nullptr)->release();
        if (window != 0)
            screen.destroyWindow (std::exchange (window, 0));
    }

private:
    test::Screen& screen;
    test::Frame frame;
    Steinberg::IPlugView* view = nullptr;
    unsigned long window = 0;
    juce::Rectangle<int> place;
    bool attached = false;
};

/** Which handler is registered for which descriptor, in no particular order. */
std::set<std::pair<void*, int>> registered (const test::RunLoop& loop)
{
    std::set<std::pair<void*, int>> s;
    for (const auto& r : loop.registrations())
        s.insert ({ r.handler, r.fd });
    return s;
}

/** Serves the loop until the window on the screen shows the plug-in's window painted and settled: the same
    over a few of its 30 Hz timer ticks (its first tick still changes what it shows), that is for 200 ms and
    over several rounds of the loop in which the plug-in had something to do, however slow the machine. */
bool servedUntilPainted (test::RunLoop& loop, const View& view, juce::Image& shown)
{
    const juce::Rectangle<int> whole (0, 0, view.area().getWidth(), view.area().getHeight());
    juce::Image previous;
    auto since = juce::Time::getMillisecondCounterHiRes();
    int busyRounds = 0;
    juce::String error;
    return loop.serveUntil ([&] {
        const bool plugInRan = ! loop.served().empty();
        loop.forgetServed();
        if (! host::grab (view.area(), shown, error) || ! host::painted (shown))
            return false;
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (! previous.isValid() || host::differing (previous, shown, whole) > 0)
        {
            previous = shown.createCopy();
            since = now;
            busyRounds = 0;
        }
        else if (plugInRan)
        {
            ++busyRounds;
        }
        return now - since >= 200.0 && busyRounds >= 4;
    }, patience);
}

/** The bundle loaded, a run loop and the screen: what each test starts from. */
class SharedRunLoop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ (module.error(), "");
        ASSERT_EQ (screen.error(), "");
    }

    test::Module module { test::args().bundle };
    test::RunLoop loop;
    test::Screen screen;
};
} // namespace

TEST_F (SharedRunLoop, ClosingOneOfTwoWindowsLeavesTheOtherServedAndDrawing)
{
    test::Instance first (module), second (module);
    ASSERT_EQ (first.error(), "");
    ASSERT_EQ (second.error(), "");

    View a (first, loop, screen, { 10, 10 });
    ASSERT_TRUE (a.isOpen());
    juce::Image shown;
    ASSERT_TRUE (servedUntilPainted (loop, a, shown)) << "the first window never painted";
    const auto before = registered (loop);
    ASSERT_FALSE (before.empty());

    {
        // The second window lies over most of the first, as a second plug-in window in a DAW may.
        View b (second, loop, screen, { 110, 100 });
        ASSERT_TRUE (b.isOpen());
        juce::Image other;
        ASSERT_TRUE (servedUntilPainted (loop, b, other)) << "the second window never painted";
    }
    EXPECT_EQ (registered (loop), before)
        << "closing the second window took the plug-in's event handler off the run loop that the first still uses";

    // The first window must draw again by itself: spoilt and exposed, it is back only when the plug-in
    // reads its X connection through the run loop.
    ASSERT_GT (screen.spoilInside (a.hostWindow()), 0);
    loop.forgetServed();
    juce::Image now;
    juce::String error;
    const juce::Rectangle<int> whole (0, 0, a.area().getWidth(), a.area().getHeight());
    const int fewPixels = whole.getWidth() * whole.getHeight() / 1000;   // all of it is spoilt
    int left = 0;
    const bool drawn = loop.serveUntil ([&] {
        left = host::grab (a.area(), now, error) ? host::differing (now, shown, whole) : -1;
        return left >= 0 && left < fewPixels;
    }, patience);
    if (now.isValid())
    {
        EXPECT_TRUE (host::writePng (now, test::args().picture, error)) << error;
    }
    EXPECT_TRUE (drawn) << "the first window did not draw again after the second closed: " << left
                        << " pixels differ from before (see " << test::args().picture.getFullPathName() << ")";
    const auto& served = loop.served();
    EXPECT_TRUE (std::any_of (served.begin(), served.end(), test::isXConnection))
        << "the plug-in's handler was not called for its X connection";

    a.remove (false);
    EXPECT_TRUE (loop.registrations().empty()) << "the last window closed, yet the plug-in stays on the run loop";
}

TEST_F (SharedRunLoop, AViewRemovedAfterItsFrameWasDroppedLeavesTheRunLoopAtOnce)
{
    {
        test::Instance instance (module);
        ASSERT_EQ (instance.error(), "");
        View view (instance, loop, screen, { 10, 10 });
        ASSERT_TRUE (view.isOpen());
        juce::Image shown;
        ASSERT_TRUE (servedUntilPainted (loop, view, shown)) << "the window never painted";
        ASSERT_FALSE (loop.registrations().empty());

        view.remove (true);
        EXPECT_TRUE (loop.registrations().empty()) << "removed() left the plug-in's handler on the run loop of a frame it no longer has";

        // The host may destroy its run loop once the view is removed: nothing may call it after that.
        const int calls = loop.calls();
        view.release();
        EXPECT_EQ (loop.calls(), calls) << "the plug-in called the run loop after its view was removed";
    }
    module.exit();
    EXPECT_TRUE (loop.registrations().empty()) << "the plug-in is about to be unloaded with its handler still on the run loop";
}
