// The kit in force, published copy-on-write: the message thread edits a copy and publishes it; the audio
// thread takes the raw pointer at the start of each block without a lock. Replaced kits stay alive in the
// retired list for more than two seconds and while the audio thread still uses them, and are let go on the
// message thread only. Kits are never destroyed under the kit lock.

#include "Processor.h"

#include <algorithm>

namespace obt
{
namespace
{
constexpr double retiredKeepMs = 2000.0;

/** The bytes of the distinct sounds that the undo history holds, leaving out the sound in force. */
std::size_t historyBytes (const std::vector<std::shared_ptr<const Kit>>& history, const SampleData* inForce)
{
    std::vector<const SampleData*> counted;
    std::size_t total = 0;
    for (const auto& k : history)
    {
        const auto* s = k != nullptr ? k->sample.get() : nullptr;
        if (s == nullptr || s == inForce || std::find (counted.begin(), counted.end(), s) != counted.end())
            continue;
        counted.push_back (s);
        total += s->bytes;
    }
    return total;
}
} // namespace

std::size_t soundBytes (const SampleData& sample)
{
    return (std::size_t) sample.audio.getNumChannels() * (std::size_t) sample.audio.getNumSamples() * sizeof (float)
           + sample.mono.size() * sizeof (float)
           + (sample.analysis.levelDb.size() + sample.analysis.onset.size()) * sizeof (float)
           + sample.packedAudio.getNumBytesAsUTF8();
}

void Processor::publish (std::shared_ptr<const Kit> newKit)
{
    const double now = clock();
    std::vector<std::shared_ptr<const Kit>> dropped;   // let go after the lock is left
    {
        const juce::ScopedLock hold (kitLock);
        if (currentKit != nullptr)
            retiredKits.emplace_back (now, std::move (currentKit));
        currentKit = std::move (newKit);
        publishedKit.store (currentKit.get());
        ++kitGeneration;

        // Every undo entry may hold a sound of its own: the history of many long sounds must not grow
        // without bound. Only a change of the kit in force can add a sound that counts, so this is the place.
        const auto* inForce = currentKit != nullptr ? currentKit->sample.get() : nullptr;
        while (! undoStack.empty() && historyBytes (undoStack, inForce) > undoSoundBudget)
        {
            dropped.push_back (std::move (undoStack.front()));
            undoStack.erase (undoStack.begin());
        }
    }

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        notifyKitChanged();
    }
    else
    {
        kitChangedPending.store (true);
        triggerAsyncUpdate();
    }
}

void Processor::editKit (const std::function<void (Kit&)>& fn, bool undoable)
{
    std::shared_ptr<const Kit> current;
    {
        const juce::ScopedLock hold (kitLock);
        current = currentKit;
    }
    if (current == nullptr)
        return;
    if (undoable)
        pushUndo();

    auto edited = std::make_shared<Kit> (*current);
    fn (*edited);
    publish (std::move (edited));
}

void Processor::pushUndo()
{
    std::shared_ptr<const Kit> dropped;
    const juce::ScopedLock hold (kitLock);
    if (currentKit != nullptr)
        undoStack.push_back (currentKit);
    ++kitGeneration;
    if (undoStack.size() > maxUndo)
    {
        dropped = std::move (undoStack.front());
        undoStack.erase (undoStack.begin());
    }
    // `dropped` is declared before the lock, so it is let go after the lock is left
}

void Processor::notifyKitChanged()
{
    // A listener that edits the kit from inside the callback publishes again: that inner call only notes
    // the change, and the listener hears of it once more after it has returned, never inside itself. The
    // callback is copied, so a listener may also clear onKitChanged while it runs.
    if (notifyingKitChange)
    {
        kitChangedAgain = true;
        return;
    }
    const juce::ScopedValueSetter<bool> busy (notifyingKitChange, true);
    do
    {
        kitChangedAgain = false;
        if (const auto callback = onKitChanged)
            callback();
    } while (kitChangedAgain);
}

bool Processor::undo()
{
    std::shared_ptr<const Kit> previous;
    {
        const juce::ScopedLock hold (kitLock);
        if (undoStack.empty())
            return false;
        previous = std::move (undoStack.back());
        undoStack.pop_back();
    }
    publish (std::move (previous));
    return true;
}

std::shared_ptr<const Kit> Processor::kit() const
{
    const juce::ScopedLock hold (kitLock);
    return currentKit;
}

bool Processor::canUndo() const
{
    const juce::ScopedLock hold (kitLock);
    return ! undoStack.empty();
}

size_t Processor::undoDepth() const
{
    const juce::ScopedLock hold (kitLock);
    return undoStack.size();
}

size_t Processor::retiredCount() const
{
    const juce::ScopedLock hold (kitLock);
    return retiredKits.size();
}

void Processor::timerCallback()
{
    const double now = clock();
    std::vector<std::pair<double, std::shared_ptr<const Kit>>> expired;
    {
        const juce::ScopedLock hold (kitLock);
        const Kit* inUse = kitInUse.load();
        std::vector<std::pair<double, std::shared_ptr<const Kit>>> kept;
        for (auto& entry : retiredKits)
        {
            const bool old = now - entry.first > retiredKeepMs;
            (old && entry.second.get() != inUse ? expired : kept).push_back (std::move (entry));
        }
        retiredKits.swap (kept);
    }
    // `expired` goes out of scope here, on the message thread and outside the lock
}
} // namespace obt
