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

void Processor::publish (std::shared_ptr<const Kit> newKit) { install (std::move (newKit), History::keep); }

void Processor::install (std::shared_ptr<const Kit> newKit, History history)
{
    const double now = clock();
    std::vector<std::shared_ptr<const Kit>> released;   // let go after the lock is left
    {
        const juce::ScopedLock hold (kitLock);
        if (history == History::clear)
            released.swap (undoStack);
        installLocked (std::move (newKit), now, released);
    }
    announceKitChange();
}

void Processor::installLocked (std::shared_ptr<const Kit> newKit, double now, std::vector<std::shared_ptr<const Kit>>& released)
{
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
        released.push_back (std::move (undoStack.front()));
        undoStack.erase (undoStack.begin());
    }
}

void Processor::pushUndoLocked (std::shared_ptr<const Kit> kitToKeep, std::vector<std::shared_ptr<const Kit>>& released)
{
    if (kitToKeep != nullptr)
        undoStack.push_back (std::move (kitToKeep));
    ++kitGeneration;
    if (undoStack.size() > maxUndo)
    {
        released.push_back (std::move (undoStack.front()));
        undoStack.erase (undoStack.begin());
    }
}

void Processor::announceKitChange()
{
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
    commitEdit ([&fn] (Kit& k)
                {
                    fn (k);
                    return true;
                },
                undoable);
}

bool Processor::tryEditKit (const std::function<bool (Kit&)>& fn, bool undoable)
{
    return commitEdit (fn, undoable) != noCommit;
}

juce::uint64 Processor::commitEdit (const std::function<bool (Kit&)>& fn, bool undoable)
{
    // The edit runs outside the lock, on a copy. A host may restore a project on its own thread meanwhile
    // (or anything else may publish): the edit then goes onto the kit that came in, never over it.
    for (;;)
    {
        std::shared_ptr<const Kit> base;
        {
            const juce::ScopedLock hold (kitLock);
            base = currentKit;
        }
        if (base == nullptr)
            return noCommit;

        auto edited = std::make_shared<Kit> (*base);
        if (! fn (*edited))
            return noCommit;

        const double now = clock();
        std::vector<std::shared_ptr<const Kit>> released;   // let go after the lock is left
        juce::uint64 committed = noCommit;
        {
            const juce::ScopedLock hold (kitLock);
            if (currentKit == base)
            {
                if (undoable)
                    pushUndoLocked (base, released);
                installLocked (std::move (edited), now, released);
                committed = kitGeneration;
            }
        }
        if (committed != noCommit)
        {
            announceKitChange();
            return committed;
        }
    }
}

void Processor::pushUndo()
{
    std::vector<std::shared_ptr<const Kit>> released;   // let go after the lock is left
    const juce::ScopedLock hold (kitLock);
    pushUndoLocked (currentKit, released);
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
    const CallbackScope inCallback (*this);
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
    // Taken off the stack and put in force in one step: a restore in between would otherwise be
    // replaced by a kit from before it.
    const double now = clock();
    std::vector<std::shared_ptr<const Kit>> released;   // let go after the lock is left
    {
        const juce::ScopedLock hold (kitLock);
        if (undoStack.empty())
            return false;
        auto previous = std::move (undoStack.back());
        undoStack.pop_back();
        installLocked (std::move (previous), now, released);
    }
    announceKitChange();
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
    const CallbackScope inCallback (*this);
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
