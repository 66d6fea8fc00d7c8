#include "MessageThreadHold.h"

#include <condition_variable>
#include <mutex>

namespace obt
{
struct MessageThreadHold::Parking final : juce::MessageManager::MessageBase
{
    void messageCallback() override
    {
        std::unique_lock lock (m);
        if (released)
            return;   // the holding thread went on without it
        parked = true;
        changed.notify_all();
        changed.wait (lock, [this] { return released; });
    }

    std::mutex m;
    std::condition_variable changed;
    bool parked = false, released = false;
};

MessageThreadHold::MessageThreadHold (const std::atomic<int>& callbacksRunning)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->currentThreadHasLockedMessageManager())
        return;   // no message thread, or this thread is it, or holds it already

    parking = new Parking();
    // A host that has stopped its message loop takes no more messages, but its message thread may still
    // be inside one of the callbacks: then only the quiet of the callbacks ends the wait.
    parking->post();

    using Clock = std::chrono::steady_clock;
    std::unique_lock lock (parking->m);
    auto quietSince = Clock::now();
    while (! parking->parked)
    {
        parking->changed.wait_for (lock, std::chrono::milliseconds (2));
        if (callbacksRunning.load() > 0)
            quietSince = Clock::now();
        else if (Clock::now() - quietSince > graceTime)
            break;
    }
}

MessageThreadHold::~MessageThreadHold()
{
    if (parking == nullptr)
        return;
    {
        const std::scoped_lock lock (parking->m);
        parking->released = true;
    }
    parking->changed.notify_all();
}
} // namespace obt
