// The embedded logo and fonts: names, order and sizes of the fetched files, the lookups, the logo's
// shape, and the typefaces made from the fonts.

#include "UiTestSupport.h"

#include "BinaryData.h"
#include "Theme.h"

#include <cstring>

namespace obt::test
{
namespace
{
// One row per embedded file. Data and size come from the generated OBAssets tables, and the pinned
// size makes any change to a file show up as a failure.
struct Resource
{
    const char* name;
    const char* file;
    const char* data;
    int size;
    int expectedSize;   // of the pinned files (resources/fonts.txt) and the committed logo
};

// The rows are in the order the generated list must have: the logo first, then the five fonts. The
// TrueType check relies on this by starting at index 1.
const Resource resources[] = {
    { "frwlogo_svg", "frw-logo.svg", OBAssets::frwlogo_svg, OBAssets::frwlogo_svgSize, 918 },
    { "InterRegular_ttf", "Inter-Regular.ttf", OBAssets::InterRegular_ttf, OBAssets::InterRegular_ttfSize, 342408 },
    { "InterMedium_ttf", "Inter-Medium.ttf", OBAssets::InterMedium_ttf, OBAssets::InterMedium_ttfSize, 342892 },
    { "InterSemiBold_ttf", "Inter-SemiBold.ttf", OBAssets::InterSemiBold_ttf, OBAssets::InterSemiBold_ttfSize, 343632 },
    { "SpaceGroteskMedium_ttf", "SpaceGrotesk-Medium.ttf", OBAssets::SpaceGroteskMedium_ttf, OBAssets::SpaceGroteskMedium_ttfSize, 86612 },
    { "SpaceGroteskBold_ttf", "SpaceGrotesk-Bold.ttf", OBAssets::SpaceGroteskBold_ttf, OBAssets::SpaceGroteskBold_ttfSize, 86516 },
};
} // namespace

TEST (EmbeddedResources, ListTheLogoThenTheFiveFontsInOrderWithTheirFileNamesAndSizes)
{
    // The count is asserted first, so the loop cannot read past either the generated list or this
    // table.
    ASSERT_EQ (OBAssets::namedResourceListSize, 6);
    for (int i = 0; i < 6; ++i)
    {
        const auto& r = resources[i];
        SCOPED_TRACE (r.name);
        EXPECT_STREQ (OBAssets::namedResourceList[i], r.name);
        EXPECT_STREQ (OBAssets::originalFilenames[i], r.file);
        EXPECT_EQ (r.size, r.expectedSize);

        // Starting at -1 shows that the lookup really writes the size.
        int size = -1;
        // The lookup must return the same array the named constant points at.
        EXPECT_EQ (OBAssets::getNamedResource (r.name, size), r.data);
        EXPECT_EQ (size, r.size);
        EXPECT_STREQ (OBAssets::getNamedResourceOriginalFilename (r.name), r.file);
    }
}

TEST (EmbeddedResources, FontsAreTrueTypeFiles)
{
    // Starts at 1 to skip the logo.
    for (int i = 1; i < 6; ++i)
    {
        SCOPED_TRACE (resources[i].name);
        // At least four bytes are required before memcmp reads four.
        ASSERT_GE (resources[i].size, 4);
        EXPECT_EQ (std::memcmp (resources[i].data, "\0\1\0\0", 4), 0);   // the sfnt version of TrueType outlines
    }
}

TEST (EmbeddedResources, UnknownEmptyOrNullNamesGiveNothing)
{
    // The names are: empty, unknown, a file name instead of a resource name, a wrong-case first
    // letter, and null. Only exact, case-sensitive resource names match.
    for (const char* name : { "", "nothing_here", "frw-logo.svg", "interMedium_ttf", static_cast<const char*> (nullptr) })
    {
        SCOPED_TRACE (name == nullptr ? "null" : name);
        // Starting at 123 shows that a failed lookup resets the size to 0.
        int size = 123;
        EXPECT_EQ (OBAssets::getNamedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);
    }
    EXPECT_EQ (OBAssets::getNamedResourceOriginalFilename ("frw-logo.svg"), nullptr);   // file names are not resource names
}

TEST (EmbeddedResources, LogoIsOneLightEvenOddPathSpanningItsWideViewBox)
{
    // The size bounds the parse, so no terminator after the data is relied on.
    const auto xml = juce::parseXML (juce::String::fromUTF8 (OBAssets::frwlogo_svg, OBAssets::frwlogo_svgSize));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("viewBox"), "0 0 1635 797");
    // Exactly one child element, which must be the single path.
    ASSERT_EQ (xml->getNumChildElements(), 1);
    const auto* path = xml->getChildElement (0);
    EXPECT_TRUE (path->hasTagName ("path"));
    EXPECT_EQ (path->getStringAttribute ("fill").toLowerCase(), "#f4f1ea");
    EXPECT_EQ (path->getStringAttribute ("fill-rule"), "evenodd");

    // JUCE's SVG loader must produce bounds equal to the viewBox, so the path reaches all four
    // edges.
    const auto logo = juce::Drawable::createFromImageData (OBAssets::frwlogo_svg, (size_t) OBAssets::frwlogo_svgSize);
    ASSERT_NE (logo, nullptr);
    const auto bounds = logo->getDrawableBounds();
    EXPECT_FLOAT_EQ (bounds.getX(), 0.0f);
    EXPECT_FLOAT_EQ (bounds.getY(), 0.0f);
    EXPECT_FLOAT_EQ (bounds.getWidth(), 1635.0f);
    EXPECT_FLOAT_EQ (bounds.getHeight(), 797.0f);
}

TEST (EmbeddedResources, TypefacesLoadWithTheirFamilyAndStyleNames)
{
    using theme::Face;
    const struct { Face face; const char* family; const char* style; } faces[] = {
        { Face::interRegular, "Inter", "Regular" },
        { Face::interMedium, "Inter", "Medium" },
        { Face::interSemiBold, "Inter", "SemiBold" },
        { Face::spaceGroteskMedium, "Space Grotesk", "Medium" },
        { Face::spaceGroteskBold, "Space Grotesk", "Bold" },
    };
    for (const auto& f : faces)
    {
        const auto tf = theme::typeface (f.face);
        ASSERT_NE (tf, nullptr) << f.family << " " << f.style;
        EXPECT_EQ (tf->getName(), f.family);
        EXPECT_EQ (tf->getStyle(), f.style);
        // A second call must return the same pointer, so each typeface is built only once per
        // process.
        EXPECT_EQ (tf, theme::typeface (f.face)) << "made once per process";
    }
}
} // namespace obt::test
