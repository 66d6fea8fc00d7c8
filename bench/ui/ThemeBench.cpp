// What the window's look costs per paint: one knob (the editor has about twenty, and repaints one while it
// turns), the level meter at each of the timer's 30 updates a second, and the header.

#include "LookAndFeel.h"
#include "Widgets.h"

#include "BinaryData.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

void paintKnob (benchmark::State& state)
{
    const int side = (int) state.range (0);
    juce::Image image (juce::Image::ARGB, side, side, true);
    juce::Graphics g (image);
    float p = 0.0f;
    for (auto _ : state)
    {
        obt::theme::drawKnob3D (g, { 0.0f, 0.0f, (float) side, (float) side }, p, 1.25f * pi, 2.75f * pi,
                                obt::theme::colour::accent, false, false, false);
        p = p >= 1.0f ? 0.0f : p + 0.01f;
    }
}
BENCHMARK (paintKnob)->Arg (72)->Arg (130)->Unit (benchmark::kMicrosecond);

void meterUpdateAndPaint (benchmark::State& state)
{
    obt::ui::LedMeter meter;
    meter.setBounds (0, 0, 14, 92);
    juce::Image image (juce::Image::ARGB, 14, 92, true);
    juce::Graphics g (image);
    float level = 0.1f;
    for (auto _ : state)
    {
        meter.setLevel (level);
        meter.paint (g);
        level = level > 1.2f ? 0.1f : level * 1.05f;
    }
}
BENCHMARK (meterUpdateAndPaint)->Unit (benchmark::kMicrosecond);

void paintHeader (benchmark::State& state)
{
    const auto logo = juce::Drawable::createFromImageData (OBAssets::frwlogo_svg, (size_t) OBAssets::frwlogo_svgSize);
    juce::Image image (juce::Image::ARGB, 1160, 56, true);
    juce::Graphics g (image);
    const auto subtitle = juce::String::fromUTF8 ("Slice  \xc2\xb7  chop  \xc2\xb7  vary  \xc2\xb7  free");
    for (auto _ : state)
        obt::theme::drawHeader (g, 1160, logo.get(), "Orbitone", subtitle);
}
BENCHMARK (paintHeader)->Unit (benchmark::kMicrosecond);
} // namespace
