// The waveform image of a 30 second sound at 48 and 192 kHz, drawn at the view's size in the window
// (850 x 208, a drawing area of 834 x 178): once from scratch, and again after a step edit, which
// publishes a kit with the same sound and slices and so must reuse the image.

#include "Processor.h"
#include "WaveView.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>

namespace
{
constexpr int viewW = 850, viewH = 208;

/** 30 seconds of a tone in decaying bursts, two per second, at this rate; made once per rate. */
std::shared_ptr<const obt::SampleData> longSound (double rate)
{
    static std::map<double, std::shared_ptr<const obt::SampleData>> made;
    auto& sound = made[rate];
    if (sound == nullptr)
    {
        const int n = (int) obt::longestSoundSamples (rate);
        const int burst = (int) (rate / 2);
        juce::AudioBuffer<float> audio (1, n);
        for (int i = 0; i < n; ++i)
            audio.setSample (0, i, 0.6f * std::exp (-4.0f * (float) (i % burst) / (float) burst) * (float) std::sin (i * 0.07));
        sound = obt::Processor::makeSample (std::move (audio), rate, "Bench", 0);
    }
    return sound;
}

std::vector<obt::Slice> sixteenSlices (int n)
{
    std::vector<obt::Slice> slices;
    for (int i = 0; i < obt::maxSlices; ++i)
        slices.push_back ({ i + 1, (int) ((juce::int64) n * i / 16), (int) ((juce::int64) n * (i + 1) / 16) });
    return slices;
}

void waveImageFromScratch (benchmark::State& state)
{
    const auto sound = longSound ((double) state.range (0));
    const auto slices = sixteenSlices (sound->audio.getNumSamples());
    const auto area = obt::waveArea ((float) viewW, (float) viewH);
    for (auto _ : state)
    {
        auto image = obt::drawWaveImage (sound.get(), slices, area.getWidth(), area.getHeight());
        benchmark::DoNotOptimize (image.getPixelData());
    }
    state.SetItemsProcessed (state.iterations() * (juce::int64) sound->mono.size());
}
BENCHMARK (waveImageFromScratch)->Arg (48000)->Arg (192000)->Unit (benchmark::kMillisecond);

/** What a step-knob drag costs the view per movement: a kit publication, the editor's emptied key, a rebuild. */
void waveViewRebuildAfterStepEdit (benchmark::State& state)
{
    obt::Processor processor;
    const auto sound = longSound ((double) state.range (0));
    auto kit = std::make_shared<obt::Kit>();
    kit->sample = sound;
    kit->slices = sixteenSlices (sound->audio.getNumSamples());
    processor.publish (kit);

    obt::WaveView view (processor);
    view.setSize (viewW, viewH);
    view.rebuild();

    float volume = 0.5f;
    for (auto _ : state)
    {
        volume = volume > 0.9f ? 0.1f : volume + 0.01f;
        processor.editKit ([volume] (obt::Kit& k) { k.patterns[0][0].volume = volume; }, false);
        view.cacheKey = {};
        view.rebuild();
        benchmark::DoNotOptimize (view.image().getPixelData());
    }
    processor.timerCallback(); // let the retired kits go
}
BENCHMARK (waveViewRebuildAfterStepEdit)->Arg (48000)->Arg (192000)->Unit (benchmark::kMicrosecond);
} // namespace
