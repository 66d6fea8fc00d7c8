/*
 * Implements the slice lookups, step cleaning, pattern comparison and text form, and the three
 * slice-list edits. Lookups scan the list in order, so the first match wins when ids or spans
 * repeat. Each edit checks all its conditions before touching the vector, so a false return leaves
 * the list as it was. splitAt and moveEdge use minSliceLength at the sound's rate as the shortest
 * slice they may leave behind.
 */
#include "Pattern.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace obt
{
namespace
{
    // Non-finite levels become full level rather than the minimum; finite ones are held to 0.05 ..
    // 1.
    float clampUnitLevel (float v)
    {
        if (! std::isfinite (v))
            return 1.0f;
        return std::clamp (v, 0.05f, 1.0f);
    }

    // Because end is exclusive, equality means the later slice starts on the very next sample,
    // with no gap between them.
    bool touches (const Slice& earlier, const Slice& later) { return earlier.end == later.start; }
}

//==============================================================================
int sliceIndexAt (const std::vector<Slice>& slices, int position)
{
    for (size_t i = 0; i < slices.size(); ++i)
        if (slices[i].start <= position && position < slices[i].end)
            return (int) i;
    return -1;
}

int nextSliceId (const std::vector<Slice>& slices)
{
    // Starting at 0 means an empty list, or one with only negative ids, yields 1.
    int largest = 0;
    for (const auto& s : slices)
        largest = std::max (largest, s.id);

    // Ids are never renumbered, so a list can in principle reach the top of the range; report that
    // instead of wrapping into a negative (rest-like) id.
    return largest == INT_MAX ? -1 : largest + 1;
}

const Slice* findSlice (const std::vector<Slice>& slices, int id) noexcept
{
    for (const auto& s : slices)
        if (s.id == id)
            return &s;
    return nullptr;
}

int indexOfId (const std::vector<Slice>& slices, int id)
{
    for (size_t i = 0; i < slices.size(); ++i)
        if (slices[i].id == id)
            return (int) i;
    return -1;
}

int minSliceLength (double sampleRate)
{
    // Example: at 44100 Hz, 0.01 x 44100 gives 441 samples; at very low rates the floor of 2
    // applies.
    return std::max (2, (int) std::lround (0.01 * sampleRate));
}

//==============================================================================
Step cleanStep (Step step)
{
    // Any negative id counts as a rest and is stored as -1, so rests compare equal.
    if (step.slice < 0)
        step.slice = -1;
    step.gate = clampUnitLevel (step.gate);
    step.volume = clampUnitLevel (step.volume);
    step.pitch = std::clamp (step.pitch, -12, 12);
    step.repeats = std::clamp (step.repeats, 1, 4);
    return step;
}

bool hasHit (const Pattern& pattern)
{
    return std::any_of (pattern.begin(), pattern.end(), [] (const Step& s) { return s.slice >= 0; });
}

void dropMissing (Pattern& pattern, const std::vector<Slice>& slices)
{
    for (auto& step : pattern)
        if (step.slice >= 0 && findSlice (slices, step.slice) == nullptr)
            step.slice = -1;
}

float distance (const Pattern& a, const Pattern& b)
{
    int differing = 0;
    for (int i = 0; i < stepsPerPattern; ++i)
    {
        const auto& x = a[(size_t) i];
        const auto& y = b[(size_t) i];
        // Two rests are equal whatever their other fields; two hits on the same slice differ only
        // through reverse, pitch or repeats.
        if (x.slice != y.slice)
            ++differing;
        else if (x.slice >= 0 && (x.reverse != y.reverse || x.pitch != y.pitch || x.repeats != y.repeats))
            ++differing;
    }
    // 0.0625 is 1/16, so each differing step adds one sixteenth: 4 differing steps give 0.25.
    return (float) differing * 0.0625f;
}

int stepsToNextHit (const Pattern& pattern, int i) noexcept
{
    // Unsigned arithmetic and a mask keep any i, negative or huge, inside the pattern.
    const auto from = (unsigned) i;
    // k runs 1 .. 15, so every other step is checked once and step i itself never is.
    for (unsigned k = 1; k < (unsigned) stepsPerPattern; ++k)
    {
        // The mask works because stepsPerPattern is 16; i = -1 wraps so that k = 1 reads step 0,
        // and i = 15 also reaches step 0.
        const auto& step = pattern[(from + k) & 15u];
        if (step.slice >= 0 && step.volume > 0.0f)
            return (int) k;
    }
    return stepsPerPattern;
}

//==============================================================================
juce::String toString (const Pattern& pattern)
{
    juce::StringArray records;
    for (const auto& s : pattern)
        records.add (juce::String (s.slice) + "," + juce::String (s.gate, 3) + "," + juce::String (s.volume, 3) + ","
                     + juce::String (s.pitch) + "," + (s.reverse ? "1" : "0") + "," + juce::String (s.repeats));
    return records.joinIntoString (";");
}

Pattern patternFromString (const juce::String& text)
{
    Pattern pattern {};
    const auto records = juce::StringArray::fromTokens (text, ";", "");

    // Records past the sixteenth are ignored, and steps without a record stay default rests.
    for (int i = 0; i < std::min (stepsPerPattern, records.size()); ++i)
    {
        const auto fields = juce::StringArray::fromTokens (records[i], ",", "");
        // A record with fewer than six fields leaves its step a rest; fields past the sixth are
        // ignored.
        if (fields.size() < 6)
            continue;

        Step step;
        step.slice = fields[0].getIntValue();
        step.gate = fields[1].getFloatValue();
        step.volume = fields[2].getFloatValue();
        step.pitch = fields[3].getIntValue();
        step.reverse = fields[4].getIntValue() != 0;
        step.repeats = fields[5].getIntValue();
        // Read values are brought into range here, e.g. pitch 30 becomes 12 and repeats 0 becomes
        // 1.
        pattern[(size_t) i] = cleanStep (step);
    }
    return pattern;
}

//==============================================================================
bool splitAt (std::vector<Slice>& slices, int position, double sampleRate)
{
    const int index = sliceIndexAt (slices, position);
    // Refuses a position outside every slice, and a list already holding maxSlices slices.
    if (index < 0 || (int) slices.size() >= maxSlices)
        return false;

    const int minLen = minSliceLength (sampleRate);
    auto& cur = slices[(size_t) index];
    // Both halves must reach the minimum: at 44100 Hz a slice 0 .. 1000 can only be split at 441
    // .. 559.
    if (position - cur.start < minLen || cur.end - position < minLen)
        return false;

    const int id = nextSliceId (slices);
    if (id < 0)
        return false;

    // Built before cur.end changes so that the new right part takes the old end; it keeps the left
    // part's neighbour order.
    const Slice right { id, position, cur.end };
    cur.end = position;
    slices.insert (slices.begin() + index + 1, right);
    return true;
}

bool removeSlice (std::vector<Slice>& slices, int id)
{
    const int index = indexOfId (slices, id);
    // The last remaining slice is never removed.
    if (index < 0 || slices.size() < 2)
        return false;

    // Only a touching left neighbour absorbs the removed span; after a gap, or for the first
    // slice, the span is left uncovered.
    if (index > 0 && touches (slices[(size_t) index - 1], slices[(size_t) index]))
        slices[(size_t) index - 1].end = slices[(size_t) index].end;

    slices.erase (slices.begin() + index);
    return true;
}

bool moveEdge (std::vector<Slice>& slices, int index, bool startEdge, int position, double sampleRate, int total)
{
    if (index < 0 || index >= (int) slices.size())
        return false;

    const int minLen = minSliceLength (sampleRate);
    auto& cur = slices[(size_t) index];

    // Each edge may travel inside [lo, hi]. For a slice that is already shorter than the minimum, or squeezed
    // by a short neighbour, that range is empty: the edge cannot move without breaking a slice, so refuse.
    if (startEdge)
    {
        Slice* left = index > 0 ? &slices[(size_t) index - 1] : nullptr;
        const bool joined = left != nullptr && touches (*left, cur);
        // Example with minLen 441: left 0 .. 1000 touching cur 1000 .. 3000 gives lo 441 and hi
        // 2559.
        const int lo = std::max (0, left == nullptr ? 0 : (joined ? left->start + minLen : left->end));
        const int hi = cur.end - minLen;
        if (lo > hi)
            return false;

        // The position is held inside [lo, hi], so -50 in the example above becomes 441.
        const int newStart = position < lo ? lo : std::min (position, hi);
        // Landing on the current edge counts as no edit.
        if (newStart == cur.start)
            return false;

        cur.start = newStart;
        if (joined)
            left->end = newStart;
        return true;
    }

    Slice* right = index + 1 < (int) slices.size() ? &slices[(size_t) index + 1] : nullptr;
    const bool joined = right != nullptr && touches (cur, *right);
    // The end may reach total with no right neighbour, the neighbour's start across a gap, or its
    // end less minLen when they touch.
    const int hi = right == nullptr ? total : (joined ? right->end - minLen : right->start);
    const int lo = cur.start + minLen;
    if (lo > hi)
        return false;

    const int newEnd = position < lo ? lo : std::min (position, hi);
    if (newEnd == cur.end)
        return false;

    cur.end = newEnd;
    // The touching neighbour's start follows the edge so that the two stay joined.
    if (joined)
        right->start = newEnd;
    return true;
}

} // namespace obt
