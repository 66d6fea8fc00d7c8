#pragma once

// Holding JUCE's message thread from another thread while an object whose callbacks run there goes away.

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>

namespace obt
{
/** Holds JUCE's message thread between two messages, as a juce::MessageManagerLock does, for as long as
    it lives. A MessageManagerLock waits for ever where the message thread waits for the holding thread or
    runs no message loop at all (a plain host), spins for ever where there is no message manager, and
    gives up at once where the host has stopped its loop, even while the message thread still finishes a
    callback. So the wait also ends once the callbacks counted in `callbacksRunning` have stayed idle for
    `graceTime`: the caller has stopped its timers and cancelled its updates by then, so a message thread
    that is elsewhere cannot enter them any more, and the grace only has to outlast the few instructions
    between JUCE's decision to call a callback and the callback's first line. The message thread is held
    only between callbacks, never inside one that runs a message loop of its own: there the hold waits
    until the callback has returned. On the message thread itself, or without a message manager, it holds
    nothing. */
class MessageThreadHold
{
public:
    static constexpr auto graceTime = std::chrono::milliseconds (100);

    explicit MessageThreadHold (const std::atomic<int>& callbacksRunning);
    ~MessageThreadHold();

private:
    struct Parking;
    juce::ReferenceCountedObjectPtr<Parking> parking;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadHold)
};
} // namespace obt
