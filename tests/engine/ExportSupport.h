#pragma once

// What the export tests add to the engine tests' kit: a scratch folder that disappears with the test
// (TempFolder), a small kit of decaying tones, and a limit on the size of files the test process may write.

#include "EngineTestKit.h"
#include "TempFolder.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/resource.h>

namespace obt::test
{
/** A sound of `length` samples per channel; sample i of channel c is fn (c, i). */
inline std::shared_ptr<const SampleData> makeSound (int length, double rate, const juce::String& name,
                                                   const std::function<float (int, int)>& fn, int channels = 2)
{
    auto s = std::make_shared<SampleData>();
    s->audio.setSize (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            s->audio.setSample (c, i, fn (c, i));
    s->sampleRate = rate;
    s->name = name;
    return s;
}

/** A kit over a decaying, pitched sound cut into `sliceCount` equal slices with ids 1, 2, ... */
inline Kit makeKit (int sliceCount = 4, int sliceLength = 6000, double rate = 48000.0)
{
    Kit kit;
    kit.sample = makeSound (sliceCount * sliceLength, rate, "Test Voice.wav", [=] (int c, int i)
    {
        const int within = i % sliceLength;
        const float decay = std::exp (-3.0f * (float) within / (float) sliceLength);
        const float pitch = 0.02f * (float) (1 + i / sliceLength) * (c == 0 ? 1.0f : 1.01f);
        return 0.5f * decay * std::sin (pitch * (float) within);
    });
    for (int k = 0; k < sliceCount; ++k)
        kit.slices.push_back ({ k + 1, k * sliceLength, (k + 1) * sliceLength });
    return kit;
}

/** Lets the process write files of at most `bytes` bytes while it lives, the way a full disk would stop
    a write part-way; the signal such a write raises is ignored so that the write simply fails. */
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &saved);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = bytes;
        active = setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~ScopedFileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previousHandler);
    }

    bool isActive() const { return active; }

private:
    rlimit saved {};
    void (*previousHandler) (int) = nullptr;
    bool active = false;
};
} // namespace obt::test

namespace juce
{
/** Lets failed expectations show strings as text. */
inline void PrintTo (const String& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
} // namespace juce
