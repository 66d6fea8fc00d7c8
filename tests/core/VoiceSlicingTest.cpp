// The built-in voices are what a user hears first: each must cut into usable slices however the
// slicing is set.

#include "SliceChecks.h"
#include "Slicing.h"
#include "Voices.h"

#include <gtest/gtest.h>

using namespace obt;

TEST (VoiceSlicing, EveryVoiceSlicesIntoAtLeastOneValidSliceAtEverySetting)
{
    for (int index = 0; index < (int) voices::list().size(); ++index)
    {
        SCOPED_TRACE (voices::list()[(size_t) index].name);
        // Each voice is rendered and mixed to one channel once; the same mono signal and analysis
        // serve all seven settings, three sensitivities and four grid counts.
        const auto mono = mixToMono (voices::render (index));
        const auto analysis = analyze (mono, voices::sampleRate);

        for (const float sensitivity : { 0.0f, 0.5f, 1.0f })
        {
            const auto slices = autoSlices (mono, analysis, sensitivity);
            EXPECT_FALSE (slices.empty()) << "sensitivity " << sensitivity;
            // Checks the slices against the mono length, and so against the rendered sound.
            obt::test::expectWellFormed (slices, mono.size());
        }
        for (const int count : { 4, 8, 12, 16 })
        {
            const auto slices = gridSlices (mono, analysis, count);
            EXPECT_FALSE (slices.empty()) << count << " grid slices";
            obt::test::expectWellFormed (slices, mono.size());
        }
    }
}
