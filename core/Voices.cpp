/*
 * Synthesizes short sung vocal phrases into stereo buffers. A voice index is clamped and mapped to
 * a Phrase of one or more Lines of timed syllables. render builds a Singer for each line, mixes
 * each line into the output after preRollSamples of silence, then removes DC, scales to a fixed
 * peak and fades both ends. A Singer recomputes pitch, amplitude, formants and noise levels every
 * 32 samples, turns the formants into harmonic amplitudes, and sums those harmonics with
 * band-passed noise sample by sample. All lines draw from one juce::Random seeded from the index,
 * so the output is repeatable only if lines are rendered in the same order.
 */
#include "Voices.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

namespace obt::voices
{
//==============================================================================
const std::vector<Info>& list()
{
    // Built once on the first call and returned by reference. Its order defines the voice index,
    // so it must stay in step with the cases of phraseOf. Seven entries give indices 0 to 6.
    static const std::vector<Info> voices {
        { "Soul Ahs", "A soulful ah-oh-yeah line, one voice" },
        { "Hey Hey", "Short shouted hey / ho / yeah calls" },
        { "Ooh Choir", "Four voices singing ooh-ah chords" },
        { "La Melody", "A sung la-la-di-da melody" },
        { "Breathy Oh", "Soft, breathy oh / mm / ah" },
        { "Deep Yeah", "A low voice: yeah, uh, oh, come on" },
        { "Chop Syllables", "Fast ta-ka-di-mi syllables, made for chopping" },
    };
    return voices;
}

namespace
{
    //==========================================================================
    // Vowels: five formants each, in rising order.

    struct Formant
    {
        float freq;      // Hz
        // Level relative to the first formant; every table's first formant is at 0 dB.
        float gainDb;
        float bandwidth; // Hz
    };

    using Vowel = std::array<Formant, 5>;

    /** The register of a singer: it picks the s or the t vowel tables. */
    enum class Type
    {
        Soprano = 0,
        Tenor = 1
    };

    // Each entry is frequency, gain and bandwidth. The s tables keep their fifth formant at 4950
    // Hz, while the t tables place the upper formants lower and closer together.
    constexpr Vowel sA { { { 800, 0, 80 }, { 1150, -6, 90 }, { 2900, -32, 120 }, { 3900, -20, 130 }, { 4950, -50, 140 } } };
    constexpr Vowel sE { { { 400, 0, 60 }, { 1900, -14, 100 }, { 2800, -15, 120 }, { 3600, -34, 150 }, { 4950, -56, 200 } } };
    constexpr Vowel sI { { { 270, 0, 60 }, { 2140, -12, 90 }, { 2950, -26, 100 }, { 3900, -26, 120 }, { 4950, -44, 120 } } };
    constexpr Vowel sO { { { 450, 0, 70 }, { 800, -11, 80 }, { 2830, -22, 100 }, { 3800, -22, 130 }, { 4950, -50, 135 } } };
    constexpr Vowel sU { { { 325, 0, 50 }, { 700, -16, 60 }, { 2700, -35, 170 }, { 3800, -40, 180 }, { 4950, -60, 200 } } };
    constexpr Vowel tA { { { 650, 0, 80 }, { 1080, -6, 90 }, { 2650, -7, 120 }, { 2900, -8, 130 }, { 3250, -22, 140 } } };
    constexpr Vowel tE { { { 420, 0, 70 }, { 1700, -12, 80 }, { 2600, -12, 100 }, { 3200, -14, 120 }, { 3580, -20, 120 } } };
    constexpr Vowel tI { { { 290, 0, 40 }, { 1870, -15, 90 }, { 2800, -18, 100 }, { 3250, -20, 120 }, { 3540, -30, 120 } } };
    constexpr Vowel tO { { { 400, 0, 40 }, { 800, -10, 80 }, { 2600, -12, 100 }, { 2800, -12, 120 }, { 3000, -26, 120 } } };
    constexpr Vowel tU { { { 350, 0, 40 }, { 600, -20, 60 }, { 2700, -17, 100 }, { 2900, -14, 120 }, { 3300, -26, 120 } } };
    // mM and lL have no register variant: vowel returns them for both types. updateControls also
    // blends mM in for m/n onsets and codas, and lL for l onsets.
    constexpr Vowel mM { { { 250, 0, 60 }, { 1100, -26, 120 }, { 2300, -32, 200 }, { 3300, -42, 250 }, { 4500, -60, 300 } } };
    constexpr Vowel lL { { { 360, 0, 70 }, { 1300, -12, 120 }, { 2700, -22, 150 }, { 3500, -30, 200 }, { 4700, -50, 250 } } };

    // Linear interpolation. The callers pass a constant 0.5 or a value from smooth, which is
    // clamped to 0..1, so no blend extrapolates.
    float mixValue (float a, float b, float t) { return a + (b - a) * t; }

    /** Every value moved from a towards b by t. All the vowel morphing (glides, onsets, codas) goes through here. */
    Vowel mixVowel (const Vowel& a, const Vowel& b, float t)
    {
        // Left uninitialised because the loop assigns all five entries.
        Vowel m;
        for (size_t i = 0; i < m.size(); ++i)
            m[i] = { mixValue (a[i].freq, b[i].freq, t),
                     mixValue (a[i].gainDb, b[i].gainDb, t),
                     mixValue (a[i].bandwidth, b[i].bandwidth, t) };
        return m;
    }

    /** The table of a vowel character; unknown characters sing an a. 'U' is the neutral "uh" halfway to o. */
    const Vowel& vowel (Type type, char c)
    {
        const bool soprano = type == Type::Soprano;
        switch (c)
        {
            case 'e': return soprano ? sE : tE;
            case 'i': return soprano ? sI : tI;
            case 'o': return soprano ? sO : tO;
            case 'u': return soprano ? sU : tU;
            case 'l': return lL;
            case 'm': return mM;
            case 'U':
                if (soprano)
                {
                    // Computed once on first use and kept in a static. The function returns a
                    // reference, so the neutral vowel must outlive the call, which a local
                    // temporary would not.
                    static const Vowel sUh = mixVowel (sA, sO, 0.5f);
                    return sUh;
                }
                else
                {
                    static const Vowel tUh = mixVowel (tA, tO, 0.5f);
                    return tUh;
                }
            // Covers 'a' and any unknown character.
            default: return soprano ? sA : tA;
        }
    }

    //==========================================================================
    // Onset consonants: a band of noise, after a closure for the stops.

    struct Consonant
    {
        std::string_view name;
        double burst;   // seconds of noise; 0 for consonants that only shape the vowel's start
        double centre;  // Hz of the noise band ("h" follows the second formant instead)
        double q;
        float level;
        double closure; // seconds of silence (or a murmur, when voiced) before the burst
        bool voiced;
    };

    // Looked up by exact name. y, w, l, m, n and the empty string are absent, so consonantOf gives
    // them a zero-burst entry, and they act only through the formant blends in updateControls.
    constexpr Consonant consonants[] {
        { "h", 0.07, 0, 0.8, 0.22f, 0, false },
        { "s", 0.11, 6500, 1.2, 0.3f, 0, false },
        { "sh", 0.12, 2800, 1.5, 0.32f, 0, false },
        { "t", 0.018, 4200, 0.9, 0.55f, 0.03, false },
        { "k", 0.022, 1900, 1.2, 0.5f, 0.03, false },
        { "p", 0.014, 900, 0.7, 0.4f, 0.025, false },
        { "d", 0.008, 3400, 1.0, 0.3f, 0.02, true },
        { "g", 0.01, 1800, 1.2, 0.3f, 0.02, true },
        { "b", 0.006, 800, 0.7, 0.25f, 0.018, true },
    };

    Consonant consonantOf (std::string_view name)
    {
        for (const auto& c : consonants)
            if (c.name == name)
                return c;
        // The fallback has no burst, no closure and zero level. Its q of 1 is never used, because
        // a zero burst never sets burstBand.
        return { name, 0, 0, 1, 0, 0, false };
    }

    //==========================================================================
    // Phrases.

    struct Syl
    {
        double start;      // seconds after the line's start
        double length;     // seconds the vowel is held before its release
        float note;        // MIDI note, 69 = 440 Hz
        // Looked up in consonants. The empty string means the syllable opens straight on the
        // vowel.
        const char* consonant;
        char startVowel;
        char endVowel;     // the vowel glided to; equal to startVowel when it does not glide
        char coda;         // 'n' or 0
        // syl always sets 1; updateControls scales the burst, the voiced murmur and the vowel by
        // it.
        float amp;
    };

    struct Line
    {
        Type type = Type::Soprano;
        // Added to the note as cents * 0.01 semitones.
        float cents = 0.0f;
        float pan = 0.0f;      // -1 left .. +1 right
        float vibDepth = 0.0f; // semitones
        float vibRate = 0.0f;  // Hz
        // Scales the breath noise, which also follows the syllable amplitude.
        float breath = 0.0f;
        float tilt = 0.0f;     // exponent of the harmonic roll-off
        // Multiplies everything the line renders, including harmonics, breath and burst.
        float gain = 1.0f;
        double offset = 0.0;   // seconds the whole line starts late
        std::vector<Syl> syls {};
    };

    struct Phrase
    {
        std::vector<Line> lines;
        // Length of the phrase in seconds; render adds a 0.35 s tail after it.
        double seconds = 0.0;
    };

    /** A syllable at full amplitude; `vowels` is one vowel, or two for a glide from the first to the second. */
    Syl syl (double start, double length, float note, const char* consonant, const char* vowels, char coda = 0)
    {
        // For example, "ea" gives startVowel 'e' and endVowel 'a', while "a" gives 'a' for both,
        // which means no glide.
        return { start, length, note, consonant, vowels[0], vowels[1] != 0 ? vowels[1] : vowels[0], coda, 1.0f };
    }

    // The outer braces build the Phrase from its lines and its seconds. Each Line uses designated
    // initializers, which must follow the member order.
    Phrase soulAhs()
    {
        return { { { .type = Type::Soprano, .vibDepth = 0.35f, .vibRate = 5.4f,
                     .breath = 0.12f, .tilt = 0.8f, .gain = 1.0f,
                     .syls = { syl (0.0, 0.6, 72, "", "a"),
                               syl (0.6, 0.3, 75, "", "a"),
                               syl (0.9, 0.6, 77, "h", "o"),
                               syl (1.5, 0.3, 75, "y", "ea"),
                               syl (1.8, 0.9, 72, "", "ao"),
                               syl (2.7, 0.3, 70, "", "o"),
                               syl (3.0, 0.3, 72, "w", "o"),
                               syl (3.3, 0.3, 75, "", "a"),
                               syl (3.6, 1.05, 67, "", "a") } } },
                 5.04 };
    }

    Phrase heyHey()
    {
        return { { { .type = Type::Tenor, .vibDepth = 0.12f, .vibRate = 5.8f,
                     .breath = 0.08f, .tilt = 0.6f, .gain = 1.0f,
                     .syls = { syl (0.0, 0.27, 62, "h", "ei"),
                               syl (0.6, 0.27, 62, "h", "ei"),
                               syl (1.2, 0.3, 60, "h", "ou"),
                               syl (1.8, 0.18, 65, "h", "ei"),
                               syl (2.1, 0.48, 67, "y", "ea"),
                               syl (3.0, 0.27, 62, "h", "ei"),
                               syl (3.6, 0.27, 62, "h", "ei"),
                               syl (4.2, 0.36, 58, "h", "ou") } } },
                 4.92 };
    }

    // Four lines sing the same rhythm, each with its own notes, so together they sound chords.
    // Pan, detune and vibrato rate differ per singer.
    Phrase oohChoir()
    {
        struct ChoirLine
        {
            Type type;
            float pan, cents, vibRate, gain;
            std::array<float, 4> notes;
        };
        // Columns are type, pan, cents, vibRate, gain, then the four notes in order.
        const ChoirLine singers[] {
            { Type::Soprano, -0.45f, 4.0f, 5.1f, 0.8f, { 70, 68, 70, 67 } },
            { Type::Soprano, 0.45f, -5.0f, 5.6f, 0.75f, { 67, 63, 65, 63 } },
            { Type::Tenor, -0.15f, 3.0f, 4.9f, 0.7f, { 63, 60, 62, 60 } },
            { Type::Tenor, 0.25f, -2.0f, 5.3f, 0.65f, { 60, 56, 58, 55 } },
        };

        Phrase phrase { {}, 5.34 };
        for (size_t i = 0; i < std::size (singers); ++i)
        {
            const auto& s = singers[i];
            // The offsets are computed rather than written out: 3 x 0.006 lands just above 0.018 and so on
            // sample 864, where a literal 0.018 would truncate to 863 and break the even spacing.
            const double offset = (double) i * 0.006;
            phrase.lines.push_back ({ .type = s.type, .cents = s.cents, .pan = s.pan,
                                      .vibDepth = 0.22f, .vibRate = s.vibRate,
                                      .breath = 0.18f, .tilt = 0.8f, .gain = s.gain, .offset = offset,
                                      .syls = { syl (0.0, (double) 1.14f, s.notes[0], "w", "u"),
                                                syl (1.2, (double) 1.14f, s.notes[1], "", "uo"),
                                                syl (2.4, (double) 1.14f, s.notes[2], "", "oa"),
                                                syl (3.6, (double) 1.56f, s.notes[3], "", "a") } });
        }
        return phrase;
    }

    Phrase laMelody()
    {
        return { { { .type = Type::Soprano, .vibDepth = 0.3f, .vibRate = 5.5f,
                     .breath = 0.1f, .tilt = 0.8f, .gain = 1.0f,
                     .syls = { syl (0.0, 0.27, 70, "l", "a"),
                               syl (0.3, 0.27, 72, "l", "a"),
                               syl (0.6, 0.27, 74, "d", "i"),
                               syl (0.9, 0.54, 75, "d", "a"),
                               syl (1.5, 0.27, 74, "l", "a"),
                               syl (1.8, 0.27, 72, "d", "a"),
                               syl (2.1, 0.27, 70, "d", "i"),
                               syl (2.4, 0.84, 67, "d", "ao"),
                               syl (3.3, 0.27, 70, "n", "a"),
                               syl (3.6, 0.27, 72, "n", "a"),
                               syl (3.9, 0.84, 74, "n", "i") } } },
                 5.04 };
    }

    Phrase breathyOh()
    {
        return { { { .type = Type::Soprano, .vibDepth = 0.22f, .vibRate = 4.8f,
                     .breath = 0.45f, .tilt = 1.05f, .gain = 0.85f,
                     .syls = { syl (0.0, 0.84, 67, "h", "o"),
                               syl (0.9, 0.54, 65, "", "m"),
                               syl (1.5, 0.84, 63, "h", "a"),
                               syl (2.4, 0.24, 62, "", "o"),
                               syl (2.7, 0.96, 60, "", "ou") } } },
                 4.08 };
    }

    Phrase deepYeah()
    {
        return { { { .type = Type::Tenor, .vibDepth = 0.3f, .vibRate = 5.2f,
                     .breath = 0.1f, .tilt = 0.75f, .gain = 1.0f,
                     .syls = { syl (0.0, 0.48, 50, "y", "ea"),
                               syl (0.6, 0.21, 48, "", "U"),
                               syl (0.9, 0.21, 48, "", "U"),
                               syl (1.2, 0.72, 55, "", "o"),
                               syl (2.1, 0.42, 53, "y", "ea"),
                               syl (2.7, 0.21, 50, "y", "a"),
                               syl (3.0, 0.24, 50, "k", "U"),
                               syl (3.3, 0.72, 53, "m", "o", 'n') } } },
                 4.44 };
    }

    Phrase chopSyllables()
    {
        Line line { .type = Type::Soprano, .vibDepth = 0.1f, .vibRate = 5.6f,
                    .breath = 0.1f, .tilt = 0.75f, .gain = 1.0f };

        const float chopNotes[] { 72, 72, 75, 77, 72, 70, 72, 75 };
        const char* const chopConsonants[] { "t", "k", "d", "m", "t", "k", "t", "k" };
        const char* const chopVowels[] { "a", "a", "i", "i", "a", "i", "a", "a" };
        // Eight syllables every 0.15 s (0.25 * 0.6), each held 0.108 s. For example, j = 3 starts
        // at 0.45 s and the last starts at 1.05 s.
        for (int j = 0; j < 8; ++j)
            line.syls.push_back (syl ((double) j * 0.25 * 0.6, 0.108, chopNotes[j], chopConsonants[j], chopVowels[j]));

        // Appended after the loop's syllables, starting at 1.5 s, so the line stays sorted by
        // start as currentSyllable requires.
        line.syls.insert (line.syls.end(), { syl (1.5, 0.24, 79, "sh", "a"),
                                             syl (1.8, 0.18, 77, "h", "a"),
                                             syl (2.1, 0.12, 75, "t", "i"),
                                             syl (2.25, 0.12, 72, "k", "a"),
                                             syl (2.4, 0.6, 70, "", "ao"),
                                             syl (3.0, 0.12, 72, "d", "a"),
                                             syl (3.15, 0.12, 74, "d", "i"),
                                             syl (3.3, 0.12, 75, "d", "a"),
                                             syl (3.45, 0.12, 77, "b", "a"),
                                             syl (3.6, 0.12, 79, "b", "i"),
                                             syl (3.9, 0.6, 77, "h", "ei") });

        return { { std::move (line) }, 4.74 };
    }

    int clampIndex (int index)
    {
        // For example, -3 gives 0 and 20 gives 6.
        return std::clamp (index, 0, (int) list().size() - 1);
    }

    /** The phrase of a voice; the index must already be clamped. */
    Phrase phraseOf (int index)
    {
        // Indices 6 and above all fall through to the last voice.
        switch (index)
        {
            case 0: return soulAhs();
            case 1: return heyHey();
            case 2: return oohChoir();
            case 3: return laMelody();
            case 4: return breathyOh();
            case 5: return deepYeah();
            default: return chopSyllables();
        }
    }

    // Truncates toward zero; the comment in oohChoir depends on this truncation. render and
    // detail::lineStarts both use this function, so they agree.
    int lineStartOf (const Line& line) { return (int) (line.offset * sampleRate); }

    //==========================================================================
    // The synthesizer.

    constexpr int blockSize = 32;
    // Upper bound of the partials array; kMax can exceed it for low voices.
    constexpr int maxHarmonic = 128;
    // A multiple of blockSize, so every 16th block starts on it and picks a new drift target.
    constexpr int driftInterval = 512;
    // Length of each linear fade in fadeEnds; the buffer must be at least this long.
    constexpr int fadeSamples = 480;
    // The peak level after normalisation, about -3 dBFS.
    constexpr float normalisedPeak = 0.708f;
    constexpr double pi = juce::MathConstants<double>::pi;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    // Smoothstep on a clamped input. For example, 0 gives 0, 0.5 gives 0.5, 1 gives 1, and
    // anything beyond 1 stays 1.
    float smooth (float u)
    {
        u = std::clamp (u, 0.0f, 1.0f);
        return u * u * (3.0f - 2.0f * u);
    }

    /** Topology-preserving state-variable band-pass in double, for the noise paths. */
    struct BandPass
    {
        double z1 = 0.0, z2 = 0.0;
        double a1 = 0.0, a2 = 0.0, a3 = 0.0;

        // g warps the centre frequency, and k is the damping, 1/Q. burstBand passes 1/cons.q,
        // breathHigh 1/3 and breathLow 0.4 (Q 2.5).
        void set (double centre, double k)
        {
            const double g = std::tan (pi * std::clamp (centre, 20.0, 21600.0) / sampleRate);
            a1 = 1.0 / (1.0 + g * (g + k));
            a2 = g * a1;
            a3 = g * a2;
        }

        double process (double x)
        {
            const double d = x - z2;
            const double band = a1 * z1 + a2 * d;
            const double low = z2 + a2 * z1 + a3 * d;
            // Trapezoidal integrator updates. z1 and z2 carry the state between samples, so one
            // BandPass must handle one continuous stream.
            z1 = 2.0 * band - z1;
            z2 = 2.0 * low - z2;
            return band;
        }
    };

    /** Sings one line of a phrase. Its control values change every 32 samples; the noise generator is shared
        with the other lines, so lines must be sung in order. */
    class Singer
    {
    public:
        // Holds references, so the Line and the Random must outlive the Singer; render keeps the
        // Singer inside a single statement.
        Singer (const Line& lineToSing, juce::Random& randomToUse)
            : line (lineToSing), random (randomToUse), lineStart (lineStartOf (lineToSing))
        {
            // Constant-power pan. Pan -1 gives theta 0 (left 1, right 0), and pan 0 gives pi/4
            // (both about 0.707).
            const float theta = (line.pan + 1.0f) * 0.25f * juce::MathConstants<float>::pi;
            leftGain = std::cos (theta);
            rightGain = std::sin (theta);
        }

        /** Adds the line into `numSamples` samples of each channel. */
        void render (float* left, float* right, int numSamples)
        {
            // Blocks start at multiples of 32 from the buffer's start; the last block is cut at
            // numSamples.
            for (int blockStart = 0; blockStart < numSamples; blockStart += blockSize)
            {
                // Saved before updateControls so renderBlock can ramp from the old amplitudes to
                // the new ones.
                previousPartials = partials;
                updateControls (blockStart);
                renderBlock (left, right, blockStart, std::min (numSamples, blockStart + blockSize));
            }
        }

    private:
        const Line& line;
        juce::Random& random;
        const int lineStart;
        float leftGain = 0.0f, rightGain = 0.0f;

        double phase = 0.0;
        float level = 0.0f;
        // Natural log of f0 in Hz, which is positive for any audible pitch, so a negative value
        // can mark it as unset.
        double logPitch = -1.0; // negative until the first syllable sets it
        double f0 = 220.0;
        float drift = 0.0f, driftTarget = 0.0f;
        // Only indices 1..partialCount are read; entries above kMax are zeroed each update.
        std::array<float, maxHarmonic + 1> partials {}, previousPartials {}; // by harmonic number; [0] unused
        int partialCount = 0;
        BandPass breathLow, breathHigh, burstBand; // on the second formant, the third formant, the consonant

        float ampTarget = 0.0f, breathLevel = 0.0f, burstLevel = 0.0f;

        // Returns the last syllable whose start has passed, which assumes syls are sorted by
        // start. Returns -1 before the first syllable, including while t is negative during the
        // line's offset. After the last syllable, it keeps returning that syllable, whose
        // amplitude has released to 0.
        int currentSyllable (double t) const
        {
            int current = -1;
            for (size_t i = 0; i < line.syls.size(); ++i)
                if (line.syls[i].start <= t)
                    current = (int) i;
            return current;
        }

        void updateControls (int blockStart)
        {
            // Seconds since this line's own start, which is negative during its offset.
            const double t = (double) (blockStart - lineStart) / sampleRate;
            const int index = currentSyllable (t);

            if (index < 0)
            {
                // Zeroing the targets alone does not silence the output at once: level still
                // decays toward 0 in renderBlock.
                partials.fill (0.0f);
                ampTarget = breathLevel = burstLevel = 0.0f;
                return;
            }

            const Syl& syl = line.syls[(size_t) index];
            const Syl* next = (size_t) index + 1 < line.syls.size() ? &line.syls[(size_t) index + 1] : nullptr;
            const std::string_view consonant = syl.consonant;
            const Consonant cons = consonantOf (consonant);
            const bool isH = consonant == "h";

            const double u = t - syl.start;
            // For example, "t" gives 0.018 + 0.03 = 0.048 s and "h" gives 0.7 * 0.07 = 0.049 s, so
            // a vowel after h starts before its noise ends. Consonants with no burst and no
            // closure start the vowel at 0.
            const double vowelOnset = (isH ? 0.7 : 1.0) * cons.burst + cons.closure;
            // The gap before the next syllable, capped at 0.07 s; the last syllable gets 0.09 s.
            // For example, a 0.27 s note followed by one 0.6 s after its start gets min(0.33,
            // 0.07) = 0.07.
            const double release = next != nullptr ? std::min (next->start - (syl.start + syl.length), 0.07) : 0.09;

            // Pitch: a scoop up into the note, vibrato that grows in after the attack, and a slow wander.
            const double scoopScale = index == 0 || ! consonant.empty() ? 1.0 : 0.3;
            // Starts 0.6 semitone low (times scoopScale) and rises linearly to 0 over 70 ms. For
            // example, u = 0.035 with scale 1 gives -0.3.
            const double scoop = u < 0.07 ? (1.0 - u / 0.07) * -0.6 * scoopScale : 0.0;
            // Zero until 0.22 s into the syllable, reaching full depth at 0.57 s.
            const float vibrato = smooth ((float) ((u - 0.22) / 0.35)) * line.vibDepth;

            // blockStart counts from the buffer's start, not the line's, and drift moves 3% of the
            // way to its target each block.
            if (blockStart % driftInterval == 0)
                driftTarget = random.nextFloat() * 2.0f - 1.0f;
            drift += (driftTarget - drift) * 0.03f;

            // Pitch in MIDI semitones. The vibrato phase is offset by pan, so singers at different
            // pans do not vibrate in step. Drift adds at most ±0.03 semitone.
            const double pitch = std::sin (twoPi * line.vibRate * t + 2.0 * line.pan) * vibrato
                               + (scoop + (line.cents * 0.01 + syl.note)) + drift * 0.03;

            // Glide in log frequency, but jump while (nearly) silent so that a new phrase starts on pitch.
            const double target = std::log (std::pow (2.0, (pitch - 69.0) / 12.0) * 440.0);
            // Either the first syllable or an almost silent voice.
            if (logPitch < 0.0 || level < 0.02f)
                logPitch = target;
            else
                logPitch += (target - logPitch) * 0.018867359471536838;
            f0 = std::exp (logPitch);

            float amp = 0.0f;
            // Silent until vowelOnset (the consonant part), held until length, then ramped
            // linearly to 0 over release. For example, with release 0.07 and u = length + 0.035,
            // amp is half of syl.amp. The 0.005 floor keeps the divisor above zero.
            if (vowelOnset <= u && u < syl.length)
                amp = syl.amp;
            else if (syl.length <= u && u < syl.length + release)
                amp = (float) (1.0 - (u - syl.length) / std::max (release, 0.005)) * syl.amp;
            // A voiced stop murmurs at 0.12 of the syllable amplitude during its closure instead
            // of being silent.
            if (cons.voiced && u < cons.closure)
                amp = syl.amp * 0.12f;

            // Formants: the vowel, its glide, then the consonant's colour over the start and the coda's hum.
            Vowel formants = vowel (line.type, syl.startVowel);
            // Progress through the held vowel, from 0 at vowelOnset to 1 at length; the divisor is
            // at least 0.05 s.
            const float x = (float) std::clamp ((u - vowelOnset) / std::max (syl.length - vowelOnset, 0.05), 0.0, 1.0);

            // A glide starts 30% into the vowel and completes at 85%.
            if (syl.endVowel != syl.startVowel)
                formants = mixVowel (formants, vowel (line.type, syl.endVowel), smooth ((x - 0.3f) / 0.55f));

            // Semivowels start from i (y), u (w) or the l table, and move into the vowel over the
            // 85 ms after its onset.
            if (consonant == "y" || consonant == "w" || consonant == "l")
            {
                const Vowel& from = consonant == "y" ? vowel (line.type, 'i')
                                  : consonant == "w" ? vowel (line.type, 'u')
                                                     : lL;
                formants = mixVowel (from, formants, smooth ((float) ((u - vowelOnset) / 0.085)));
            }

            // A nasal onset hums on the mM formants at 0.55 amplitude for 60 ms, then crosses into
            // the vowel over the next 50 ms.
            if (consonant == "m" || consonant == "n")
            {
                formants = mixVowel (mM, formants, smooth ((float) ((u - 0.06) / 0.05)));
                if (u < 0.06)
                    amp *= 0.55f;
            }

            // A sung "m" hum is quieter than an open vowel.
            if (syl.startVowel == 'm')
                amp *= 0.6f;

            // Between 72% and 90% of the vowel, the formants close onto mM and the amplitude drops
            // by up to 40%.
            if (syl.coda != 0)
            {
                const float c = smooth ((x - 0.72f) / 0.18f);
                formants = mixVowel (formants, mM, c);
                amp *= 1.0f - 0.4f * c;
            }

            ampTarget = amp;

            // The noise burst runs from the end of the closure for burst seconds. For example, "t"
            // sounds from 0.03 s to 0.048 s.
            if (cons.burst > 0.0 && cons.closure <= u && u < cons.closure + cons.burst)
            {
                const float p = (float) ((u - cons.closure) / cons.burst);
                // h rises and falls in a sine hump; stops start at full level and decay as the
                // square of the remaining fraction.
                const float envelope = isH ? std::sin (p * juce::MathConstants<float>::pi) : (1.0f - p) * (1.0f - p);
                burstLevel = cons.level * syl.amp * envelope;
                // h is filtered on the current second formant, so its noise takes the colour of
                // the vowel that follows.
                burstBand.set (isH ? (double) formants[1].freq : cons.centre, 1.0 / cons.q);
            }
            else
            {
                // burstBand keeps its last settings and state, and is still fed noise every
                // sample.
                burstLevel = 0.0f;
            }

            updatePartials (formants);

            // Breath follows the target amplitude, not the smoothed level, and is filtered on the
            // second and third formants.
            breathLevel = line.breath * amp * 0.35f;
            breathLow.set (formants[1].freq, 0.4);
            breathHigh.set (formants[2].freq, 1.0 / 3.0);
        }

        /** Harmonic amplitudes of a source at f0 through five resonances, with a spectral roll-off. */
        void updatePartials (const Vowel& formants)
        {
            // Harmonics are kept up to 10.5 kHz. For example, f0 220 gives kMax 47. Below about 82
            // Hz, kMax exceeds 128 and partialCount caps it.
            const int kMax = (int) (10500.0 / f0);
            std::array<double, 5> halfWidth, gain;
            for (size_t i = 0; i < formants.size(); ++i)
            {
                // Full width is never narrower than 0.6 * f0, so a resonance always spans more
                // than half the gap between harmonics.
                halfWidth[i] = std::max (0.6 * f0, (double) formants[i].bandwidth) * 0.5;
                gain[i] = std::pow (10.0, formants[i].gainDb / 20.0);
            }

            for (int k = 1; k <= maxHarmonic; ++k)
            {
                if (k > kMax)
                {
                    partials[(size_t) k] = 0.0f;
                    continue;
                }

                const auto resonance = [&] (size_t i)
                {
                    // A harmonic on the formant gets the full gain; one half-width away (d = 1)
                    // gets half of it.
                    const double d = ((double) k * f0 - formants[i].freq) / halfWidth[i];
                    return gain[i] / (d * d + 1.0);
                };
                // The floor is added once per harmonic, so harmonics far from every formant still
                // keep a little energy.
                double sum = resonance (0) + 0.002;
                for (size_t i = 1; i < formants.size(); ++i)
                    sum += resonance (i);

                // Roll-off k^-tilt. For example, tilt 0.8 at k = 10 scales by about 0.158.
                partials[(size_t) k] = (float) (std::pow ((double) k, (double) -line.tilt) * sum);
            }
            partialCount = std::min (kMax, maxHarmonic);
        }

        void renderBlock (float* left, float* right, int blockStart, int blockEnd)
        {
            // f0 only changes in updateControls, so one step serves the whole block.
            const double phaseStep = twoPi * f0 / sampleRate;

            for (int n = blockStart; n < blockEnd; ++n)
            {
                phase += phaseStep;
                if (phase > twoPi)
                    phase -= twoPi;

                // Level eases 0.4% of the way to ampTarget per sample, so steps in amplitude
                // become smooth ramps.
                level += (ampTarget - level) * 0.004f;

                double harmonics = 0.0;
                if (partialCount > 0)
                {
                    // Amplitudes ramp from the previous block's values so that block-rate changes do not click.
                    const float w = (float) (n - blockStart) * 0.03125f;
                    // Uses sin((h+1)φ) = 2cosφ·sin(hφ) − sin((h−1)φ), so each sample needs one
                    // sine and one cosine, not one per harmonic. sinBelow starts as sin 0.
                    const double twoCos = 2.0 * std::cos (phase);
                    double sinBelow = 0.0, sinH = std::sin (phase);
                    for (int h = 1; h <= partialCount; ++h)
                    {
                        const auto hh = (size_t) h;
                        harmonics += (previousPartials[hh] + (partials[hh] - previousPartials[hh]) * w) * sinH;
                        const double sinAbove = twoCos * sinH - sinBelow;
                        sinBelow = sinH;
                        sinH = sinAbove;
                    }
                }

                // Each sample draws one value from the shared generator, which feeds all three
                // filters.
                const double noise = random.nextFloat() * 2.0f - 1.0f;
                const double low = breathLow.process (noise);
                const double high = breathHigh.process (noise);
                const double burst = burstBand.process (noise);

                // Pulses the noise once per period, between 0.55 and 1, because phase/2 stays
                // within 0..π.
                const double breathPulse = 0.55 + 0.45 * std::abs (std::sin (phase / 2.0));
                const auto sample = (float) ((harmonics * level * 0.5
                                              + (0.6 * low + high) * breathLevel * breathPulse
                                              + burst * burstLevel)
                                             * line.gain);
                // Adds into the buffers rather than overwriting them, so the caller must clear
                // them first.
                left[n] += sample * leftGain;
                right[n] += sample * rightGain;
            }
        }
    };

    //==========================================================================
    // Finishing.

    void blockDc (float* data, int numSamples)
    {
        // A one-pole DC blocker whose state starts at zero on each call, once per channel.
        float x1 = 0.0f, y1 = 0.0f;
        for (int n = 0; n < numSamples; ++n)
        {
            const float x = data[n];
            const float y = 0.9995f * y1 + x - x1;
            data[n] = y;
            x1 = x;
            y1 = y;
        }
    }

    // Linear ramps over fadeSamples at both ends. The first sample gets gain 0 and the last gets
    // 1/480.
    void fadeEnds (float* data, int numSamples)
    {
        const float step = 1.0f / (float) fadeSamples;

        float gain = 0.0f;
        for (int n = 0; n < fadeSamples; ++n, gain += step)
            data[n] *= gain;

        gain = 1.0f;
        for (int n = numSamples - fadeSamples; n < numSamples; ++n, gain -= step)
            data[n] *= gain;
    }
} // namespace

//==============================================================================
juce::AudioBuffer<float> render (int index)
{
    // Out-of-range indices play the nearest voice.
    index = clampIndex (index);
    const Phrase phrase = phraseOf (index);
    // The phrase plus a 0.35 s tail for the last release and filter ring. For example, soulAhs
    // gives 5.39 s times sampleRate.
    const int phraseSamples = (int) ((phrase.seconds + 0.35) * sampleRate);
    const int totalSamples = phraseSamples + preRollSamples;

    juce::AudioBuffer<float> out (2, totalSamples);
    out.clear();
    juce::AudioBuffer<float> scratch (2, phraseSamples);
    // The seed depends only on the index, so a voice renders the same every time and differently
    // from the other voices.
    juce::Random random ((juce::int64) index * 7919 + 20261121);

    // Lines are rendered in phrase order because they share random. The single scratch buffer is
    // cleared before each line because Singer adds into it.
    for (const auto& line : phrase.lines)
    {
        scratch.clear();
        Singer (line, random).render (scratch.getWritePointer (0), scratch.getWritePointer (1), phraseSamples);
        for (int ch = 0; ch < 2; ++ch)
            out.addFrom (ch, preRollSamples, scratch, ch, 0, phraseSamples);
    }

    // DC is removed before the peak is measured, so the normalisation sees the final waveform.
    for (int ch = 0; ch < 2; ++ch)
        blockDc (out.getWritePointer (ch), totalSamples);

    // One gain for both channels, taken from the louder one, keeps the stereo balance. An
    // all-silent buffer is left unscaled.
    const float peak = std::max (out.getMagnitude (0, 0, totalSamples), out.getMagnitude (1, 0, totalSamples));
    if (peak > 0.0f)
        out.applyGain (normalisedPeak / peak);

    // Fading after normalisation can only lower samples, so the peak stays at or below
    // normalisedPeak.
    for (int ch = 0; ch < 2; ++ch)
        fadeEnds (out.getWritePointer (ch), totalSamples);

    return out;
}

namespace detail
{
    // Each line's start sample within the phrase, computed as Singer computes it. render places
    // these after preRollSamples, so add that for positions in its output.
    std::vector<int> lineStarts (int index)
    {
        std::vector<int> starts;
        for (const auto& line : phraseOf (clampIndex (index)).lines)
            starts.push_back (lineStartOf (line));
        return starts;
    }
} // namespace detail

} // namespace obt::voices
