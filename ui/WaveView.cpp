/*
 * Draws the loaded sound's waveform with its slices, and lets the user select, audition, split,
 * remove and drag slice edges. The free functions map pixels to sample positions and back inside
 * an area inset from the component, and build the waveform image. WaveView reads the processor's
 * current kit snapshot and redraws that image only when the sound, the size or the slice bounds
 * change. Every edit goes through processor.tryEditKit and is then reported through onEdited.
 * tick() decays the trigger flashes and repaints, so the flashes fade only as often as it is
 * called.
 */
#include "WaveView.h"

#include "Theme.h"

#include <algorithm>
#include <cmath>

namespace obt
{
namespace
{
// Dark text for the slice-coloured number tags.
constexpr juce::uint32 tagTextColour = 0xff15181b;

// Keeps waveXOf from dividing by zero: a length of 0 or 1 divides by 1.
int divisorOf (int n) { return n >= 2 ? n : 1; }
} // namespace

//==============================================================================
juce::Rectangle<float> waveArea (float w, float h)
{
    // The area sits at (waveLeft, waveTop), 16 pixels narrower and 30 shorter than the view, with
    // neither size below zero. For example, a 400x120 view gives 384x90.
    return { waveLeft, waveTop, std::max (0.0f, w - 16.0f), std::max (0.0f, h - 30.0f) };
}

float waveXOf (int sample, float areaWidth, int n)
{
    // The mapping is linear and sample n lands on the right edge. For example, with width 384 and
    // n 48000, sample 24000 sits at waveLeft + 192.
    return waveLeft + (float) sample * areaWidth / (float) divisorOf (n);
}

int waveSampleAt (float x, float areaWidth, int n)
{
    // The inverse of waveXOf, with the width floored at 1 against division by zero and the result
    // kept within 0..n. For example, x = waveLeft + 96 with width 384 and n 48000 gives 12000.
    const double at = (double) n * ((double) (x - waveLeft) / (double) std::max (1.0f, areaWidth));
    // std::round takes halves away from zero; the clamp happens in double so a huge x cannot overflow the int
    return (int) std::clamp (std::round (at), 0.0, (double) n);
}

EdgeHit waveEdgeAt (const std::vector<Slice>& slices, float x, float areaWidth, int n)
{
    EdgeHit hit;
    // best starts at the grab distance and only shrinks, so an edge replaces the hit only when
    // strictly closer. At a boundary where one slice's end equals the next slice's start, the
    // earlier slice's end stays the hit. Within one slice, a start and an end at equal distance
    // resolve to the start.
    float best = edgeGrabPixels;
    for (size_t i = 0; i < slices.size(); ++i)
    {
        const float dStart = std::abs (waveXOf (slices[i].start, areaWidth, n) - x);
        if (dStart < best)
            hit = { (int) i, true };
        const float m = std::min (dStart, best);
        const float dEnd = std::abs (waveXOf (slices[i].end, areaWidth, n) - x);
        if (dEnd < m)
            hit = { (int) i, false };
        best = std::min (dEnd, m);
    }
    return hit;
}

int waveLength (const SampleData* sound)
{
    // Without a sound the length is 1, so the pixel mappings still have a width to divide.
    return sound != nullptr ? sound->audio.getNumSamples() : 1;
}

juce::Image drawWaveImage (const SampleData* sound, const std::vector<Slice>& slices, float areaWidth, float areaHeight)
{
    // The image is at least 1x1 and cleared to transparent, so a missing sound still yields a
    // valid image.
    juce::Image image (juce::Image::ARGB, std::max (1, (int) areaWidth), std::max (1, (int) areaHeight), true);
    if (sound == nullptr)
        return image;

    const auto& s = sound->mono;
    const auto N = (juce::int64) s.size();
    const int W = image.getWidth();
    const int H = image.getHeight();

    // The peak starts at 0.0001 so silence does not divide by zero. The loudest sample reaches 46%
    // of the height from the midline, filling 92% of the image.
    float peak = 0.0001f;
    for (const float v : s)
        peak = std::max (peak, std::abs (v));
    const float mid = 0.5f * (float) H;
    const float scale = (float) H * 0.46f / peak;

    juce::Graphics g (image);
    for (int x = 0; x < W; ++x)
    {
        // int64 keeps N * x from overflowing for long sounds. Each column covers at least one
        // sample: with N 48000 and W 384, column 0 covers samples 0..124 and takes the colour of
        // the slice holding sample 62.
        const juce::int64 first = N * x / W;
        const juce::int64 last = std::max (N * (x + 1) / W, first + 1);
        // lo and hi start at 0, so every column spans the midline.
        float lo = 0.0f, hi = 0.0f;
        for (juce::int64 i = first; i < std::min (last, N); ++i)
        {
            lo = std::min (lo, s[(size_t) i]);
            hi = std::max (hi, s[(size_t) i]);
        }
        const int k = sliceIndexAt (slices, (int) ((first + last) / 2));
        g.setColour (k >= 0 ? theme::colour::slice (k).withAlpha (0.9f) : theme::colour::textFaint.withAlpha (0.45f));
        // Each bar is at least 1 pixel tall, so quiet columns still show.
        g.fillRect (juce::Rectangle<float> ((float) x, mid - hi * scale, 1.0f, std::max (1.0f, (hi - lo) * scale)));
    }

    g.setColour (juce::Colours::white.withAlpha (0.08f));
    g.drawHorizontalLine ((int) mid, 0.0f, (float) W);
    return image;
}

juce::String waveInfoText (const SampleData& sound, int sliceCount)
{
    // For example, "kick" with 96000 samples at 48000 Hz reads "KICK   2.0 S   4 SLICES". A sample
    // rate of 0 shows 0.0 seconds.
    const double seconds = sound.sampleRate > 0.0 ? sound.audio.getNumSamples() / sound.sampleRate : 0.0;
    return sound.name.toUpperCase() + "   " + juce::String (seconds, 1) + " S   " + juce::String (sliceCount) + " SLICES";
}

juce::PopupMenu waveMenu (int k, int sliceCount)
{
    juce::PopupMenu menu;
    // A click outside every slice (k < 0) offers only "Slice again". Split is disabled at
    // maxSlices, and Remove is disabled while only one slice remains.
    if (k >= 0)
    {
        menu.addItem (waveMenuPlay, "Play slice " + juce::String (k + 1));
        menu.addItem (waveMenuSplit, "Split here", sliceCount < maxSlices);
        menu.addItem (waveMenuRemove, "Remove slice " + juce::String (k + 1), sliceCount >= 2);
        menu.addSeparator();
    }
    menu.addItem (waveMenuSliceAgain, "Slice again (Auto / Grid settings)");
    return menu;
}

//==============================================================================
bool splitSliceInKit (Processor& processor, int position, double sampleRate)
{
    const auto current = processor.kit();
    if (current == nullptr)
        return false;
    // The split is tried on a copy first, so a refused split returns false without reaching
    // tryEditKit. The edit itself repeats the same split on the kit it is handed.
    auto trial = current->slices;
    if (! splitAt (trial, position, sampleRate))
        return false;

    return processor.tryEditKit (sliceEditOn (*current, [position, sampleRate] (Kit& k) { splitAt (k.slices, position, sampleRate); }), true);
}

bool removeSliceFromKit (Processor& processor, int sliceId)
{
    const auto current = processor.kit();
    if (current == nullptr)
        return false;
    auto trial = current->slices;
    if (! removeSlice (trial, sliceId))
        return false;

    // Removing a slice also drops every step in every pattern that names it, through dropMissing.
    return processor.tryEditKit (sliceEditOn (*current,
                                              [sliceId] (Kit& k)
                                              {
                                                  removeSlice (k.slices, sliceId);
                                                  for (auto& pattern : k.patterns)
                                                      dropMissing (pattern, k.slices);
                                              }),
                                 true);
}

//==============================================================================
WaveView::WaveView (Processor& p) : processor (p)
{
    setTooltip ("Click a slice to hear it and paint with it. Drag an edge to move it, double-click to split, "
                "right-click for more. Drop a WAV or AIFF here to load it.");
}

WaveView::~WaveView() = default;

int WaveView::soundLength() const
{
    return waveLength (kit != nullptr ? kit->sample.get() : nullptr);
}

float WaveView::xOf (int sample) const
{
    return waveXOf (sample, waveArea ((float) getWidth(), (float) getHeight()).getWidth(), soundLength());
}

int WaveView::sampleAt (float x) const
{
    return waveSampleAt (x, waveArea ((float) getWidth(), (float) getHeight()).getWidth(), soundLength());
}

EdgeHit WaveView::edgeAt (float x) const
{
    if (kit == nullptr)
        return {};
    return waveEdgeAt (kit->slices, x, waveArea ((float) getWidth(), (float) getHeight()).getWidth(), soundLength());
}

float WaveView::flashLevel (int position) const noexcept
{
    // Out-of-range positions read as no flash, 0.
    return position >= 0 && position < maxSlices ? flash[(size_t) position] : 0.0f;
}

void WaveView::rebuild()
{
    kit = processor.kit();
    // The sound's address, the size and every slice bound form the key. The slice bounds matter
    // because the image colours each column by its slice.
    const auto sound = kit != nullptr ? kit->sample : nullptr;

    juce::String key = sound != nullptr ? juce::String::toHexString ((juce::pointer_sized_int) sound.get()) : juce::String ("none");
    key << ":" << getWidth() << "x" << getHeight();
    if (kit != nullptr)
        for (const auto& s : kit->slices)
            key << ":" << s.start << "-" << s.end;
    cacheKey = key;

    // The address alone could be that of a new sound made where a freed one was; the weak pointer cannot.
    const bool sameSound = ! drawnSound.owner_before (sound) && ! sound.owner_before (drawnSound);
    if (key == drawnKey && sameSound && waveImage.isValid())
        return;

    const auto area = waveArea ((float) getWidth(), (float) getHeight());
    waveImage = drawWaveImage (sound.get(), kit != nullptr ? kit->slices : std::vector<Slice> {}, area.getWidth(), area.getHeight());
    drawnKey = key;
    drawnSound = sound;
}

void WaveView::tick()
{
    // Only the latest triggered slice flashes, even when several triggers arrived since the last
    // tick. Each tick multiplies the flash by 0.86, so after 10 ticks a flash is about 0.22.
    const int c = processor.triggerCounter.load();
    if (c != lastTriggerCount)
    {
        lastTriggerCount = c;
        if (kit != nullptr)
        {
            const int k = indexOfId (kit->slices, processor.lastTriggeredSlice.load());
            if (k >= 0 && k < maxSlices)
                flash[(size_t) k] = 1.0f;
        }
    }
    for (auto& f : flash)
        f *= 0.86f;
    repaint();
}

//==============================================================================
void WaveView::paint (juce::Graphics& g)
{
    // Rebuilt on every paint, so kit and image match the processor's current snapshot.
    rebuild();

    const auto bounds = getLocalBounds().toFloat();
    theme::drawLcd (g, bounds, 6.0f);
    if (kit == nullptr || kit->sample == nullptr)
        return;

    const float w = bounds.getWidth();
    const float h = bounds.getHeight();
    const auto area = waveArea (w, h);
    const float ay = area.getY();
    const float ah = area.getHeight();
    const auto& slices = kit->slices;

    for (size_t i = 0; i < slices.size(); ++i)
    {
        const float xs = xOf (slices[i].start);
        const float xe = xOf (slices[i].end);
        const bool sel = slices[i].id == selectedId;
        const float f = i < flash.size() ? flash[i] : 0.0f;
        // The background alpha is 0.16 when selected and 0.06 otherwise, plus up to 0.25 of flash:
        // a fully flashing selected slice reaches 0.41.
        g.setColour (theme::colour::slice ((int) i).withAlpha ((sel ? 0.16f : 0.06f) + 0.25f * f));
        g.fillRect (juce::Rectangle<float> (xs, ay, std::max (1.0f, xe - xs), ah));
    }

    // drawImageAt takes its opacity from the current colour, which the last slice fill left
    // translucent.
    g.setOpacity (1.0f);
    g.drawImageAt (waveImage, (int) area.getX(), (int) ay);

    g.setFont (theme::lcdFont (11.0f));
    for (size_t i = 0; i < slices.size(); ++i)
    {
        const float xs = xOf (slices[i].start);
        const float xe = xOf (slices[i].end);
        const bool sel = slices[i].id == selectedId;

        g.setColour (juce::Colours::white.withAlpha (sel ? 0.75f : 0.35f));
        g.drawLine (xs, ay - 2.0f, xs, ay + ah, sel ? 1.4f : 1.0f);
        g.setColour (juce::Colours::white.withAlpha (0.18f));
        g.drawLine (xe, ay + 4.0f, xe, ay + ah, 1.0f);

        // The tag follows the slice's width, kept within 14..26: a 10-pixel slice still gets 14
        // and a 100-pixel slice gets 26.
        const float tw = std::clamp (xe - xs - 2.0f, 14.0f, 26.0f);
        const juce::Rectangle<float> tag (xs + 1.0f, 5.0f, tw, 15.0f);
        g.setColour (theme::colour::slice ((int) i).withAlpha (sel ? 1.0f : 0.8f));
        g.fillRoundedRectangle (tag, 3.0f);
        if (sel)
        {
            g.setColour (juce::Colours::white);
            g.drawRoundedRectangle ({ xs, 4.0f, tw + 2.0f, 17.0f }, 3.5f, 1.2f);
        }
        g.setColour (juce::Colour (tagTextColour));
        // The tag shows the list position plus one, not the slice id.
        g.drawText (juce::String ((int) i + 1), tag, juce::Justification::centred, false);
    }

    for (size_t v = 0; v < processor.voiceSlice.size(); ++v)
    {
        // Voices with no slice or a level of 0.01 or less draw nothing. At level 0.5 the band
        // alpha is 0.1875 and the line alpha 0.9.
        const float level = processor.voiceLevel[v].load();
        if (processor.voiceSlice[v].load() < 0 || level <= 0.01f)
            continue;
        const float px = xOf ((int) processor.voicePos[v].load());
        g.setColour (theme::colour::voice.withAlpha (std::min (1.5f * level, 1.0f) * 0.25f));
        g.fillRect (juce::Rectangle<float> (px - 3.0f, ay, 6.0f, ah));
        g.setColour (theme::colour::voiceHot.withAlpha (std::min (level + 0.4f, 1.0f)));
        g.drawLine (px, ay, px, ay + ah, 1.6f);
    }

    g.setFont (theme::lcdFont (11.0f));
    g.setColour (theme::colour::textDim);
    // The info text fills the right 55% of the width, right-aligned, with an ellipsis when it does
    // not fit.
    g.drawText (waveInfoText (*kit->sample, (int) slices.size()),
                juce::Rectangle<float> (0.45f * w, 2.0f, std::max (0.0f, 0.55f * w - 10.0f), 24.0f),
                juce::Justification::centredRight, true);

    if (dropHover)
    {
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.fillRoundedRectangle ({ 3.0f, 3.0f, std::max (0.0f, w - 6.0f), std::max (0.0f, h - 6.0f) }, 6.0f);
        g.setColour (theme::colour::voice);
        g.drawRoundedRectangle ({ 4.0f, 4.0f, std::max (0.0f, w - 8.0f), std::max (0.0f, h - 8.0f) }, 6.0f, 2.0f);
        g.setFont (theme::display (20.0f, true));
        g.drawText ("DROP TO LOAD AND SLICE", bounds, juce::Justification::centred, false);
    }

    // Drawn last, so the sheen lies over the waveform, tags and overlay.
    theme::drawScanlines (g, bounds, 6.0f);
}

void WaveView::resized()
{
    cacheKey = {};
}

//==============================================================================
void WaveView::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (edgeAt (e.position.x).index >= 0 ? juce::MouseCursor::LeftRightResizeCursor
                                                    : juce::MouseCursor::PointingHandCursor);
}

void WaveView::mouseDown (const juce::MouseEvent& e)
{
    // The press refreshes the snapshot and clears the drag state before deciding. A right click
    // comes first, then an edge grab, then Alt to remove (only with two or more slices), and
    // otherwise select and audition.
    kit = processor.kit();
    dragMoved = false;
    dragSlice = -1;
    dragStart = false;
    dragSound = nullptr;
    dragSlices.clear();
    if (kit == nullptr)
        return;

    const int pos = sampleAt (e.position.x);
    const int k = sliceIndexAt (kit->slices, pos);

    if (e.mods.isPopupMenu())
    {
        const int id = k >= 0 ? kit->slices[(size_t) k].id : -1;
        // The menu captures id, position, sound and slices, so applyMenu can check the kit is
        // still the one the menu was opened on.
        presentMenu (menuPresenter, *this, waveMenu (k, (int) kit->slices.size()), menuPosition (e),
                     guardedChoice (*this, [id, pos, sound = kit->sample, slices = kit->slices] (WaveView& view, int result)
                                    { view.applyMenu (result, id, pos, sound, slices); }));
        return;
    }

    if (const auto edge = edgeAt (e.position.x); edge.index >= 0)
    {
        dragSlice = edge.index;
        dragStart = edge.start;
        dragSound = kit->sample;
        dragSlices = kit->slices;
        // One undo push at the press covers every edit the drag then makes.
        processor.pushUndo();
        return;
    }

    if (k < 0)
        return;

    const int id = kit->slices[(size_t) k].id;
    if (e.mods.isAltDown() && kit->slices.size() >= 2)
    {
        if (removeSliceFromKit (processor, id) && onEdited)
            onEdited();
        return;
    }

    selectedId = id;
    // Hands the slice id to the processor as an atomic store, for it to audition.
    processor.auditionRequest.exchange (id);
    if (onSelect)
        onSelect (id);
    repaint();
}

void WaveView::mouseDrag (const juce::MouseEvent& e)
{
    if (dragSlice < 0 || dragSound == nullptr)
        return;

    const auto current = processor.kit();
    // dragSlices holds what this view last wrote. Any other writer makes the comparison fail,
    // which ends the drag.
    if (current == nullptr || current->sample != dragSound || current->slices != dragSlices)
    {
        // Someone else replaced the slices mid-drag; the press's index and length would now edit blindly.
        dragSlice = -1;
        dragStart = false;
        dragMoved = false;
        return;
    }

    const int pos = sampleAt (e.position.x);
    auto copy = current->slices;
    // Each move edits from the current slices. When moveEdge or tryEditKit refuses, dragSlices
    // stays as it was and no move is recorded.
    if (moveEdge (copy, dragSlice, dragStart, pos, dragSound->sampleRate, dragSound->audio.getNumSamples()))
    {
        if (processor.tryEditKit (sliceEditOn (*current, [copy] (Kit& k) { k.slices = copy; }), false))
        {
            dragSlices = std::move (copy);
            dragMoved = true;
        }
    }
}

void WaveView::mouseUp (const juce::MouseEvent&)
{
    // onEdited fires only when an edge drag actually moved something.
    if (dragSlice >= 0 && dragMoved && onEdited)
        onEdited();
    dragSlice = -1;
    dragStart = false;
    dragSound = nullptr;
    dragSlices.clear();
}

void WaveView::mouseDoubleClick (const juce::MouseEvent& e)
{
    kit = processor.kit();
    if (kit == nullptr || kit->sample == nullptr)
        return;
    // A double click on an edge does nothing, so grabbing an edge never splits there.
    if (edgeAt (e.position.x).index >= 0)
        return;

    if (splitSliceInKit (processor, sampleAt (e.position.x), kit->sample->sampleRate) && onEdited)
        onEdited();
}

void WaveView::applyMenu (int result, int sliceId, int position, const std::shared_ptr<const SampleData>& openedSound,
                          const std::vector<Slice>& openedSlices)
{
    const auto current = processor.kit();
    // Without a sound the split falls back to a rate of 48000.
    const double rate = current != nullptr && current->sample != nullptr ? current->sample->sampleRate : 48000.0;
    // Every slicing numbers its slices afresh, so after a re-slice or a state restore the menu's slice id
    // and position may name another slice: they only edit the kit the menu was opened on.
    const bool sameSlices = current != nullptr && current->sample == openedSound && current->slices == openedSlices;

    bool edited = false;
    switch (result)
    {
        case waveMenuPlay:
            // Auditions whichever id the menu captured, without the sameSlices check.
            processor.auditionRequest.exchange (sliceId);
            return;
        case waveMenuSplit:
            edited = sameSlices && splitSliceInKit (processor, position, rate);
            break;
        case waveMenuRemove:
            edited = sameSlices && removeSliceFromKit (processor, sliceId);
            break;
        case waveMenuSliceAgain:
            // Without a sound the processor has nothing to slice, and nothing was edited.
            processor.reslice();
            edited = current != nullptr && current->sample != nullptr;
            break;
        default:
            return;
    }
    if (edited && onEdited)
        onEdited();
}
} // namespace obt
