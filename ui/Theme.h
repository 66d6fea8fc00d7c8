#pragma once

// The window's look: the palette, the slice colours, the five embedded typefaces with the fonts made from
// them, and the drawing helpers that every painted part of the window shares.

#include <juce_gui_basics/juce_gui_basics.h>

namespace obt::theme
{
namespace colour
{
    inline const juce::Colour bg { 0xff121519 };
    inline const juce::Colour plate { 0xff1a1e23 };
    inline const juce::Colour plateHi { 0xff232830 };
    inline const juce::Colour plateLo { 0xff1a1e23 };   // the same as plate on purpose
    inline const juce::Colour groove { 0xff2c323a };
    inline const juce::Colour lcd { 0xff0b0e12 };
    inline const juce::Colour lcdLine { 0xff1f262e };
    inline const juce::Colour text { 0xffe9edf0 };
    inline const juce::Colour textDim { 0xffa9b1b9 };
    inline const juce::Colour textFaint { 0xff6e7782 };
    inline const juce::Colour accent { 0xffe0673f };
    inline const juce::Colour accentHot { 0xffffa36b };
    inline const juce::Colour wave { 0xff5fe0bd };
    inline const juce::Colour waveDim { 0xff2d6b5b };
    inline const juce::Colour amber { 0xffffbf5e };
    inline const juce::Colour focus { 0xff79b8e6 };
    inline const juce::Colour clip { 0xffff5d6c };
    inline const juce::Colour drift { 0xffff7a59 };
    inline const juce::Colour driftHot { 0xffffb35c };
    inline const juce::Colour vale { 0xff9b7bff };
    inline const juce::Colour valeCool { 0xff4fd1ff };
    inline const juce::Colour voice { 0xffff6fb5 };
    inline const juce::Colour voiceHot { 0xffffa0d2 };

    /** The colour of the slice at list position `index`; every integer maps to one (index AND 15). */
    juce::Colour slice (int index) noexcept;
} // namespace colour

/** The fill of the header bar. */
inline const juce::Colour headerColour { 0xff181c21 };

//==============================================================================
// Typefaces and fonts

/** The five embedded faces, in the order of the typeface set. */
enum class Face
{
    interRegular,
    interMedium,
    interSemiBold,
    spaceGroteskMedium,
    spaceGroteskBold
};

/** The process-wide typeface of a face, made once from the embedded font; null when it could not be made. */
juce::Typeface::Ptr typeface (Face face);

juce::Font body (float size, bool strong);
juce::Font uiBold (float size);
juce::Font display (float size, bool bold);
juce::Font caption (float size);
juce::Font lcdFont (float size);

/** The bounds of a line of text set in a font, with its baseline at y = 0. */
juce::Rectangle<float> stringBounds (const juce::Font& font, const juce::String& text);

//==============================================================================
// Drawing helpers. Areas that would have a negative width or height draw as empty.

void drawFocusRing (juce::Graphics& g, juce::Rectangle<float> r, float radius);
void drawPlate (juce::Graphics& g, juce::Rectangle<float> r, float radius);
void drawLcd (juce::Graphics& g, juce::Rectangle<float> r, float radius);
void drawEngraved (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> r,
                   juce::Justification justification, float size);
void drawSectionTitle (juce::Graphics& g, const juce::String& title, juce::Rectangle<float> r);
void drawScanlines (juce::Graphics& g, juce::Rectangle<float> r, float radius);
void drawLed (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, bool on);
void drawKnob3D (juce::Graphics& g, juce::Rectangle<float> r, float proportion, float startAngle, float endAngle,
                 juce::Colour tint, bool hover, bool dimmed, bool bipolar);
void drawHeader (juce::Graphics& g, int width, juce::Drawable* logo, const juce::String& title,
                 const juce::String& subtitle);

/** The reverse mark (a left-pointing triangle, as the glyph U+25C0 would show it), centred in r, for text of
    the given size, in the current colour. The display face has no such glyph. */
void drawReverseMark (juce::Graphics& g, juce::Rectangle<float> r, float size);

//==============================================================================
// The geometry behind the drawing, as plain values

/** Where drawKnob3D puts a knob in an area. */
struct KnobGeometry
{
    float cx = 0, cy = 0;   // centre
    float radius = 0;       // R: half the side of the knob square
    float track = 0;        // T: width of the track and value arc
    float arcRadius = 0;    // A
    float bodyRadius = 0;   // B; the knob has a body only when it is at least 5
};

KnobGeometry knobGeometry (juce::Rectangle<float> r) noexcept;

/** The angles between which the value arc runs (smaller first); equal when there is no value arc. */
struct ValueArc
{
    float from = 0, to = 0;
    bool visible = false;
};

ValueArc valueArc (float proportion, float startAngle, float endAngle, bool bipolar) noexcept;

/** The box of a section title and its two rules, for a title of width titleWidth in r. */
struct SectionTitleLayout
{
    juce::Rectangle<float> box, leftRule, rightRule;
};

SectionTitleLayout sectionTitleLayout (juce::Rectangle<float> r, float titleWidth) noexcept;

/** r moved in by half a pixel on every side, its size never below 0. */
juce::Rectangle<float> halfPixelIn (juce::Rectangle<float> r) noexcept;
} // namespace obt::theme
