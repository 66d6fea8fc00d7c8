// The scan that stands between a saved project's XML and JUCE's recursive parser: it must pass every
// well-formed shallow text and stop every deep one, however the nesting is disguised.

#include "StateBlock.h"

#include <gtest/gtest.h>

#include <string>

using namespace obt;

namespace
{
/** Element levels of a parsed document, text elements not counted. */
int depthOf (const juce::XmlElement& e)
{
    int deepest = 0;
    for (const auto* child : e.getChildIterator())
        if (! child->isTextElement())
            deepest = std::max (deepest, depthOf (*child));
    return deepest + 1;
}

juce::String repeated (const std::string& s, int times)
{
    std::string out;
    out.reserve (s.size() * (size_t) times);
    for (int i = 0; i < times; ++i)
        out += s;
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}
} // namespace

TEST (StateXml, PassesWellFormedTextsThatTheParserReads)
{
    const juce::String texts[] = {
        R"(<?xml version="1.0" encoding="UTF-8"?><FRWOrbitone><PARAM id="obt_swing" value="12.5"/><Kit builtin="-1" name="a &amp; b &lt;c&gt; &#233;" audio="12.ABC+" p0="1,1.000,1.000,0,0,1"/></FRWOrbitone>)",
        "  <!-- before --><?pi x?>\n<r\n a = 'single' b=\"<>/>\" ><!-- c --><?pi?><k/>text &#x41; &Unknown; more<![CDATA[</r>]]></r> trailing <<<",
        "<r <!-- a comment inside the tag --> a=\"1\"><x></x></r>",
        "<leaf/>",
        juce::CharPointer_UTF8 ("<r a=\"\xc3\xa9t\xc3\xa9\">\xc3\xa9t\xc3\xa9<x/></r>"),
        repeated ("<a>", maxStateNesting) + repeated ("</a>", maxStateNesting),
    };
    for (const auto& text : texts)
    {
        EXPECT_TRUE (isShallowXml (text, maxStateNesting)) << text.substring (0, 80);
        EXPECT_NE (juce::parseXML (text), nullptr) << text.substring (0, 80);
    }
}

TEST (StateXml, StopsDeepNestingHoweverItIsDisguised)
{
    // Each pair opens and closes one level; the text between would fool a scan that does not read the
    // way the parser reads.
    const std::pair<const char*, const char*> levels[] = {
        { "<a>", "</a>" },
        { "<a x=\"/>\">", "</a>" },
        { "<a x='</a>'>", "</a>" },
        { "<a x=\"&quot;/>\">", "</a>" },
        { "<a><!-- </a> -->", "</a>" },
        { "<a><![CDATA[</a>]]>", "</a>" },
        { "<a><?pi </a> ?>", "</a>" },
        { "<a <!-- /> --> >", "</a>" },
        { "<a>&lt;/a&gt;", "</a>" },
    };
    for (const auto& [open, close] : levels)
    {
        const int atBound = maxStateNesting;
        EXPECT_TRUE (isShallowXml (repeated (open, atBound) + repeated (close, atBound), maxStateNesting)) << open;

        // Just beyond the bound the parser is still safe to run: it must really nest there.
        const int over = maxStateNesting + 1;
        const auto justOver = repeated (open, over) + repeated (close, over);
        const auto parsed = juce::parseXML (justOver);
        ASSERT_NE (parsed, nullptr) << open;
        EXPECT_EQ (depthOf (*parsed), over) << open;
        EXPECT_FALSE (isShallowXml (justOver, maxStateNesting)) << open;

        // Deep enough to overflow the stack of a host's thread.
        EXPECT_FALSE (isShallowXml (repeated (open, 200000), maxStateNesting)) << open;
    }
}

TEST (StateXml, RefusesTextsTheParserWouldMishandle)
{
    const juce::String texts[] = {
        "<r><?x?>a</r>",                                       // the parser skips and re-reads this for ever
        "<r> <?x?> a</r>",
        "<!DOCTYPE r [<!ENTITY a \"&xa;\">]><r>&a;</r>",         // its entity expansion recurses without end
        "<!DOCTYPE r><r/>",
        "<r x=\"&#x",                                           // the parser reads past the end of the text
        "<r>&#x</r>",
        "<r>&#;</r>",
        "<r>&#1234567890123;</r>",
        "<r>& </r>",
        "<r>&name</r>",
        "<r><!-- never closed </r>",
        "<r><![CDATA[ never closed </r>",
        "<r x=\"never closed/></r>",
        "<r><a>",
        "<r x></r>",
        "<r a=\"1\" b=\"2\" a=\"3\"/>",                         // a value tree would read one and write the other
        "<r base64:x=\"2000000000.\"/>",                        // a value tree would allocate the claimed size
        "< r/>",
        "",
        "just text",
    };
    for (const auto& text : texts)
        EXPECT_FALSE (isShallowXml (text, maxStateNesting)) << text;
}
