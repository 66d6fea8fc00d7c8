#pragma once

// The bytes of a file made by a test, to damage or patch a header: find a chunk, set a field.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace obt::test
{
inline juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
    return bytes;
}

/** Where `what` first stands in `bytes`, at `from` or after; -1 where it does not. */
inline std::ptrdiff_t find (const juce::MemoryBlock& bytes, const char* what, std::ptrdiff_t from = 0)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto at = std::search (data + from, data + bytes.getSize(), what, what + std::strlen (what)) - data;
    return at < (std::ptrdiff_t) bytes.getSize() ? at : -1;
}

inline void putLittle32 (juce::MemoryBlock& bytes, std::ptrdiff_t at, juce::uint32 value)
{
    const auto little = juce::ByteOrder::swapIfBigEndian (value);
    bytes.copyFrom (&little, (int) at, 4);
}
} // namespace obt::test
