// The palette, the typeface set and the drawing helpers of the window.

#include "Theme.h"

#include "BinaryData.h"

#include <array>
#include <cmath>

namespace obt::theme
{
namespace
{
// The sixteen slice colours as ARGB words. colour::slice masks its index into 0..15, so list
// position 17 reuses entry 1.
constexpr juce::uint32 sliceTable[16] = {
    0xffff6fb5, 0xffff7a8a, 0xffff8f5e, 0xffffb35c, 0xffffd45c, 0xffd8e05a, 0xff9fe36a, 0xff5fe0a0,
    0xff4fe0d0, 0xff4fd1ff, 0xff5fa8ff, 0xff7f8cff, 0xff9b7bff, 0xffc07bff, 0xffe07bf0, 0xffff7bd0,
};

// The five faces, made once per process from the embedded fonts. A face that cannot be made stays null.
struct Typefaces
{
    // Each fonts entry fills the faces slot of the same index, in the same order as the Face enum,
    // because typeface() indexes faces by the enum's value.
    Typefaces()
    {
        const std::pair<const char*, int> fonts[] = {
            { OBAssets::InterRegular_ttf, OBAssets::InterRegular_ttfSize },
            { OBAssets::InterMedium_ttf, OBAssets::InterMedium_ttfSize },
            { OBAssets::InterSemiBold_ttf, OBAssets::InterSemiBold_ttfSize },
            { OBAssets::SpaceGroteskMedium_ttf, OBAssets::SpaceGroteskMedium_ttfSize },
            { OBAssets::SpaceGroteskBold_ttf, OBAssets::SpaceGroteskBold_ttfSize },
        };
        // createSystemTypefaceFor builds each face from the embedded bytes. A face that fails
        // leaves its slot null, and make() guards against that.
        for (size_t i = 0; i < faces.size(); ++i)
            faces[i] = juce::Typeface::createSystemTypefaceFor (fonts[i].first, (size_t) fonts[i].second);
    }

    ~Typefaces()
    {
        // Released in reverse slot order.
        for (size_t i = faces.size(); i-- > 0;)
            faces[i] = nullptr;
    }

    // Indexed by (size_t) Face, five slots for the five enum values.
    std::array<juce::Typeface::Ptr, 5> faces;
};

// A function-local static, so the set is built on first use and only once, with thread-safe
// initialisation under C++11 rules. Every later call returns the same set.
const Typefaces& faces()
{
    static const Typefaces set;
    return set;
}

// Every named font function below goes through here, so a face that is missing gives a default
// font at the requested height.
juce::Font make (Face face, float size)
{
    // JUCE 7 dereferences the typeface of a Font made from a null one: fall back to the default face.
    auto tf = typeface (face);
    if (tf == nullptr)
        return juce::Font (size);
    return juce::Font (tf).withHeight (size);
}

// Keeps the sizes of shrunk rectangles at zero or above: halfPixelIn of a rectangle 0.6 wide gives
// width 0, not -0.4.
float nonNegative (float v) noexcept { return juce::jmax (0.0f, v); }

// Angle 0 points straight up and grows clockwise, because screen y grows downwards. For example,
// angle pi/2 gives (cx + d, cy), matching the angles addCentredArc uses in drawKnob3D.
juce::Point<float> onCircle (float cx, float cy, float d, float angle) noexcept
{
    return { cx + d * std::sin (angle), cy - d * std::cos (angle) };
}
} // namespace

// The mask also maps negative indices: -1 & 15 is 15 in two's complement.
juce::Colour colour::slice (int index) noexcept
{
    return juce::Colour (sliceTable[index & 15]);
}

juce::Typeface::Ptr typeface (Face face)
{
    // The slot may be null; callers that build fonts go through make().
    return faces().faces[(size_t) face];
}

juce::Font body (float size, bool strong) { return make (strong ? Face::interMedium : Face::interRegular, size); }
juce::Font uiBold (float size) { return make (Face::interSemiBold, size); }
juce::Font display (float size, bool bold) { return make (bold ? Face::spaceGroteskBold : Face::spaceGroteskMedium, size); }
// Caption is the font of engraved labels and section titles; the extra kerning of 0.1 is a
// proportion of the font height.
juce::Font caption (float size) { return make (Face::interSemiBold, size).withExtraKerningFactor (0.1f); }
juce::Font lcdFont (float size) { return make (Face::spaceGroteskMedium, size).withExtraKerningFactor (0.04f); }

// The line is laid out at the origin with its baseline at y = 0, so the top of the box is
// negative. getBoundingBox over all glyphs (-1), including whitespace, gives the width that
// drawSectionTitle sizes its box with.
juce::Rectangle<float> stringBounds (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement ga;
    ga.addLineOfText (font, text, 0.0f, 0.0f);
    return ga.getBoundingBox (0, -1, true);
}

juce::Rectangle<float> halfPixelIn (juce::Rectangle<float> r) noexcept
{
    // A 1-pixel stroke centred on these edges then lies exactly inside r. For example, a rectangle
    // at x 0 and 100 wide becomes x 0.5 and 99 wide, and its stroke covers 0..100.
    return { r.getX() + 0.5f, r.getY() + 0.5f, nonNegative (r.getWidth() - 1.0f), nonNegative (r.getHeight() - 1.0f) };
}

//==============================================================================

void drawFocusRing (juce::Graphics& g, juce::Rectangle<float> r, float radius)
{
    g.setColour (colour::focus.withAlpha (0.9f));
    g.drawRoundedRectangle (halfPixelIn (r), radius, 1.5f);
}

void drawPlate (juce::Graphics& g, juce::Rectangle<float> r, float radius)
{
    // Plates keep corners of at least 10 pixels: a radius of 6 still draws 10.
    const float corner = juce::jmax (radius, 10.0f);
    g.setColour (colour::plate);
    g.fillRoundedRectangle (r, corner);
    g.setColour (colour::groove);
    g.drawRoundedRectangle (halfPixelIn (r), corner, 1.0f);
}

void drawLcd (juce::Graphics& g, juce::Rectangle<float> r, float radius)
{
    // The gradient runs from a darkened lcdLine at the top to lcd at the bottom of r.
    g.setGradientFill (juce::ColourGradient::vertical (colour::lcdLine.darker (0.35f), r.getY(), colour::lcd, r.getBottom()));
    g.fillRoundedRectangle (r, radius);
    g.setColour (colour::groove);
    g.drawRoundedRectangle (halfPixelIn (r), radius, 1.0f);
}

void drawEngraved (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> r,
                   juce::Justification justification, float size)
{
    // The size is capped at 10.5, so a request for 14 draws at 10.5. The text is upper-cased and
    // drawn without an ellipsis.
    g.setFont (caption (juce::jmin (size, 10.5f)));
    g.setColour (colour::textFaint.brighter (0.25f));
    g.drawText (text.toUpperCase(), r, justification, false);
}

SectionTitleLayout sectionTitleLayout (juce::Rectangle<float> r, float titleWidth) noexcept
{
    SectionTitleLayout l;
    const float boxW = titleWidth + 16.0f;
    // Worked example: with r at (0,0) and 200x20, and a title 40 wide, boxW is 56 and the box sits
    // at (72, 2) with size 56x16. ruleY is 10, the left rule runs 0..66 and the right rule runs
    // 134..200.
    l.box = { r.getX() + (r.getWidth() - boxW) / 2.0f, r.getY() + (r.getHeight() - 16.0f) / 2.0f, boxW, 16.0f };
    // The rule goes through the box's vertical middle, rounded to a whole pixel so the 1-pixel
    // rule lands on a single row.
    const float ruleY = std::round (l.box.getY() + 8.0f);   // half away from zero
    const float leftEnd = l.box.getX() - 6.0f;
    const float rightStart = l.box.getRight() + 6.0f;
    l.leftRule = { r.getX(), ruleY, nonNegative (leftEnd - r.getX()), 1.0f };
    l.rightRule = { rightStart, ruleY, nonNegative (r.getRight() - rightStart), 1.0f };
    return l;
}

void drawSectionTitle (juce::Graphics& g, const juce::String& title, juce::Rectangle<float> r)
{
    const auto font = caption (10.0f);
    const auto text = title.toUpperCase();
    // The text is measured upper-cased and in the same font it is drawn with, so the box and rules
    // fit the text as it appears.
    const auto l = sectionTitleLayout (r, stringBounds (font, text).getWidth());
    g.setFont (font);
    g.setColour (colour::textDim);
    g.drawText (text, l.box, juce::Justification::centred, false);
    g.setColour (colour::groove);
    g.fillRect (l.leftRule);
    g.fillRect (l.rightRule);
}

void drawScanlines (juce::Graphics& g, juce::Rectangle<float> r, float radius)
{
    // The saved state restores the clip and the fill when the function returns, so the rounded
    // clip does not limit later drawing.
    juce::Graphics::ScopedSaveState saved (g);
    juce::Path clip;
    clip.addRoundedRectangle (r, radius);
    g.reduceClipRegion (clip);
    // The sheen covers the top 40% of r and fades from 3.5% white to fully clear.
    const float h = 0.4f * r.getHeight();
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::white.withAlpha (0.035f), r.getY(),
                                                       juce::Colours::white.withAlpha (0.0f), r.getY() + h));
    g.fillRect (r.withHeight (h));
}

void drawLed (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour c, bool on)
{
    // When lit, a halo at 30% alpha extends 0.8 radius past the dot. At radius 3 the dot is 6
    // across and the halo 10.8. An unlit LED ignores c.
    const auto dot = juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre);
    if (on)
    {
        g.setColour (c.withAlpha (0.3f));
        g.fillEllipse (dot.expanded (0.8f * radius));
        g.setColour (c);
        g.fillEllipse (dot);
    }
    else
    {
        g.setColour (colour::textFaint.withAlpha (0.45f));
        g.fillEllipse (dot);
    }
}

KnobGeometry knobGeometry (juce::Rectangle<float> r) noexcept
{
    KnobGeometry k;
    // Worked example: an 80x100 area gives s 80, side 76 and radius 38. The track is 0.09 * 38 =
    // 3.42, limited to 3.4. The arc radius is 38 - 1.7 - 1 = 35.3 and the body radius is 35.3 -
    // 1.7 - 3.8 = 29.8.
    const float s = juce::jmin (r.getWidth(), r.getHeight());
    const float side = nonNegative (s - 4.0f);
    k.cx = r.getCentreX();
    k.cy = r.getCentreY();
    k.radius = side / 2.0f;
    // Above radius 60 the track is a fixed 6; below, it follows the radius within 2.5..3.4.
    k.track = k.radius > 60.0f ? 6.0f : juce::jlimit (2.5f, 3.4f, 0.09f * k.radius);
    k.arcRadius = k.radius - k.track / 2.0f - 1.0f;
    k.bodyRadius = k.arcRadius - k.track / 2.0f - juce::jmax (0.1f * k.radius, 3.0f);
    return k;
}

ValueArc valueArc (float proportion, float startAngle, float endAngle, bool bipolar) noexcept
{
    // Example: with proportion 0.25 and angles -2.5..2.5, v is -1.25. A bipolar arc then runs
    // -1.25..0 from the centre, while a unipolar one runs -2.5..-1.25. A bipolar knob at 0.5 or a
    // unipolar knob at 0 has no visible arc.
    const float v = startAngle + proportion * (endAngle - startAngle);
    const float from = bipolar ? startAngle + (endAngle - startAngle) / 2.0f : startAngle;
    ValueArc a;
    a.from = juce::jmin (v, from);
    a.to = juce::jmax (v, from);
    a.visible = std::abs (v - from) > 0.001f;
    return a;
}

void drawKnob3D (juce::Graphics& g, juce::Rectangle<float> r, float proportion, float startAngle, float endAngle,
                 juce::Colour tint, bool hover, bool dimmed, bool bipolar)
{
    const auto k = knobGeometry (r);
    const float R = k.radius, T = k.track, A = k.arcRadius, cx = k.cx, cy = k.cy;
    const float alpha = dimmed ? 0.35f : 1.0f;
    // Paints in layers: groove track, value glow and arc, shadow, body, rims, then pointer. Later
    // layers sit on top of earlier ones.
    const juce::PathStrokeType stroke (T, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (cx, cy, A, A, 0.0f, startAngle, endAngle, true);
    g.setColour (colour::groove);
    g.strokePath (track, stroke);

    // The pointer angle, computed with the same formula valueArc uses for its end.
    const float v = startAngle + proportion * (endAngle - startAngle);
    const auto arc = valueArc (proportion, startAngle, endAngle, bipolar);
    if (arc.visible)
    {
        const auto c = dimmed ? colour::textFaint : tint;
        juce::Path value;
        value.addCentredArc (cx, cy, A, A, 0.0f, arc.from, arc.to, true);
        g.setColour (c.withAlpha (0.22f * alpha));
        // The glow is the same arc stroked 2.4 times as wide at 22% of the alpha, underneath the
        // main arc.
        g.strokePath (value, juce::PathStrokeType (2.4f * T, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        // The gradient runs diagonally from bottom-left to top-right across the knob square.
        g.setGradientFill (juce::ColourGradient (c.withAlpha (alpha), cx - R, cy + R,
                                                 c.brighter (0.35f).withAlpha (alpha), cx + R, cy - R, false));
        g.strokePath (value, stroke);
    }

    const float B = k.bodyRadius;
    // Knobs too small for a body of radius 5 stop here, as a track and value arc only.
    if (B < 5.0f)
        return;
    const float D = 2.0f * B;
    const juce::Rectangle<float> bodyCircle (cx - B, cy - B, D, D);

    // Knobs with radius above 60 get a deeper, wider shadow and a dot pointer. The dot is 8
    // pixels, placed 12 pixels inside the body edge. Smaller knobs get a line from 35% to 85% of
    // the body radius, with its width kept within 1.6..2.4.
    const bool big = R > 60.0f;
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillEllipse (bodyCircle.translated (0.0f, big ? 4.0f : 2.0f).expanded (big ? 3.0f : 1.0f));

    g.setGradientFill (juce::ColourGradient::vertical (colour::plateHi.brighter (hover ? 0.12f : 0.06f), bodyCircle.getY(),
                                                       colour::plate, bodyCircle.getBottom()));
    g.fillEllipse (bodyCircle);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.drawEllipse (bodyCircle, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    // An inner highlight ring 1.5 pixels inside the dark rim.
    g.drawEllipse ({ cx - B + 1.5f, cy - B + 1.5f, nonNegative (D - 3.0f), nonNegative (D - 3.0f) }, 1.0f);

    if (big)
    {
        g.setColour ((dimmed ? colour::textFaint : tint).withAlpha (alpha));
        g.fillEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre (onCircle (cx, cy, B - 12.0f, v)));
    }
    else
    {
        g.setColour ((dimmed ? colour::textFaint : colour::text).withAlpha (alpha));
        g.drawLine (juce::Line<float> (onCircle (cx, cy, 0.35f * B, v), onCircle (cx, cy, 0.85f * B, v)),
                    juce::jlimit (1.6f, 2.4f, 0.09f * B));
    }
}

void drawHeader (juce::Graphics& g, int width, juce::Drawable* logo, const juce::String& title,
                 const juce::String& subtitle)
{
    g.setColour (headerColour);
    // The header is a fixed 56 pixels tall, and its bottom pixel row at y 55 is the groove line.
    g.fillRect (0, 0, width, 56);
    g.setColour (colour::groove);
    g.fillRect (0, 55, width, 1);

    // The logo fits a 76x30 box, aligned left and centred vertically. Title and subtitle start at
    // x 102, to its right.
    if (logo != nullptr)
        logo->drawWithin (g, { 18.0f, 13.0f, 76.0f, 30.0f },
                          juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid, 1.0f);

    g.setColour (colour::text);
    g.setFont (display (24.0f, true));
    g.drawText (title.toUpperCase(), juce::Rectangle<float> (102.0f, 10.0f, 360.0f, 26.0f), juce::Justification::centredLeft, false);

    g.setColour (colour::textFaint);
    g.setFont (caption (9.5f));
    g.drawText (subtitle.toUpperCase(), juce::Rectangle<float> (102.0f, 34.0f, 360.0f, 12.0f), juce::Justification::centredLeft, false);
}

void drawReverseMark (juce::Graphics& g, juce::Rectangle<float> r, float size)
{
    // About the glyph's size in the display face: 0.6 em wide and high, pointing left.
    const float w = 0.6f * size, h = 0.6f * size;
    // The triangle has its apex at the left middle and its base on the right edge of a square 0.6
    // times the size: size 10 gives 6x6.
    const auto box = juce::Rectangle<float> (w, h).withCentre (r.getCentre());
    juce::Path p;
    p.addTriangle (box.getX(), box.getCentreY(), box.getRight(), box.getY(), box.getRight(), box.getBottom());
    g.fillPath (p);
}
} // namespace obt::theme
