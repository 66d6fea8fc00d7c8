// The palette, the slice colours, the fonts, the geometry behind the theme's drawing, and what the
// drawing helpers put on the screen.

#include "UiTestSupport.h"

#include "BinaryData.h"
#include "Theme.h"

namespace obt::test
{
namespace theme = obt::theme;
namespace colour = obt::theme::colour;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float knobStart = 1.25f * pi, knobEnd = 2.75f * pi;

/** The pixel under the point of a knob's arc circle at an angle (clockwise from twelve o'clock). */
juce::Point<int> arcPixel (const theme::KnobGeometry& k, float angle)
{
    return { (int) std::floor (k.cx + k.arcRadius * std::sin (angle)), (int) std::floor (k.cy - k.arcRadius * std::cos (angle)) };
}

/** The colour of a knob's value arc (before alpha) at a pixel: its gradient runs from the tint at the
    knob square's bottom-left corner to the tint brightened by 0.35 at its top-right corner. */
juce::Colour arcColour (const theme::KnobGeometry& k, juce::Point<int> px, juce::Colour c)
{
    const juce::Point<float> p1 { k.cx - k.radius, k.cy + k.radius }, p2 { k.cx + k.radius, k.cy - k.radius };
    const auto d = p2 - p1;
    const auto v = px.toFloat() + juce::Point<float> (0.5f, 0.5f) - p1;
    const float t = (v.x * d.x + v.y * d.y) / (d.x * d.x + d.y * d.y);
    return juce::ColourGradient (c, p1, c.brighter (0.35f), p2, false).getColourAtPosition (t);
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace

//==============================================================================

TEST (ThemeColours, PaletteHoldsTheWindowsColours)
{
    const struct { juce::Colour c; juce::uint32 argb; } table[] = {
        { colour::bg, 0xff121519 }, { colour::plate, 0xff1a1e23 }, { colour::plateHi, 0xff232830 },
        { colour::plateLo, 0xff1a1e23 }, { colour::groove, 0xff2c323a }, { colour::lcd, 0xff0b0e12 },
        { colour::lcdLine, 0xff1f262e }, { colour::text, 0xffe9edf0 }, { colour::textDim, 0xffa9b1b9 },
        { colour::textFaint, 0xff6e7782 }, { colour::accent, 0xffe0673f }, { colour::accentHot, 0xffffa36b },
        { colour::wave, 0xff5fe0bd }, { colour::waveDim, 0xff2d6b5b }, { colour::amber, 0xffffbf5e },
        { colour::focus, 0xff79b8e6 }, { colour::clip, 0xffff5d6c }, { colour::drift, 0xffff7a59 },
        { colour::driftHot, 0xffffb35c }, { colour::vale, 0xff9b7bff }, { colour::valeCool, 0xff4fd1ff },
        { colour::voice, 0xffff6fb5 }, { colour::voiceHot, 0xffffa0d2 }, { theme::headerColour, 0xff181c21 },
    };
    for (size_t i = 0; i < std::size (table); ++i)
        EXPECT_EQ (table[i].c.getARGB(), table[i].argb) << "entry " << i;
}

TEST (ThemeColours, SliceColoursFollowTheTableAndWrapEveryInteger)
{
    const juce::uint32 table[16] = { 0xffff6fb5, 0xffff7a8a, 0xffff8f5e, 0xffffb35c, 0xffffd45c, 0xffd8e05a,
                                     0xff9fe36a, 0xff5fe0a0, 0xff4fe0d0, 0xff4fd1ff, 0xff5fa8ff, 0xff7f8cff,
                                     0xff9b7bff, 0xffc07bff, 0xffe07bf0, 0xffff7bd0 };
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (colour::slice (i).getARGB(), table[i]) << i;
        EXPECT_EQ (colour::slice (i + 16), colour::slice (i));
        EXPECT_EQ (colour::slice (i - 16), colour::slice (i));
    }
    EXPECT_EQ (colour::slice (-1), colour::slice (15));
    EXPECT_EQ (colour::slice (std::numeric_limits<int>::min()), colour::slice (0));
    EXPECT_EQ (colour::slice (std::numeric_limits<int>::max()), colour::slice (15));
    // Named colours that are slice colours too.
    EXPECT_EQ (colour::voice, colour::slice (0));
    EXPECT_EQ (colour::driftHot, colour::slice (3));
    EXPECT_EQ (colour::valeCool, colour::slice (9));
    EXPECT_EQ (colour::vale, colour::slice (12));
}

TEST (ThemeFonts, EachFontUsesItsFaceSizeAndKerning)
{
    using theme::Face;
    const struct { juce::Font font; Face face; float height; float kerning; } table[] = {
        { theme::body (12.0f, false), Face::interRegular, 12.0f, 0.0f },
        { theme::body (13.5f, true), Face::interMedium, 13.5f, 0.0f },
        { theme::uiBold (12.5f), Face::interSemiBold, 12.5f, 0.0f },
        { theme::display (24.0f, true), Face::spaceGroteskBold, 24.0f, 0.0f },
        { theme::display (13.0f, false), Face::spaceGroteskMedium, 13.0f, 0.0f },
        { theme::caption (10.0f), Face::interSemiBold, 10.0f, 0.1f },
        { theme::lcdFont (10.5f), Face::spaceGroteskMedium, 10.5f, 0.04f },
    };
    for (size_t i = 0; i < std::size (table); ++i)
    {
        SCOPED_TRACE (i);
        const auto& t = table[i];
        const auto face = theme::typeface (t.face);
        EXPECT_EQ (t.font.getTypefaceName(), face->getName());
        EXPECT_EQ (t.font.getTypefaceStyle(), face->getStyle());
        EXPECT_EQ (t.font.getTypefacePtr(), face);
        EXPECT_FLOAT_EQ (t.font.getHeight(), t.height);
        EXPECT_FLOAT_EQ (t.font.getExtraKerningFactor(), t.kerning);
    }
}

TEST (ThemeFonts, StringBoundsGrowWithTheText)
{
    const auto font = theme::caption (10.0f);
    const auto one = theme::stringBounds (font, "A");
    const auto two = theme::stringBounds (font, "AA");
    EXPECT_GT (one.getWidth(), 0.0f);
    EXPECT_GT (two.getWidth(), one.getWidth());
    EXPECT_LT (one.getY(), 0.0f);   // above the baseline
    EXPECT_TRUE (theme::stringBounds (font, {}).isEmpty());
}

//==============================================================================

TEST (ThemeGeometry, KnobSizesFollowTheAreasSmallerSide)
{
    const struct { juce::Rectangle<float> area; float cx, cy, R, T, A, B; } table[] = {
        // 20 pixels: R = 8, the track at its minimum, and no room for a body (B < 5).
        { { 0, 0, 20, 20 }, 10, 10, 8, 2.5f, 5.75f, 1.5f },
        // R = 61: the large knob's fixed track.
        { { 0, 0, 126, 126 }, 63, 63, 61, 6, 57, 57 - 3 - 6.1f },
        // A slider's knob area (72 x 82): 0.09 R inside the clamp; centred in the taller area.
        { { 0, 0, 72, 82 }, 36, 41, 34, 3.06f, 34 - 1.53f - 1, 34 - 1.53f - 1 - 1.53f - 3.4f },
        // The track's upper clamp, and an area offset from the origin.
        { { 10, 20, 104, 84 }, 62, 62, 40, 3.4f, 40 - 1.7f - 1, 40 - 1.7f - 1 - 1.7f - 4 },
        // Nothing left of a tiny area.
        { { 0, 0, 3, 3 }, 1.5f, 1.5f, 0, 2.5f, -2.25f, -6.5f },
    };
    for (const auto& t : table)
    {
        SCOPED_TRACE (t.area.toString());
        const auto k = theme::knobGeometry (t.area);
        EXPECT_FLOAT_EQ (k.cx, t.cx);
        EXPECT_FLOAT_EQ (k.cy, t.cy);
        EXPECT_FLOAT_EQ (k.radius, t.R);
        EXPECT_NEAR (k.track, t.T, 1e-5f);
        EXPECT_NEAR (k.arcRadius, t.A, 1e-4f);
        EXPECT_NEAR (k.bodyRadius, t.B, 1e-4f);
    }
}

TEST (ThemeGeometry, ValueArcRunsFromStartOrFromTheMiddleWhenBipolar)
{
    const float mid = (knobStart + knobEnd) / 2.0f;
    const float at75 = knobStart + 0.75f * (knobEnd - knobStart);
    const float at25 = knobStart + 0.25f * (knobEnd - knobStart);
    const struct { float p; bool bipolar; bool visible; float from, to; } table[] = {
        { 0.5f, true, false, mid, mid },   // a bipolar knob at its centre
        { 0.75f, true, true, mid, at75 },
        { 0.25f, true, true, at25, mid },
        { 0.0f, false, false, knobStart, knobStart },
        { 1.0f, false, true, knobStart, knobEnd },
        { 0.75f, false, true, knobStart, at75 },
    };
    for (const auto& t : table)
    {
        SCOPED_TRACE (testing::Message() << t.p << (t.bipolar ? " bipolar" : ""));
        const auto a = theme::valueArc (t.p, knobStart, knobEnd, t.bipolar);
        EXPECT_EQ (a.visible, t.visible);
        EXPECT_NEAR (a.from, t.from, 1e-5f);
        EXPECT_NEAR (a.to, t.to, 1e-5f);
    }
}

TEST (ThemeGeometry, SectionTitleBoxIsCentredWithRulesToBothSides)
{
    const auto l = theme::sectionTitleLayout ({ 10, 20, 300, 21 }, 50);
    EXPECT_EQ (l.box, (juce::Rectangle<float> { 127, 22.5f, 66, 16 }));
    EXPECT_EQ (l.leftRule, (juce::Rectangle<float> { 10, 31, 111, 1 }));    // y = round (30.5), half away from zero
    EXPECT_EQ (l.rightRule, (juce::Rectangle<float> { 199, 31, 111, 1 }));

    // Narrower than the title box: both rules have width 0.
    const auto narrow = theme::sectionTitleLayout ({ 0, 0, 40, 16 }, 50);
    EXPECT_EQ (narrow.leftRule.getWidth(), 0.0f);
    EXPECT_EQ (narrow.rightRule.getWidth(), 0.0f);
}

TEST (ThemeGeometry, HalfPixelInNeverGoesNegative)
{
    EXPECT_EQ (theme::halfPixelIn ({ 0, 0, 10, 6 }), (juce::Rectangle<float> { 0.5f, 0.5f, 9, 5 }));
    EXPECT_EQ (theme::halfPixelIn ({ 2, 3, 0.5f, 0 }), (juce::Rectangle<float> { 2.5f, 3.5f, 0, 0 }));
}

//==============================================================================

TEST (ThemeDrawing, PlateCornersAreAtLeastTen)
{
    const auto plate = [] (float radius)
    { return render (60, 40, [=] (juce::Graphics& g) { theme::drawPlate (g, { 0, 0, 60, 40 }, radius); }); };
    EXPECT_TRUE (sameImage (plate (8), plate (10)));
    EXPECT_FALSE (sameImage (plate (14), plate (10)));
    EXPECT_EQ (plate (10).getPixelAt (1, 1).getAlpha(), 0);   // outside the rounded corner
    EXPECT_TRUE (pixelNear (plate (10), 30, 20, colour::plate, 0));
    EXPECT_TRUE (pixelNear (plate (10), 30, 0, colour::groove, 0));
}

TEST (ThemeDrawing, EngravedCaptionsAreCappedAtTenAndAHalf)
{
    const auto engraved = [] (float size)
    {
        return render (120, 20, [=] (juce::Graphics& g)
                       { theme::drawEngraved (g, "Feedback", { 0, 0, 120, 20 }, juce::Justification::centred, size); });
    };
    EXPECT_TRUE (sameImage (engraved (12), engraved (10.5f)));
    EXPECT_FALSE (sameImage (engraved (9.5f), engraved (10.5f)));
    EXPECT_GT (countNear (engraved (10.5f), { 0, 0, 120, 20 }, colour::textFaint.brighter (0.25f), 6), 0);
}

TEST (ThemeDrawing, LedIsLitWithAGlowOrDarkWhenOff)
{
    const auto led = [] (bool on)
    {
        return render (30, 30, [=] (juce::Graphics& g) { theme::drawLed (g, { 15, 15 }, 5, colour::amber, on); }, colour::bg);
    };
    const auto lit = led (true), dark = led (false);
    EXPECT_TRUE (pixelNear (lit, 15, 15, colour::amber));
    EXPECT_TRUE (pixelNear (lit, 15, 7, over (colour::amber.withAlpha (0.3f), colour::bg)));   // in the glow, 8 above the centre
    EXPECT_TRUE (pixelNear (lit, 15, 4, colour::bg, 0));                                       // beyond it
    EXPECT_TRUE (pixelNear (dark, 15, 15, over (colour::textFaint.withAlpha (0.45f), colour::bg)));
    EXPECT_TRUE (pixelNear (dark, 15, 7, colour::bg, 0));
}

TEST (ThemeDrawing, KnobShowsTrackValueArcBodyAndPointer)
{
    const juce::Rectangle<float> area { 0, 0, 100, 100 };
    const auto k = theme::knobGeometry (area);
    const auto knob = [&] (float p, bool dimmed, bool bipolar)
    {
        return render (100, 100, [=] (juce::Graphics& g)
                       { theme::drawKnob3D (g, area, p, knobStart, knobEnd, colour::drift, false, dimmed, bipolar); }, colour::bg);
    };

    // A bipolar knob at 0.75: the arc runs clockwise from the top; left of the top lies the bare track.
    const auto bi = knob (0.75f, false, true);
    const auto onArc = arcPixel (k, 2.0f * pi + 0.15f * pi);
    EXPECT_TRUE (pixelNear (bi, onArc.x, onArc.y, arcColour (k, onArc, colour::drift), 4));
    const auto offArc = arcPixel (k, 2.0f * pi - 0.3f * pi);
    EXPECT_TRUE (pixelNear (bi, offArc.x, offArc.y, colour::groove));

    // At its centre there is no value arc at all.
    const auto centred = knob (0.5f, false, true);
    const auto top = arcPixel (k, 2.0f * pi);
    EXPECT_TRUE (pixelNear (centred, top.x, top.y, colour::groove));

    // Dimmed: the arc in textFaint at alpha 0.35 over its halo at 0.077; the track unchanged.
    const auto dim = knob (1.0f, true, false);
    const auto left = arcPixel (k, 1.5f * pi);
    const auto expected = over (arcColour (k, left, colour::textFaint).withAlpha (0.35f),
                                over (colour::textFaint.withAlpha (0.077f), colour::groove));
    EXPECT_TRUE (pixelNear (dim, left.x, left.y, expected, 4));

    // The body's centre, between the pointer and the rim, is the body gradient's middle.
    EXPECT_TRUE (pixelNear (centred, 50, 50 + (int) (0.5f * k.bodyRadius), colour::plate, 12));

    // The gap at the bottom stays the background.
    EXPECT_TRUE (pixelNear (centred, 50, (int) (k.cy + k.arcRadius), colour::bg, 0));
}

TEST (ThemeDrawing, TinyKnobDrawsArcsButNoBody)
{
    const auto image = render (20, 20, [] (juce::Graphics& g)
                               { theme::drawKnob3D (g, { 0, 0, 20, 20 }, 1.0f, knobStart, knobEnd, colour::accent, false, false, false); },
                               colour::bg);
    EXPECT_TRUE (pixelNear (image, 10, 10, colour::bg, 0));   // no body at the centre
    EXPECT_GT (countNear (image, { 0, 0, 20, 20 }, colour::bg, 0), 0);
    EXPECT_LT (countNear (image, { 0, 0, 20, 20 }, colour::bg, 0), 20 * 20);
}

TEST (ThemeDrawing, HeaderBarWithLogoTitleAndSubtitle)
{
    const auto logo = juce::Drawable::createFromImageData (OBAssets::frwlogo_svg, (size_t) OBAssets::frwlogo_svgSize);
    const auto image = render (480, 64, [&] (juce::Graphics& g)
                               { theme::drawHeader (g, 480, logo.get(), "Orbitone", juce::String::fromUTF8 ("Slice  \xc2\xb7  chop  \xc2\xb7  vary  \xc2\xb7  free")); },
                               colour::bg);
    savePng (image, "theme-header");
    EXPECT_TRUE (pixelNear (image, 470, 5, theme::headerColour, 0));
    EXPECT_TRUE (pixelNear (image, 470, 55, colour::groove, 0));
    EXPECT_TRUE (pixelNear (image, 470, 60, colour::bg, 0));
    // The logo, 30 high and left-aligned: its ring's left edge at x = 18, its outer ring's top at y = 13
    // (61.6 wide at that height).
    EXPECT_TRUE (pixelNear (image, 19, 28, juce::Colour (0xfff4f1ea), 40));
    EXPECT_TRUE (pixelNear (image, 48, 14, juce::Colour (0xfff4f1ea), 40));
    EXPECT_TRUE (pixelNear (image, 48, 18, theme::headerColour, 40));   // the ring's hole, above the disc
    EXPECT_TRUE (pixelNear (image, 48, 28, juce::Colour (0xfff4f1ea), 40));   // the disc
    EXPECT_GT (countNear (image, { 102, 10, 360, 26 }, colour::text, 8), 40);      // the title
    EXPECT_GT (countNear (image, { 102, 34, 360, 12 }, colour::textFaint, 8), 10); // the subtitle
    EXPECT_EQ (countNear (image, { 80, 0, 20, 56 }, juce::Colour (0xfff4f1ea), 60), 0);   // nothing past the logo's box

    // Without a logo the header still draws.
    const auto bare = render (200, 56, [] (juce::Graphics& g) { theme::drawHeader (g, 200, nullptr, "Orbitone", {}); });
    EXPECT_TRUE (pixelNear (bare, 40, 28, theme::headerColour, 0));
}

TEST (ThemeDrawing, SheetOfEveryHelper)
{
    // One picture of every helper, for a person to look at; the probes check what the sheet fixes.
    const auto image = render (520, 300, [] (juce::Graphics& g)
    {
        theme::drawPlate (g, { 10, 10, 240, 130 }, 8);
        theme::drawSectionTitle (g, "Sound", { 20, 16, 220, 16 });
        theme::drawLcd (g, { 30, 40, 200, 60 }, 6);
        theme::drawScanlines (g, { 30, 40, 200, 60 }, 6);
        g.setColour (colour::slice (4));
        g.setFont (theme::lcdFont (10.5f));
        g.drawText ("+3", juce::Rectangle<float> (40, 50, 40, 14), juce::Justification::centred);
        theme::drawReverseMark (g, { 80, 50, 40, 14 }, 10.5f);
        theme::drawEngraved (g, "Feedback", { 20, 110, 220, 15 }, juce::Justification::centred, 10.5f);
        theme::drawFocusRing (g, { 16, 104, 228, 28 }, 6);

        float x = 270;
        for (const auto& [p, dim, bi] : { std::tuple { 0.0f, false, false }, std::tuple { 0.7f, false, false },
                                          std::tuple { 0.75f, false, true }, std::tuple { 0.9f, true, false } })
        {
            theme::drawKnob3D (g, { x, 10, 60, 60 }, p, knobStart, knobEnd, colour::vale, false, dim, bi);
            x += 62;
        }
        theme::drawKnob3D (g, { 270, 80, 130, 130 }, 0.6f, knobStart, knobEnd, colour::amber, true, false, false);
        theme::drawKnob3D (g, { 410, 80, 20, 20 }, 0.6f, knobStart, knobEnd, colour::accent, false, false, false);
        for (int i = 0; i < 16; ++i)
            theme::drawLed (g, { 20.0f + 14.0f * (float) i, 160 }, 4, colour::slice (i), i % 3 != 0);
    }, colour::bg);
    savePng (image, "theme-sheet");

    // The reverse mark points left: its left tip is filled, the box's top-left corner is not.
    const juce::Colour mark = colour::slice (4);
    EXPECT_TRUE (pixelNear (image, 101, 56, mark, 40));
    EXPECT_FALSE (pixelNear (image, 97, 54, mark, 40));
}
} // namespace obt::test
