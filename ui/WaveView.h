#pragma once

// The big LCD panel at the top of the window: the sound as a waveform coloured by slice, the slice bands,
// edges and numbered tags, playheads and flashes from the audio thread's mirrors, and the mouse editing of
// the slice list (select and audition, drag an edge, double-click to split, alt-click or menu to remove).

#include "KitEdit.h"
#include "Processor.h"
#include "ViewMenu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace obt
{
//==============================================================================
// Geometry of the panel, in its own coordinates. The drawing area leaves 8 pixels on the left and right,
// and 6 at the bottom and 24 at the top, where the tags and the info line sit.

constexpr float waveLeft = 8.0f;
constexpr float waveTop = 24.0f;

/** The drawing area of a panel w x h: (8, 24, max(0, w - 16), max(0, h - 30)). */
juce::Rectangle<float> waveArea (float w, float h);

/** x of a sample position in a sound of n samples drawn across an area of this width. */
float waveXOf (int sample, float areaWidth, int n);

/** The sample position under an x, rounded half away from zero and clamped to 0 .. n. */
int waveSampleAt (float x, float areaWidth, int n);

/** A slice edge under the mouse: the slice's list position (-1: none) and whether it is the start edge. */
struct EdgeHit
{
    int index = -1;
    bool start = false;

    bool operator== (const EdgeHit&) const = default;
};

/** Pixels within which (strictly) a press grabs an edge. */
constexpr float edgeGrabPixels = 6.0f;

/** The nearest edge strictly within 6 pixels of x; on a tie the earlier one in list order, end before the next start. */
EdgeHit waveEdgeAt (const std::vector<Slice>& slices, float x, float areaWidth, int n);

/** The sample count the view measures a sound by: that of its audio, or 1 without a sound. */
int waveLength (const SampleData* sound);

/** The waveform image of a sound over an area of this size, each column coloured by the slice it falls in. */
juce::Image drawWaveImage (const SampleData* sound, const std::vector<Slice>& slices, float areaWidth, float areaHeight);

/** The line above the waveform: name, length and slice count. */
juce::String waveInfoText (const SampleData& sound, int sliceCount);

//==============================================================================
// The context menu

enum WaveMenuItem
{
    waveMenuPlay = 1,
    waveMenuSplit = 2,
    waveMenuRemove = 3,
    waveMenuSliceAgain = 4
};

/** The menu for a press at slice position k (-1: not on a slice) in a list of sliceCount slices. */
juce::PopupMenu waveMenu (int k, int sliceCount);

//==============================================================================
// Slice edits shared by the mouse and the menu. Each asks the core first and, when it refuses, changes
// nothing and adds no undo step. True when a new kit was published.

/** Splits the slice holding the position; one undo step. */
bool splitSliceInKit (Processor& processor, int position, double sampleRate);

/** Removes the slice with this id and clears the steps that named it; one undo step. */
bool removeSliceFromKit (Processor& processor, int sliceId);

//==============================================================================
class WaveView final : public juce::Component,
                       public juce::SettableTooltipClient
{
public:
    explicit WaveView (Processor& processor);
    ~WaveView() override;

    int selectedId = -1;
    std::function<void (int)> onSelect;
    std::function<void()> onEdited;
    bool dropHover = false;

    float xOf (int sample) const;
    int sampleAt (float x) const;
    EdgeHit edgeAt (float x) const;

    /** Takes the current kit and redraws the waveform image when its sound, slices or the size changed. */
    void rebuild();
    /** The editor's 30 Hz tick: starts and fades the flashes, then repaints. */
    void tick();

    /** Applies a choice of the context menu opened on the slice with this id (-1: none) at this position,
        over this sound and slice list; a split or a remove does nothing once the kit's sound or slices differ. */
    void applyMenu (int result, int sliceId, int position, const std::shared_ptr<const SampleData>& openedSound,
                    const std::vector<Slice>& openedSlices);

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The key of the image last asked for; the editor empties it when the kit changes. */
    juce::String cacheKey;

    /** Where the context menu goes; empty shows a real popup. Tests take the menu here instead. */
    MenuPresenter menuPresenter;

    // Read by tests and by the editor's diagnostics.
    const juce::Image& image() const noexcept { return waveImage; }
    float flashLevel (int position) const noexcept;
    int draggedSlice() const noexcept { return dragSlice; }

private:
    int soundLength() const;

    Processor& processor;
    std::shared_ptr<const Kit> kit;
    juce::Image waveImage;

    // What the image shows. A kit publication that keeps the sound and the slices (a step edit, say) keeps
    // the image, so a step-knob drag does not redraw a long waveform at every movement.
    juce::String drawnKey;
    std::weak_ptr<const SampleData> drawnSound;

    int dragSlice = -1;
    bool dragStart = false;
    bool dragMoved = false;
    // The sound and the slice list the running drag works on. When the kit's sound or slices change under the
    // mouse (a state restore, a re-slice, an undo from the host), the captured index no longer means the
    // same slice, so the drag ends.
    std::shared_ptr<const SampleData> dragSound;
    std::vector<Slice> dragSlices;

    std::array<float, maxSlices> flash {};
    int lastTriggerCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveView)
};
} // namespace obt
