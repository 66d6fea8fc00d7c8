// The window's recurring costs on the message thread: one 30 Hz timer tick with the painting of what it
// marks dirty, and a 60-event drag of a step knob (a kit change and its repaint per event).

#include "Editor.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace obt;

/** Records the areas the window marks dirty, so they can be painted the way a host's repaint would. */
struct DirtyAreas final : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        dirty.add ({ 0, 0, 1160, 790 });
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        dirty.add (area);
        return true;
    }
    void releaseResources() override {}

    juce::RectangleList<int> dirty;
};

struct Window
{
    Window()
    {
        editor.setVisible (true);
        editor.setCachedComponentImage (areas);   // the window owns it from here
        editor.timerCallback();
        areas->dirty.clear();
    }

    /** Paints what is dirty and forgets it; returns the number of pixels painted. */
    int paintDirty()
    {
        int pixels = 0;
        for (const auto& r : areas->dirty)
            pixels += r.getWidth() * r.getHeight();
        {
            juce::Graphics g (canvas);
            g.reduceClipRegion (areas->dirty);
            editor.content.paintEntireComponent (g, true);
        }
        areas->dirty.clear();
        return pixels;
    }

    Processor processor;
    Editor editor { processor };
    DirtyAreas* areas = new DirtyAreas();
    juce::Image canvas { juce::Image::ARGB, 1160, 790, true };
};

void timerTickAndRepaint (benchmark::State& state)
{
    Window w;
    w.processor.patternRunning = true;
    w.processor.outputPeak = 0.5f;
    int step = 0;
    std::int64_t pixels = 0;
    for (auto _ : state)
    {
        // what the audio thread moves between two ticks: the step, a trigger, the level
        w.processor.currentStep = step = (step + 1) % 16;
        w.processor.triggerCounter += 1;
        w.processor.lastTriggeredSlice = 1;
        w.processor.outputPeak = 0.5f;
        w.editor.timerCallback();
        pixels += w.paintDirty();
    }
    state.counters["pixels/tick"] = benchmark::Counter ((double) pixels, benchmark::Counter::kAvgIterations);
}
BENCHMARK (timerTickAndRepaint)->Unit (benchmark::kMicrosecond);

void stepKnobDragOf60Events (benchmark::State& state)
{
    Window w;
    auto kit = w.processor.kit();
    int sounding = 0;
    while (sounding < 15 && kit->patterns[0][(size_t) sounding].slice < 0)
        ++sounding;
    w.editor.stepGrid.selectedStep = sounding;
    w.editor.updateStepEditor();
    w.paintDirty();

    auto& slider = w.editor.stepGateKnob.slider;
    for (auto _ : state)
    {
        const juce::Slider::ScopedDragNotification drag (slider);
        for (int i = 0; i < 60; ++i)
        {
            slider.setValue (100.0 - (double) i, juce::sendNotificationSync);
            w.paintDirty();
        }
    }
}
BENCHMARK (stepKnobDragOf60Events)->Unit (benchmark::kMillisecond);
} // namespace
