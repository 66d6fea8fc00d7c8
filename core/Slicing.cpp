#include "Slicing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

#include <immintrin.h>

namespace obt
{
namespace
{
    constexpr int fftSize = 1024;
    constexpr int fftHalf = fftSize / 2;
    constexpr double twoPi = 6.283185307179586476925286766559;

    /** Frames of the analysis' grid that a duration in seconds covers, rounded to the nearest frame. */
    long framesOf (double seconds, const Analysis& a)
    {
        return std::lround (seconds * a.sampleRate / a.hop);
    }

    /** The level a frame must exceed to count as sounding: 45 dB under the peak, but never below -70 dB. */
    float gateOf (const Analysis& a)
    {
        return std::max (a.peakDb - 45.0f, -70.0f);
    }

    bool isSilent (const Analysis& a)
    {
        return a.peakDb < -70.0f;
    }

    /** True when the analysis describes this mono signal well enough to read it without leaving either. */
    bool fits (const std::vector<float>& mono, const Analysis& a)
    {
        const auto frames = (size_t) std::max (0, a.frames);
        return a.frames > 0 && a.hop > 0 && a.sampleRate > 0.0 && a.levelDb.size() == frames
               && a.onset.size() == frames && (int64_t) (a.frames - 1) * a.hop < (int64_t) mono.size();
    }

    /** What every transform of fftSize points uses: the bit-reversed order of the input, and the twiddles of
        each stage as the recurrence w <- w x e^(-2 pi i / len) produces them, one per butterfly, starting at 1.
        Reading them from a table gives the very values that computing them butterfly by butterfly gives. */
    struct FftTables
    {
        std::vector<int> reversed;              // input index j goes to position reversed[j]
        std::vector<double> twiddleRe, twiddleIm; // stage with half-length h starts at offset h - 1

        FftTables() : reversed ((size_t) fftSize), twiddleRe ((size_t) fftSize), twiddleIm ((size_t) fftSize)
        {
            for (int j = 0; j < fftSize; ++j)
            {
                int r = 0;
                for (int bit = 1, mirror = fftHalf; bit < fftSize; bit <<= 1, mirror >>= 1)
                    if ((j & bit) != 0)
                        r |= mirror;
                reversed[(size_t) j] = r;
            }

            for (int len = 2; len <= fftSize; len <<= 1)
            {
                const double angle = -twoPi / len;
                const double stepRe = std::cos (angle);
                const double stepIm = std::sin (angle);
                const int half = len / 2;
                double wRe = 1.0;
                double wIm = 0.0;
                for (int k = 0; k < half; ++k)
                {
                    twiddleRe[(size_t) (half - 1 + k)] = wRe;
                    twiddleIm[(size_t) (half - 1 + k)] = wIm;
                    const double nextRe = wRe * stepRe - wIm * stepIm;
                    wIm = wRe * stepIm + wIm * stepRe;
                    wRe = nextRe;
                }
            }
        }
    };

    const FftTables& fftTables()
    {
        static const FftTables tables;
        return tables;
    }

    /** Two butterflies of a stage whose blocks are `half` long at once, the first values at ra and ia, the
        twiddles at wr and wi. Without `both`, only the first half of the block is written. */
    template <bool both>
    inline void butterflies (const double* wr, const double* wi, double* ra, double* ia, int half)
    {
        const __m128d wRe = _mm_loadu_pd (wr), wIm = _mm_loadu_pd (wi);
        const __m128d bRe = _mm_loadu_pd (ra + half), bIm = _mm_loadu_pd (ia + half);
        const __m128d vRe = _mm_sub_pd (_mm_mul_pd (bRe, wRe), _mm_mul_pd (bIm, wIm));
        const __m128d vIm = _mm_add_pd (_mm_mul_pd (bRe, wIm), _mm_mul_pd (bIm, wRe));
        const __m128d uRe = _mm_loadu_pd (ra), uIm = _mm_loadu_pd (ia);
        _mm_storeu_pd (ra, _mm_add_pd (uRe, vRe));
        _mm_storeu_pd (ia, _mm_add_pd (uIm, vIm));
        if constexpr (both)
        {
            _mm_storeu_pd (ra + half, _mm_sub_pd (uRe, vRe));
            _mm_storeu_pd (ia + half, _mm_sub_pd (uIm, vIm));
        }
    }

    /** In the last two stages only the first half of each block matters while the band stays below the
        block's half: the second half feeds no bin that is read. */
    bool prunedStage (int len, int half, int hi) { return len >= fftSize / 2 && hi < half; }

    /** The stages of length 8 to fftSize, two butterflies at a time. */
    void laterStages (const FftTables& tables, double* re, double* im, int lo, int hi)
    {
        for (int len = 8; len <= fftSize; len <<= 1)
        {
            const int half = len / 2;
            const double* wr = tables.twiddleRe.data() + half - 1;
            const double* wi = tables.twiddleIm.data() + half - 1;
            const bool pruned = prunedStage (len, half, hi);

            for (int block = 0; block < fftSize; block += len)
            {
                double* ra = re + block;
                double* ia = im + block;
                if (pruned)
                {
                    for (int k = lo & ~1; k <= hi; k += 2)
                        butterflies<false> (wr + k, wi + k, ra + k, ia + k, half);
                }
                else
                {
                    for (int k = 0; k < half; k += 2)
                        butterflies<true> (wr + k, wi + k, ra + k, ia + k, half);
                }
            }
        }
    }

    /** The same stages four butterflies at a time, where the processor has the wider registers. */
    __attribute__ ((target ("avx"))) void laterStagesAvx (const FftTables& tables, double* re, double* im, int lo, int hi)
    {
        for (int len = 8; len <= fftSize; len <<= 1)
        {
            const int half = len / 2;
            const double* wr = tables.twiddleRe.data() + half - 1;
            const double* wi = tables.twiddleIm.data() + half - 1;
            const bool pruned = prunedStage (len, half, hi);
            const int kFrom = pruned ? (lo & ~3) : 0;
            const int kTo = pruned ? hi + 1 : half;

            for (int block = 0; block < fftSize; block += len)
            {
                double* ra = re + block;
                double* ia = im + block;
                for (int k = kFrom; k < kTo; k += 4)
                {
                    const __m256d wRe = _mm256_loadu_pd (wr + k), wIm = _mm256_loadu_pd (wi + k);
                    const __m256d bRe = _mm256_loadu_pd (ra + half + k), bIm = _mm256_loadu_pd (ia + half + k);
                    const __m256d vRe = _mm256_sub_pd (_mm256_mul_pd (bRe, wRe), _mm256_mul_pd (bIm, wIm));
                    const __m256d vIm = _mm256_add_pd (_mm256_mul_pd (bRe, wIm), _mm256_mul_pd (bIm, wRe));
                    const __m256d uRe = _mm256_loadu_pd (ra + k), uIm = _mm256_loadu_pd (ia + k);
                    _mm256_storeu_pd (ra + k, _mm256_add_pd (uRe, vRe));
                    _mm256_storeu_pd (ia + k, _mm256_add_pd (uIm, vIm));
                    if (! pruned)
                    {
                        _mm256_storeu_pd (ra + half + k, _mm256_sub_pd (uRe, vRe));
                        _mm256_storeu_pd (ia + half + k, _mm256_sub_pd (uIm, vIm));
                    }
                }
            }
        }
    }

    /** Radix-2 complex transform of fftSize points, forward sign, of real input (in natural order) into
        `re` and `im`. The order of operations is fixed (one twiddle
        multiplication per butterfly, twiddles from the recurrence) so that onset values, and with them the
        slice decisions near thresholds, come out the same on every machine. Only bins lo to hi (below
        fftHalf) are read afterwards: the last two stages leave out butterflies that feed no other bin. */
    void forwardFft (const double* input, double* re, double* im, int lo, int hi)
    {
        const auto& tables = fftTables();

        // The first two stages on each group of four, with the imaginary parts known to be +0: the same
        // operations as the general butterfly with the zero terms written out, two butterflies at a time.
        // Group g takes its four inputs from their places before the bit reversal: r, r + 512, r + 256 and
        // r + 768, where r is the reversed g.
        const __m128d zero = _mm_setzero_pd();
        const __m128d wRe2 = _mm_set_pd (tables.twiddleRe[2], 1.0);   // stage of length 4: k = 0, k = 1
        const __m128d wIm2 = _mm_set_pd (tables.twiddleIm[2], 0.0);
        for (int g = 0; g < fftSize; g += 4)
        {
            const double* x = input + tables.reversed[(size_t) g];
            const __m128d p = _mm_set_pd (x[fftHalf / 2], x[0]);                  // re[g], re[g + 2]
            const __m128d q = _mm_set_pd (x[fftHalf + fftHalf / 2], x[fftHalf]);  // re[g + 1], re[g + 3]
            const __m128d sum = _mm_add_pd (p, q), dif = _mm_sub_pd (p, q);       // a0, a2 and a1, a3
            const __m128d u = _mm_unpacklo_pd (sum, dif), b = _mm_unpackhi_pd (sum, dif);
            const __m128d vRe = _mm_sub_pd (_mm_mul_pd (b, wRe2), _mm_mul_pd (zero, wIm2));
            const __m128d vIm = _mm_add_pd (_mm_mul_pd (b, wIm2), _mm_mul_pd (zero, wRe2));
            _mm_storeu_pd (re + g, _mm_add_pd (u, vRe));
            _mm_storeu_pd (im + g, _mm_add_pd (zero, vIm));
            _mm_storeu_pd (re + g + 2, _mm_sub_pd (u, vRe));
            _mm_storeu_pd (im + g + 2, _mm_sub_pd (zero, vIm));
        }

        // The other stages several butterflies at a time: the same operations in the same order, per lane.
        static const bool avx = __builtin_cpu_supports ("avx");
        if (avx)
            laterStagesAvx (tables, re, im, lo, hi);
        else
            laterStages (tables, re, im, lo, hi);
    }

    /** The 95th-percentile value, kept away from zero so that it can divide. */
    float normaliser (std::vector<float> values)
    {
        std::sort (values.begin(), values.end());
        const auto index = (size_t) std::floor (0.95 * (double) values.size());
        return std::max (values[index], 1.0e-6f);
    }

    /** The sample within `radius` of `centre` (taken inside the sound) closest to zero; nearer ones win ties. */
    int quietestNear (const std::vector<float>& mono, int64_t centre, int radius)
    {
        const auto n = (int64_t) mono.size();
        const auto c = std::clamp (centre, (int64_t) 0, n - 1);
        auto best = c;
        auto bestAbs = std::abs (mono[(size_t) c]);

        for (int64_t d = 1; d <= radius; ++d)
        {
            for (const auto i : { c - d, c + d })
            {
                if (i < 0 || i >= n)
                    continue;
                const auto v = std::abs (mono[(size_t) i]);
                if (v < bestAbs)
                {
                    best = i;
                    bestAbs = v;
                }
            }
        }
        return (int) best;
    }
} // namespace

//==============================================================================
std::vector<float> mixToMono (const juce::AudioBuffer<float>& buffer)
{
    const int channels = buffer.getNumChannels();
    const int samples = buffer.getNumSamples();
    std::vector<float> mono ((size_t) std::max (0, samples), 0.0f);

    const auto count = (float) channels;
    for (int c = 0; c < channels; ++c)
    {
        const float* in = buffer.getReadPointer (c);
        for (int i = 0; i < samples; ++i)
            mono[(size_t) i] += in[i] / count;
    }
    return mono;
}

Analysis analyze (const std::vector<float>& mono, double sampleRate)
{
    const auto n = (int64_t) mono.size();

    Analysis a;
    a.sampleRate = sampleRate;
    a.hop = (int) std::max (64L, std::lround (0.008 * sampleRate));
    a.frames = (int) std::max ((int64_t) 1, n / a.hop);
    a.levelDb.assign ((size_t) a.frames, -100.0f);

    std::vector<double> window ((size_t) fftSize);
    for (int j = 0; j < fftSize; ++j)
        window[(size_t) j] = 0.5 - 0.5 * std::cos (twoPi * j / (fftSize - 1));

    // The band from 80 Hz to 8 kHz, where the sung syllables start.
    const long lo = std::max (2L, std::lround (81920.0 / sampleRate));
    const long hi = std::min ((long) fftHalf - 1, std::lround (8192000.0 / sampleRate));

    std::vector<double> windowed ((size_t) fftSize);
    std::vector<double> re ((size_t) fftSize);
    std::vector<double> im ((size_t) fftSize);
    std::vector<double> previous ((size_t) fftHalf, 0.0);
    std::vector<float> flux ((size_t) a.frames, 0.0f);
    std::vector<float> rise ((size_t) a.frames, 0.0f);

    for (int k = 0; k < a.frames; ++k)
    {
        const int64_t start = (int64_t) k * a.hop + a.hop / 2 - fftHalf;

        // Frames inside the sound read it directly; those at its ends take the samples outside as zeros.
        double energy = 0.0;
        if (start >= 0 && start + fftSize <= n)
        {
            // Two squares at a time, added one after the other in order.
            const float* x = mono.data() + start;
            for (int j = 0; j < fftSize; j += 2)
            {
                const __m128d v = _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (x + j))));
                const __m128d sq = _mm_mul_pd (v, v);
                energy += _mm_cvtsd_f64 (sq);
                energy += _mm_cvtsd_f64 (_mm_unpackhi_pd (sq, sq));
            }
            for (int j = 0; j < fftSize; ++j)
                windowed[(size_t) j] = (double) x[j] * window[(size_t) j];
        }
        else
        {
            for (int j = 0; j < fftSize; ++j)
            {
                const int64_t i = start + j;
                const double x = i >= 0 && i < n ? (double) mono[(size_t) i] : 0.0;
                energy += x * x;
                windowed[(size_t) j] = x * window[(size_t) j];
            }
        }
        a.levelDb[(size_t) k] = (float) std::max (-100.0, 10.0 * std::log10 (energy / fftSize + 1.0e-12));

        forwardFft (windowed.data(), re.data(), im.data(), (int) lo, (int) hi);

        double sum = 0.0;
        for (long b = lo; b <= hi; ++b)
        {
            const auto bin = (size_t) b;
            const double m = std::log (1.0 + std::hypot (re[bin], im[bin]) * 100.0 / fftSize * 8.0);
            if (k > 0 && m > previous[bin])
                sum += m - previous[bin];
            previous[bin] = m;
        }
        flux[(size_t) k] = (float) sum;

        if (k > 0)
            rise[(size_t) k] = std::max (0.0f, a.levelDb[(size_t) k] - a.levelDb[(size_t) k - 1]);
    }

    const float fluxNorm = normaliser (flux);
    const float riseNorm = normaliser (rise);

    std::vector<float> raw ((size_t) a.frames);
    for (size_t k = 0; k < raw.size(); ++k)
        raw[k] = flux[k] * 0.5f / fluxNorm + rise[k] * 0.5f / riseNorm;

    a.onset = raw;
    if (a.frames >= 3)
        for (size_t k = 1; k + 1 < raw.size(); ++k)
            a.onset[k] = (float) ((0.25 * raw[k - 1] + 0.5 * raw[k]) + 0.25 * raw[k + 1]); // in double, stored once

    a.peakDb = std::max (-100.0f, *std::max_element (a.levelDb.begin(), a.levelDb.end()));
    return a;
}

//==============================================================================
std::vector<Slice> autoSlices (const std::vector<float>& mono, const Analysis& analysis, float sensitivity)
{
    const auto& a = analysis;
    if (isSilent (a) || a.frames < 3 || ! fits (mono, a))
        return {};

    struct Cand
    {
        int frame;
        float strength;
    };

    struct Region
    {
        int first;
        int lastLoud;
    };

    const int frames = a.frames;
    const auto n = (int64_t) mono.size();
    const double rate = a.sampleRate;
    const float gate = gateOf (a);
    const auto loud = [&] (int f) { return a.levelDb[(size_t) f] > gate; };

    const float s = std::clamp (sensitivity, 0.0f, 1.0f);
    const float r = 0.14f - 0.09f * s;
    const long minGap = std::max (2L, std::lround (r * rate / a.hop));
    const long halfWin = std::max (3L, framesOf (0.25, a));
    const double margin = 1.1f - s;
    const long quiet = framesOf (0.06, a);
    const long backOff = std::max (0L, framesOf (0.04, a));
    const long pad = framesOf (0.01, a) + 1;
    const double spacing = 2.0 * (0.01 * rate);
    const int snap = (int) std::lround (0.002 * rate);
    const double joinGap = 0.004 * rate;

    std::vector<double> prefix ((size_t) frames + 1, 0.0);
    for (int i = 0; i < frames; ++i)
        prefix[(size_t) i + 1] = prefix[(size_t) i] + a.onset[(size_t) i];

    // Candidates: local peaks of the onset curve that stand out from the quarter second around them, are
    // followed by sound and do not sit in a decay.
    std::vector<Cand> candidates;
    for (int j = 1; j <= frames - 2; ++j)
    {
        const float o = a.onset[(size_t) j];
        if (! (a.onset[(size_t) j - 1] <= o && a.onset[(size_t) j + 1] < o))
            continue;

        const long from = std::max (0L, j - halfWin);
        const long to = std::min ((long) j + halfWin + 1, (long) frames);
        const double mean = (prefix[(size_t) to] - prefix[(size_t) from]) / (double) (to - from);
        if ((double) o < mean + margin)
            continue;

        bool soundFollows = false;
        for (int f = j; f < std::min (j + 8, frames); ++f)
            soundFollows = soundFollows || loud (f);
        if (! soundFollows)
            continue;

        if (j >= 2 && j + 4 < frames && a.levelDb[(size_t) j - 2] - 6.0f > a.levelDb[(size_t) j + 4])
            continue;

        candidates.push_back ({ j, o });
    }

    std::vector<Region> regions;
    {
        bool open = false;
        Region current { 0, 0 };
        long quietCount = 0;
        for (int f = 0; f < frames; ++f)
        {
            if (loud (f))
            {
                if (! open)
                    current.first = f;
                open = true;
                current.lastLoud = f;
                quietCount = 0;
            }
            else if (open && ++quietCount >= quiet)
            {
                regions.push_back (current);
                open = false;
            }
        }
        if (open)
            regions.push_back (current);
    }

    std::sort (candidates.begin(), candidates.end(), [] (const Cand& x, const Cand& y)
               { return x.strength != y.strength ? x.strength > y.strength : x.frame < y.frame; });

    std::vector<int> selected;
    for (const auto& c : candidates)
    {
        const bool crowded = std::any_of (selected.begin(), selected.end(),
                                          [&] (int f) { return std::abs (c.frame - f) < minGap; });
        if (! crowded)
            selected.push_back (c.frame);
    }

    // A boundary moves back over the soft rise before it, so that the slice keeps its attack.
    const auto backedOff = [&] (int f)
    {
        int c = f;
        for (long step = 0; step < backOff && c > 0; ++step)
        {
            const float before = a.levelDb[(size_t) c - 1];
            if (! (before <= a.levelDb[(size_t) c] && before > gate - 6.0f))
                break;
            --c;
        }
        return c;
    };

    std::set<int> boundarySet;
    for (const auto& region : regions)
        boundarySet.insert (backedOff (region.first));
    for (const int f : selected)
        if (boundarySet.size() <= (size_t) maxSlices - 1)
            boundarySet.insert (backedOff (f));

    std::vector<int> boundaries;
    for (const int f : boundarySet)
        if (boundaries.empty() || (double) ((int64_t) (f - boundaries.back()) * a.hop) >= spacing)
            boundaries.push_back (f);
    if (boundaries.size() > (size_t) maxSlices)
        boundaries.resize ((size_t) maxSlices);

    std::vector<Slice> slices;
    for (size_t i = 0; i < boundaries.size(); ++i)
    {
        const int from = boundaries[i];
        const bool last = i + 1 == boundaries.size();
        const int next = last ? frames : boundaries[i + 1];

        // A slice ends shortly after the last sound before the next boundary. A region that sounds right up
        // to that boundary carries the slice all the way to it, even after an earlier region had ended.
        long endFrame = next;
        for (const auto& region : regions)
            if (region.first < next && region.lastLoud >= from)
                endFrame = region.lastLoud + 1 < next ? region.lastLoud + pad : next;
        endFrame = std::min (endFrame, (long) next);

        const int start = quietestNear (mono, (int64_t) from * a.hop, snap);
        int64_t end = 0;
        if (! last && endFrame == next)
            end = quietestNear (mono, (int64_t) next * a.hop, snap);
        else
            end = std::min ((int64_t) endFrame * a.hop, n);
        end = std::min (end, n);

        if ((double) (end - start) / rate < 0.04)
            continue;
        slices.push_back ({ (int) slices.size() + 1, start, (int) end });
    }

    for (size_t i = 0; i + 1 < slices.size(); ++i)
        if (std::abs ((double) slices[i + 1].start - (double) slices[i].end) < joinGap)
            slices[i].end = slices[i + 1].start;

    return slices;
}

std::vector<Slice> gridSlices (const std::vector<float>& mono, const Analysis& analysis, int count)
{
    const auto& a = analysis;
    count = std::clamp (count, 1, maxSlices);
    if (isSilent (a) || ! fits (mono, a))
        return {};

    const float gate = gateOf (a);
    int firstLoud = -1;
    int lastLoud = -1;
    for (int f = 0; f < a.frames; ++f)
    {
        if (a.levelDb[(size_t) f] > gate)
        {
            if (firstLoud < 0)
                firstLoud = f;
            lastLoud = f;
        }
    }

    const auto n = (int64_t) mono.size();
    const int64_t first = firstLoud < 0 ? 0 : (int64_t) firstLoud * a.hop;
    const int64_t end = lastLoud < 0 ? n : std::min ((int64_t) (lastLoud + 1) * a.hop, n);
    const int64_t span = end - first;
    if (span < (int64_t) count * minSliceLength (a.sampleRate))
        return {};

    const float threshold = std::pow (10.0f, (gate - 3.0f) / 20.0f);

    std::vector<Slice> slices;
    for (int k = 0; k < count; ++k)
    {
        const auto from = first + (int64_t) ((uint64_t) span * (uint64_t) k / (uint64_t) count);
        const auto to = first + (int64_t) ((uint64_t) span * (uint64_t) (k + 1) / (uint64_t) count);

        float peak = 0.0f;
        for (auto i = from; i < to; ++i)
            peak = std::max (peak, std::abs (mono[(size_t) i]));

        // Parts that lie in a pause are left out; the others keep their places, so gaps stay between them.
        if (peak >= threshold)
            slices.push_back ({ (int) slices.size() + 1, (int) from, (int) to });
    }
    return slices;
}

} // namespace obt
