#pragma once

// A one-line text that one thread writes while another reads it: a host may restore a project off the
// message thread while the window copies the line. Never touched by the audio thread.

#include <juce_core/juce_core.h>

#include <mutex>

namespace obt
{
class StatusText
{
public:
    juce::String get() const
    {
        const std::scoped_lock hold (lock);
        return text;
    }

    void set (juce::String newText)
    {
        {
            const std::scoped_lock hold (lock);
            std::swap (text, newText);
        }
        // the old text is released here, outside the lock
    }

private:
    mutable std::mutex lock;
    juce::String text;
};
} // namespace obt
