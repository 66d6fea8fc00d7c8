#pragma once

// What every slice list that the slicing functions return promises.

#include "Pattern.h"

#include <gtest/gtest.h>

#include <vector>

namespace obt::test
{
/** Ordered, disjoint, inside the sound, at most 16 slices, ids 1..k by position. */
inline void expectWellFormed (const std::vector<Slice>& slices, size_t length)
{
    EXPECT_LE (slices.size(), (size_t) maxSlices);
    for (size_t i = 0; i < slices.size(); ++i)
    {
        const auto& s = slices[i];
        EXPECT_EQ (s.id, (int) i + 1);
        EXPECT_GE (s.start, 0);
        EXPECT_LT (s.start, s.end);
        EXPECT_LE ((size_t) s.end, length);
        if (i > 0)
        {
            EXPECT_LE (slices[i - 1].end, s.start) << "slice " << i;
        }
    }
}
} // namespace obt::test
