#include "StateBlock.h"

#include <cstring>
#include <set>
#include <string_view>

namespace obt
{
namespace
{
constexpr juce::uint32 framingMagic = 0x21324356;   // what JUCE's copyXmlToBinary writes first
constexpr int framingHeader = 8;

// A value tree decodes attributes named so as binary data, allocating whatever byte count the text claims
// before looking at it. This plug-in never writes one.
constexpr std::string_view binaryPrefix = "base64:";

/** A walk through the text that takes the steps JUCE's XML parser takes on a well-formed document, with
    the same character functions, keeping count of the open elements instead of recursing. Whatever the
    parser would not read cleanly is refused, so on every text accepted here the parser follows exactly
    this path and nests no deeper than counted. */
class XmlWalk
{
public:
    explicit XmlWalk (const juce::String& text) : p (text.getCharPointer()) {}

    bool isShallow (int maxDepth)
    {
        if (! skipSpace() || *p != '<' || maxDepth < 1)
            return false;
        auto first = element();
        if (first != Element::opened)
            return first == Element::leaf;

        // Inside the root: the loop of the parser's reading of child elements, one level per open element.
        for (int depth = 1;;)
        {
            const auto before = p;
            if (! skipSpace())
                return false;   // the text ends inside an element

            if (*p != '<')
            {
                // The parser reads text from where the white space began. When only a processing instruction
                // stood before the text, it would skip it, come back to it, and so on for ever.
                p = before;
                if (! text() || p == before)
                    return false;
                continue;
            }

            if (p[1] == '/')
            {
                const int close = p.indexOf ((juce::juce_wchar) '>');
                if (close < 0)
                    return false;
                p += close + 1;
                if (--depth == 0)
                    return true;   // the parser reads nothing after its document element
                continue;
            }

            if (p[1] == '!')
            {
                if (juce::CharacterFunctions::compareUpTo (p + 2, juce::CharPointer_ASCII ("[CDATA["), 7) != 0)
                    return false;
                p += 9;
                if (! skipPast ("]]>"))
                    return false;
                continue;
            }

            if (depth + 1 > maxDepth)
                return false;
            const auto child = element();
            if (child == Element::refused)
                return false;
            if (child == Element::opened)
                ++depth;
        }
    }

private:
    enum class Element { refused, leaf, opened };

    /** JUCE's XML name characters. */
    static bool isNameChar (juce::juce_wchar c)
    {
        if (c < 128)
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                   || c == '_' || c == '-' || c == ':' || c == '.';
        return c >= 160 && juce::CharacterFunctions::isLetterOrDigit (c);
    }

    void skipName()
    {
        while (isNameChar (*p))
            ++p;
    }

    bool skipPast (const char* terminator)
    {
        const int at = p.indexOf (juce::CharPointer_ASCII (terminator));
        if (at < 0)
            return false;
        p += at + (int) std::strlen (terminator);
        return true;
    }

    /** White space, comments and processing instructions, where the parser skips them; false at the end. */
    bool skipSpace()
    {
        for (;;)
        {
            p.incrementToEndOfWhitespace();
            if (p.isEmpty())
                return false;
            if (*p != '<')
                return true;
            if (p[1] == '!' && p[2] == '-' && p[3] == '-')
            {
                p += 4;
                if (! skipPast ("-->"))
                    return false;
            }
            else if (p[1] == '?')
            {
                p += 2;
                if (! skipPast ("?>"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    /** A start tag with its attributes, from its "<". A document type declaration has no name: refused.
        So is a repeated attribute: the parser keeps both, and a value tree made from the element reads one
        of them but writes the other. So is a binary attribute, whose claimed size is trusted. */
    Element element()
    {
        ++p;
        if (! isNameChar (*p))
            return Element::refused;
        skipName();

        attributeNames.clear();
        for (;;)
        {
            if (! skipSpace())
                return Element::refused;
            if (*p == '/' && p[1] == '>')
            {
                p += 2;
                return Element::leaf;
            }
            if (*p == '>')
            {
                ++p;
                return Element::opened;
            }
            if (! isNameChar (*p))
                return Element::refused;
            const auto name = p;
            skipName();
            const std::string_view attribute (name.getAddress(), (size_t) (p.getAddress() - name.getAddress()));
            if (attribute.rfind (binaryPrefix, 0) == 0 || ! attributeNames.emplace (attribute).second)
                return Element::refused;
            if (! skipSpace() || *p != '=')
                return Element::refused;
            ++p;
            if (! skipSpace() || ! quoted())
                return Element::refused;
        }
    }

    bool quoted()
    {
        const auto quote = *p;
        if (quote != '"' && quote != '\'')
            return false;
        ++p;
        for (;;)
        {
            const auto c = *p;
            if (c == quote)
            {
                ++p;
                return true;
            }
            if (c == 0)
                return false;
            if (c != '&')
                ++p;
            else if (! reference())
                return false;
        }
    }

    /** Text between elements, up to the next "<" that is not a comment. */
    bool text()
    {
        for (;;)
        {
            const auto c = *p;
            if (c == '<')
            {
                if (! (p[1] == '!' && p[2] == '-' && p[3] == '-'))
                    return true;
                p += 4;
                if (! skipPast ("-->"))
                    return false;
            }
            else if (c == 0)
            {
                return false;
            }
            else if (c != '&')
            {
                ++p;
            }
            else if (! reference())
            {
                return false;
            }
        }
    }

    /** A well-formed entity or character reference, from its "&". The parser skips a malformed one
        unpredictably (to the next ";" anywhere, or past the end of the text). */
    bool reference()
    {
        ++p;
        if (*p == '#')
        {
            ++p;
            const bool hex = *p == 'x' || *p == 'X';
            if (hex)
                ++p;
            int digits = 0;
            for (; hex ? juce::CharacterFunctions::getHexDigitValue (*p) >= 0 : (*p >= '0' && *p <= '9'); ++p)
                ++digits;
            if (digits < 1 || digits > (hex ? 8 : 12))
                return false;
        }
        else
        {
            if (! isNameChar (*p))
                return false;
            skipName();
        }
        if (*p != ';')
            return false;
        ++p;
        return true;
    }

    juce::String::CharPointerType p;
    std::set<std::string_view> attributeNames;
};
} // namespace

bool isShallowXml (const juce::String& text, int maxDepth)
{
    return XmlWalk (text).isShallow (maxDepth);
}

std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= framingHeader || juce::ByteOrder::littleEndianInt (data) != framingMagic)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    const int length = juce::jmin (sizeInBytes - framingHeader, (int) juce::ByteOrder::littleEndianInt (bytes + 4));
    if (length <= 0 || ! juce::CharPointer_UTF8::isValidString (bytes + framingHeader, length))
        return {};

    const auto text = juce::String::fromUTF8 (bytes + framingHeader, length);
    if (! isShallowXml (text, maxStateNesting))
        return {};
    return juce::parseXML (text);
}
} // namespace obt
