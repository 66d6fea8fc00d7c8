// Creating a processor (the first with the voice cache cold, then warm), one audio block at full load
// (24 voices, dense MIDI, the tone filter moving, delay and reverb on), saving and restoring a state
// that holds 30 seconds of stereo sound, loading a file of two hours, with the memory each takes at its
// peak, and loading a valid 30 s FLAC beside hostile ones of 8 MiB.

#include "Export.h"
#include "FlacWorkloads.h"
#include "Processor.h"
#include "ProcessorWorkloads.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <string>

namespace
{
// Registered first so that it runs while no processor has rendered voice 0 yet: one iteration only, as the
// cache is never emptied.
void createProcessorColdCache (benchmark::State& state)
{
    for (auto _ : state)
    {
        obt::Processor p;
        benchmark::DoNotOptimize (p.kit());
    }
}
BENCHMARK (createProcessorColdCache)->Iterations (1)->Unit (benchmark::kMillisecond);

void createProcessorWarmCache (benchmark::State& state)
{
    for (auto _ : state)
    {
        obt::Processor p;
        benchmark::DoNotOptimize (p.kit());
    }
}
BENCHMARK (createProcessorWarmCache)->Unit (benchmark::kMillisecond);

struct StoppedHostAtTempo final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (140.0);
        return info;
    }
};

void processBlockFullLoad (benchmark::State& state)
{
    const int n = (int) state.range (0);
    obt::Processor p;
    StoppedHostAtTempo head;
    p.setPlayHead (&head);
    p.setParam (obt::pid::mono, 0);
    p.setParam (obt::pid::delayOn, 1);
    p.setParam (obt::pid::reverbOn, 1);
    p.setParam (obt::pid::tone, 5000);
    p.playRequested = true;
    p.prepareToPlay (48000.0, n);

    juce::AudioBuffer<float> out (2, n);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    int note = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        midi.clear();
        for (int e = 0; e < 8; ++e)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + (note++ % 16), (juce::uint8) 100), e * n / 8);
        p.setParam (obt::pid::tone, note % 2 == 0 ? 5000.0f : 4000.0f);   // keeps the filter moving
        state.ResumeTiming();

        p.processBlock (out, midi);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
    p.setPlayHead (nullptr);
    state.SetItemsProcessed (state.iterations() * n);
}
BENCHMARK (processBlockFullLoad)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
using obt::bench::LongSoundProcessor;

long statusKilobytes (const char* field)
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind (field, 0) == 0)
            return std::stol (line.substr (std::strlen (field)));
    return -1;
}

/** The resident memory that `work` adds at its peak, in megabytes, from the kernel's high-water mark
    (reset just before, after the allocator has handed back what it keeps); -1 where Linux cannot tell. */
double peakMegabytesOf (const std::function<void()>& work)
{
    malloc_trim (0);
    const long before = statusKilobytes ("VmRSS:");
    std::ofstream ("/proc/self/clear_refs") << "5";
    if (before < 0 || statusKilobytes ("VmHWM:") > before + 1024)
        return -1.0;   // the high-water mark could not be reset
    work();
    return (double) (statusKilobytes ("VmHWM:") - before) / 1024.0;
}

void saveThirtySeconds (benchmark::State& state)
{
    LongSoundProcessor fixture ((double) state.range (0));
    juce::MemoryBlock block;
    state.counters["peakMB"] = peakMegabytesOf ([&] { block = fixture.saved(); });
    state.counters["stateMB"] = (double) block.getSize() / (1024.0 * 1024.0);
    for (auto _ : state)
        fixture.p.getStateInformation (block);
}
BENCHMARK (saveThirtySeconds)->Arg (48000)->Arg (192000)->Unit (benchmark::kMillisecond);

void restoreThirtySeconds (benchmark::State& state)
{
    LongSoundProcessor fixture ((double) state.range (0));
    const auto block = fixture.saved();
    const auto restore = [&] { fixture.p.setStateInformation (block.getData(), (int) block.getSize()); };
    state.counters["peakMB"] = peakMegabytesOf (restore);
    state.counters["stateMB"] = (double) block.getSize() / (1024.0 * 1024.0);
    for (auto _ : state)
    {
        restore();
        state.PauseTiming();
        fixture.letRetiredKitsGo();
        state.ResumeTiming();
    }
}
BENCHMARK (restoreThirtySeconds)->Arg (48000)->Arg (192000)->Unit (benchmark::kMillisecond);

/** A stereo 16-bit WAV of two hours at the given rate, as long on disk as its header says but holding
    nothing but silence (sparse): a load reads its first 30 seconds and stops there. */
juce::File twoHourWav (const juce::TemporaryFile& temporary, int rate)
{
    const auto dataBytes = (juce::uint32) ((juce::int64) rate * 7200 * 4);   // under 4 GB up to 96 kHz
    juce::MemoryOutputStream header;
    header.write ("RIFF", 4);
    header.writeInt ((int) (dataBytes + 36));
    header.write ("WAVEfmt ", 8);
    header.writeInt (16);
    header.writeShort (1);
    header.writeShort (2);
    header.writeInt (rate);
    header.writeInt (rate * 4);
    header.writeShort (4);
    header.writeShort (16);
    header.write ("data", 4);
    header.writeInt ((int) dataBytes);
    const auto file = temporary.getFile();
    file.replaceWithData (header.getData(), header.getDataSize());
    std::filesystem::resize_file (file.getFullPathName().toStdString(), header.getDataSize() + dataBytes);
    return file;
}

void loadTwoHourFile (benchmark::State& state)
{
    const juce::TemporaryFile temporary (".wav");
    const auto file = twoHourWav (temporary, (int) state.range (0));
    LongSoundProcessor fixture (8000.0);
    state.counters["peakMB"] = peakMegabytesOf ([&] { fixture.p.loadFile (file); });
    for (auto _ : state)
    {
        fixture.p.loadFile (file);
        state.PauseTiming();
        fixture.letRetiredKitsGo();
        state.ResumeTiming();
    }
}
BENCHMARK (loadTwoHourFile)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);

/** A FLAC file loaded by the processor, as the window loads it: a valid 30 s stream of noise (read, analysed,
    sliced and packed), and hostile files of 8 MiB, which are refused or load at about its cost. */
void loadFlacFile (benchmark::State& state, const char* kind)
{
    const juce::TemporaryFile temporary (".flac");
    const auto bytes = juce::String (kind) == "valid" ? obt::bench::noiseFlac (30.0) : obt::bench::hostileFlac (kind, 8 << 20);
    temporary.getFile().replaceWithData (bytes.getData(), bytes.getSize());
    LongSoundProcessor fixture (8000.0);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (fixture.p.loadFile (temporary.getFile()));
        state.PauseTiming();
        fixture.letRetiredKitsGo();
        state.ResumeTiming();
    }
    state.counters["MiB"] = (double) bytes.getSize() / (1 << 20);
}
BENCHMARK_CAPTURE (loadFlacFile, valid30s, "valid")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (loadFlacFile, falseHeaders, "false-headers")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (loadFlacFile, falseHeadersWithBodies, "false-headers-with-bodies")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (loadFlacFile, repeatedFrames, "repeated-frames")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (loadFlacFile, backwardFrames, "backward-frames")->Unit (benchmark::kMillisecond);

/** The default kit's pattern exported as a WAV loop with delay and reverb on, 120 BPM at 48 kHz. */
/** One pattern edit while the undo history holds twenty long user sounds: each publication weighs the
    history against its memory budget under the kit lock, so that must not cost in proportion to the sounds. */
void editWithLongSoundsInHistory (benchmark::State& state)
{
    LongSoundProcessor fixture (48000.0);
    auto& p = fixture.p;
    const auto first = p.kit()->sample;
    for (int i = 0; i < 20; ++i)
    {
        auto copy = std::make_shared<obt::SampleData> (*first);   // a distinct sound of the same size
        p.editKit ([copy] (obt::Kit& k) { k.sample = copy; }, true);
    }
    for (auto _ : state)
        p.editKit ([] (obt::Kit& k) { k.patterns[0][0].gate = k.patterns[0][0].gate < 1.0f ? 1.0f : 0.5f; }, true);
    fixture.letRetiredKitsGo();
}
BENCHMARK (editWithLongSoundsInHistory)->Unit (benchmark::kMicrosecond);

void exportDefaultPattern (benchmark::State& state)
{
    obt::Processor p;
    p.setParam (obt::pid::delayOn, 1);
    p.setParam (obt::pid::reverbOn, 1);
    const auto kit = p.kit();
    const auto settings = p.currentSettings();
    double renderedSeconds = 0.0;
    for (auto _ : state)
    {
        const auto loop = obt::renderPattern (*kit, 0, settings, 120.0, 48000.0);
        renderedSeconds += loop.getNumSamples() / 48000.0;
        benchmark::DoNotOptimize (loop.getReadPointer (0));
    }
    // Seconds of loop written per second of work: how much faster than real time the export runs.
    state.counters["realtime"] = benchmark::Counter (renderedSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK (exportDefaultPattern)->Unit (benchmark::kMillisecond);
} // namespace
