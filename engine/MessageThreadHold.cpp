#include "MessageThreadHold.h"

#include <condition_variable>
#include <mutex>

namespace obt
{
struct MessageThreadHold::Parking final : juce::MessageManager::MessageBase
{
    explicit Parking (const std::atomic<int>& running) : callbacksRunning (running) {}

    void messageCallback() override
    {
        std::unique_lock lock (m);
        if (released)
            return;   // the holding thread went on without it; what it counted may be gone
        if (callbacksRunning.load() > 0)
        {
            // Delivered by a message loop that a callback runs inside itself (a modal loop, a host pumping
            // its own): parked here, the message thread would never finish that callback, and may hold a
            // lock the deletion needs. So it declines, and is posted again until it lands between callbacks.
            declined = true;
            changed.notify_all();
            return;
        }
        parked = true;
        changed.notify_all();
        changed.wait (lock, [this] { return released; });
    }

    const std::atomic<int>& callbacksRunning;
    std::mutex m;
    std::condition_variable changed;
    bool parked = false, declined = false, released = false;
};

MessageThreadHold::MessageThreadHold (const std::atomic<int>& callbacksRunning)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->currentThreadHasLockedMessageManager())
        return;   // no message thread, or this thread is it, or holds it already

    parking = new Parking (callbacksRunning);
    // A host that has stopped its message loop takes no more messages, but its message thread may still
    // be inside one of the callbacks: then only the quiet of the callbacks ends the wait.
    parking->post();

    using Clock = std::chrono::steady_clock;
    std::unique_lock lock (parking->m);
    auto quietSince = Clock::now();
    while (! parking->parked)
    {
        parking->changed.wait_for (lock, std::chrono::milliseconds (2));
        if (parking->parked)
            break;
        if (parking->declined)
        {
            parking->declined = false;
            lock.unlock();
            parking->post();
            lock.lock();
        }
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
