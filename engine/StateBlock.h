#pragma once

// Reading the XML of a saved state before anything trusts it. JUCE's XML parser recurses once per nested
// element and expands the entities of a document type declaration without limit, so a crafted project
// could overflow the host's stack; and JUCE's text functions step past the end of a broken multi-byte
// sequence. A block is handed to the parser only when a cheap scan shows none of that can happen.

#include <juce_core/juce_core.h>

#include <memory>

namespace obt
{
/** The deepest element nesting a saved state may have; the state this plug-in writes nests two levels. */
constexpr int maxStateNesting = 32;

/** True when JUCE's parser reads `text` as a well-formed document, without a document type declaration,
    a repeated attribute or a binary ("base64:") attribute, whose elements nest at most `maxDepth` levels. Malformed text is refused too:
    the parser would not give a usable state for it. */
bool isShallowXml (const juce::String& text, int maxDepth);

/** The XML of a block in JUCE's state framing (a magic number, the text's length, the text), or nothing
    when the block is not framed so, its text is not valid UTF-8, or it fails isShallowXml. */
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes);
} // namespace obt
