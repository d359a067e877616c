/*
 * Draws knobs that show a whole number as a filled circle with an arc and text, and paints shaded
 * buttons and combo boxes. A knob leaves its value, range and drag handling to an inner slider
 * that does not take mouse clicks itself: the knob receives the events and passes them on in the
 * slider's coordinates. The slider's change callback then repaints the knob and reports the new
 * value, and painting reads the value back from the slider. The button and combo drawing keeps no
 * state and works from the control's colours and size at each call.
 */
#include "Widgets/SequenceKnobs.h"

#include "Widgets/MusicTypeface.h"
#include "Widgets/CircleKnob.h"
#include "Widgets/Palette.h"

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    juce::Rectangle<float> knobSquare (const juce::Component& c)
    {
        // Leaves at least one pixel free on each side: a 40 by 30 knob gets a square of 28. The
        // floor of 0 keeps a tiny component from giving a negative side.
        const auto side = (float) juce::jmax (0, juce::jmin (c.getWidth() - 2, c.getHeight() - 2));
        return juce::Rectangle<float> (side, side).withCentre (c.getLocalBounds().toFloat().getCentre());
    }

    float proportionOf (const juce::Slider& s)
    {
        const auto lo = s.getMinimum(), hi = s.getMaximum();
        // The test avoids dividing by zero when the range has no width.
        return hi > lo ? (float) ((s.getValue() - lo) / (hi - lo)) : 0.0f;
    }

    void drawValueArc (juce::Graphics& g, juce::Rectangle<float> square, float p)
    {
        if (p <= 0.0f || square.isEmpty())
            return;

        // With a side of 28 the radius is 13.16, so the 1.5 wide stroke ends at 13.91, just inside
        // the face's radius of 14.
        const auto radius = 0.47f * square.getWidth();
        juce::Path arc;
        // Angles run clockwise from the top. The arc starts at the lower left (225 degrees) and
        // sweeps up to 270 degrees: p = 0.5 ends at the top, p = 1 at the lower right.
        arc.addCentredArc (square.getCentreX(), square.getCentreY(), radius, radius, 0.0f,
                           1.25f * pi, 1.25f * pi + 1.5f * pi * p, true);
        g.setColour (juce::Colours::white.withAlpha (0.45f));
        g.strokePath (arc, juce::PathStrokeType (1.5f));
    }

    bool isNoteGlyph (juce::juce_wchar c)
    {
        // The set has gaps, such as 0xe1d1 and 0xe1d4, so a simple range test would accept too
        // much.
        for (auto glyph : { 0xe1d0, 0xe1d2, 0xe1d3, 0xe1d5, 0xe1d7, 0xe1d9, 0xe1db, 0xe1dd })
            if ((int) c == glyph)
                return true;

        return false;
    }

    /** A range the slider can hold: one without width becomes one unit wide. */
    void applyRange (juce::Slider& slider, int& lo, int& hi, int minimum, int maximum)
    {
        lo = minimum;
        // Reversed limits collapse onto the minimum: 5 and 3 give lo = hi = 5, so the slider spans
        // 5 to 6, holds 5 and is disabled.
        hi = juce::jmax (minimum, maximum);
        const auto value = juce::jlimit ((double) lo, (double) hi, slider.getValue());
        slider.setRange (lo, hi > lo ? hi : lo + 1, 1.0);
        // Silent, so a new range can move the value without onValueChange being called; a caller
        // that needs to know must read it back.
        slider.setValue (value, juce::dontSendNotification);
        slider.setEnabled (hi > lo);
    }
}

//==============================================================================
SequenceSliderKnob::SequenceSliderKnob()
{
    slider.setLookAndFeel (&transparentLookAndFeel.get());
    // Clicks pass through the slider to the knob, which can then tell clicks and shift presses
    // from drags before forwarding them.
    slider.setInterceptsMouseClicks (false, false);
    slider.setRange (0, 1, 1);
    // Runs for notified changes only, whether they come from the mouse or from setValue.
    slider.onValueChange = [this] {
        repaint();

        if (onValueChange)
            onValueChange ((int) slider.getValue());
    };
    addAndMakeVisible (slider);
}

// Detaches the look-and-feel first, as a JUCE component must not be left pointing at one that is
// destroyed before it.
SequenceSliderKnob::~SequenceSliderKnob() { slider.setLookAndFeel (nullptr); }

void SequenceSliderKnob::setRange (int minimum, int maximum)
{
    applyRange (slider, rangeMin, rangeMax, minimum, maximum);
    repaint();
}

void SequenceSliderKnob::setValue (int value, juce::NotificationType notification)
{
    // Clamps to the knob's own limits, not the slider's, because a range without width is stored
    // one unit wider: with limits 5 and 5 the slider alone would accept 6.
    slider.setValue (juce::jlimit (rangeMin, rangeMax, value), notification);
    // Needed for silent changes, which do not reach the callback that repaints.
    repaint();
}

void SequenceSliderKnob::mouseDrag (const juce::MouseEvent& e) { slider.mouseDrag (e.getEventRelativeTo (&slider)); }

void SequenceSliderKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The slider hands a wheel it does not take (while disabled) to its parent, this knob,
    // which would hand it back for ever: such a wheel goes on to the knob's own parent.
    if (slider.isEnabled() && slider.isScrollWheelEnabled())
        slider.mouseWheelMove (e.getEventRelativeTo (&slider), wheel);
    else
        juce::Component::mouseWheelMove (e, wheel);
}

void SequenceSliderKnob::resized() { slider.setBounds (getLocalBounds()); }

//==============================================================================
juce::String SequenceGreyCircleKnob::getValueText() const
{
    const auto v = getValue();

    if (valueToText)
        return valueToText (v);

    // Only a range that reaches below zero shows a plus sign: in -12 to 12 a 3 reads "+3" and 0
    // stays "0", while in 0 to 12 a 3 reads "3". A custom valueToText bypasses this.
    if (rangeMin < 0 && v >= 1)
        return "+" + juce::String (v);

    return juce::String (v);
}

void SequenceGreyCircleKnob::mouseDown (const juce::MouseEvent& e)
{
    pressPosition = e.position;
    moved = false;
    slider.mouseDown (e.getEventRelativeTo (&slider));
}

void SequenceGreyCircleKnob::mouseDrag (const juce::MouseEvent& e)
{
    // Once set, moved stays set until the next press, so dragging away and back to the start does
    // not count as a click. Drags are forwarded whatever their length.
    if (e.position.getDistanceFrom (pressPosition) > 3.0f)
        moved = true;

    SequenceSliderKnob::mouseDrag (e);
}

void SequenceGreyCircleKnob::mouseUp (const juce::MouseEvent& e)
{
    // The slider's gesture is ended before onClick runs, so the callback does not act in the
    // middle of a drag.
    slider.mouseUp (e.getEventRelativeTo (&slider));

    // The release point is tested too, in case the mouse went further than the last drag event
    // showed.
    if (! moved && e.position.getDistanceFrom (pressPosition) <= 3.0f && onClick)
        onClick();
}

void SequenceGreyCircleKnob::paint (juce::Graphics& g)
{
    const auto square = knobSquare (*this);
    const auto side = square.getWidth();
    g.setColour (Palette::sequenceKnobFace.withAlpha (0.75f));
    g.fillEllipse (square);
    drawValueArc (g, square, proportionOf (slider));

    g.setColour (juce::Colours::white.withAlpha (0.9f));
    // A side of 28 gives a height of 8.4; below about 23 the minimum of 7 takes over.
    g.setFont (juce::Font (juce::jmax (0.3f * side, 7.0f), juce::Font::bold));
    const auto area = square.toNearestInt();

    if (label.isNotEmpty())
        g.drawFittedText (label + "\n" + getValueText(), area, juce::Justification::centred, 2);
    else
        g.drawFittedText (getValueText(), area, juce::Justification::centred, 1);
}

//==============================================================================
SequenceKnobWithLabel::SequenceKnobWithLabel (const juce::String& labelText, std::function<juce::String (int)> toText)
    : label (labelText), valueToText (std::move (toText))
{
}

juce::String SequenceKnobWithLabel::getValueText() const
{
    return valueToText ? valueToText (getValue()) : juce::String (getValue());
}

void SequenceKnobWithLabel::mouseDown (const juce::MouseEvent& e)
{
    // A shift press is kept from the slider. The flag is flipped before onToggle runs, so the new
    // state is in place when the callback is called.
    if (e.mods.isShiftDown())
    {
        toggled = ! toggled;
        repaint();

        if (onToggle)
            onToggle();

        return;
    }

    slider.mouseDown (e.getEventRelativeTo (&slider));
}

void SequenceKnobWithLabel::mouseUp (const juce::MouseEvent& e) { slider.mouseUp (e.getEventRelativeTo (&slider)); }

void SequenceKnobWithLabel::paint (juce::Graphics& g)
{
    const auto square = knobSquare (*this);
    const auto side = square.getWidth();
    g.setColour (Palette::sequenceKnobFace.withAlpha (0.6f));
    g.fillEllipse (square);
    drawValueArc (g, square, proportionOf (slider));

    const auto text = getValueText();
    juce::juce_wchar glyph = 0;

    // glyph stays 0 when the text holds none of the listed codepoints, and the value is then drawn
    // as ordinary text.
    for (auto c = text.getCharPointer(); ! c.isEmpty(); ++c)
        if (isNoteGlyph (*c))
        {
            glyph = text[0];
            break;
        }

    auto valueArea = square;

    if (label.isNotEmpty())
    {
        const auto top = juce::jmin (side, (float) juce::roundToInt (0.42f * side));
        // removeFromTop also shrinks valueArea, so the value is laid out in what is left: of a
        // side of 28 the label takes 12 and the value 16.
        auto labelArea = valueArea.removeFromTop (top);
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        g.setFont (juce::Font (juce::jmax (0.24f * side, 7.0f), juce::Font::bold));
        g.drawFittedText (label, labelArea.toNearestInt(), juce::Justification::centred, 1);
    }

    g.setColour (juce::Colours::white.withAlpha (0.9f));
    juce::Path outline;

    if (glyph != 0 && glyphPathForCodepoint (glyph, outline))
    {
        const auto fit = valueArea.reduced (2.0f);
        const auto b = outline.getBounds();

        // An empty outline would divide by zero below, and a value area 4 or less high leaves no
        // room after the reduction; both fall through to text.
        if (b.getWidth() > 0.001f && b.getHeight() > 0.001f && fit.getWidth() > 0 && fit.getHeight() > 0)
        {
            // The smaller ratio keeps the proportions. A 10 by 30 outline in a 24 by 12 space
            // gives 0.78 * 0.4 = 0.312, so it is drawn about 3.1 by 9.4.
            const auto scale = 0.78f * juce::jmin (fit.getWidth() / b.getWidth(), fit.getHeight() / b.getHeight());
            // The order matters: the outline is centred on the origin first, so that scaling does
            // not shift it, and only then moved to the middle of the value area.
            outline.applyTransform (juce::AffineTransform::translation (-b.getCentreX(), -b.getCentreY())
                                        .scaled (scale)
                                        .translated (valueArea.getCentreX(), valueArea.getCentreY()));
            g.fillPath (outline);
            return;
        }
    }

    auto shown = text;

    if (glyph != 0)
    {
        // Reached when the glyph could not be drawn as an outline. If there is no fallback text
        // either, the original text is shown.
        auto fallback = glyphFallbackText (glyph);

        if (fallback.isNotEmpty())
        {
            // The fallback is looked up from a single character, so a dot elsewhere in the text
            // has to be added again.
            if (text.containsChar ((juce::juce_wchar) 0xe1e7) || text.containsChar ('.'))
                fallback << ".";

            shown = fallback;
        }
    }

    g.setFont (juce::Font (juce::jmax (0.32f * side, 7.0f), juce::Font::bold));
    g.drawFittedText (shown, valueArea.toNearestInt(), juce::Justification::centred, 1);
}

//==============================================================================
void VeltoVintageControlsLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                                            bool highlighted, bool down)
{
    // One pixel less, together with the 0.5 offset of area, puts the shape's edge half a pixel
    // inside the button: a width of 60 spans 0.5 to 59.5.
    const auto w = (float) juce::jmax (0, button.getWidth() - 1);
    const auto h = (float) juce::jmax (0, button.getHeight() - 1);

    if (w <= 0.0f || h <= 0.0f)
        return;

    const auto r = juce::jmin (0.33f * h, 7.0f);
    // A fully transparent background counts as not set.
    const auto base = background.isTransparent() ? Palette::controlFaceUnset : background;
    juce::Colour top, bottom;

    if (button.getToggleState())
    {
        top = base.brighter (0.34f).interpolatedWith (Palette::controlBrassLight, 0.30f);
        bottom = base.darker (0.18f).interpolatedWith (Palette::controlBrassDark, 0.24f);
    }
    else
    {
        top = base.brighter (0.2f);
        bottom = base.darker (0.34f);
    }

    // Pressed wins over highlighted, and either one adjusts the shades already chosen for the
    // toggle state.
    if (down)
    {
        top = top.darker (0.18f);
        bottom = bottom.darker (0.06f);
    }
    else if (highlighted)
    {
        top = top.brighter (0.12f);
    }

    const juce::Rectangle<float> area (0.5f, 0.5f, w, h);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.5f, bottom, 0.0f, 0.5f + h, false));
    g.fillRoundedRectangle (area, r);

    g.setColour (juce::Colours::black.withAlpha (0.48f));
    g.drawRoundedRectangle (area, r, 1.2f);

    const auto inset = area.reduced (1.4f);
    g.setColour (Palette::controlGlint.withAlpha (down ? 0.10f : 0.18f));
    g.drawRoundedRectangle (inset, juce::jmax (r - 1.5f, 1.0f), 0.7f);

    // The sheen covers about the top third: for h = 23 it is 8.28 high. It is at least 2 high but
    // never taller than the inset.
    const auto sheen = inset.withHeight (juce::jmin (inset.getHeight(), juce::jmax (0.36f * h, 2.0f)));
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.18f), 0.0f, sheen.getY(),
                                             juce::Colours::white.withAlpha (0.0f), 0.0f, sheen.getBottom(), false));
    g.fillRoundedRectangle (sheen, juce::jmax (r - 2.0f, 1.0f));

    g.setColour (juce::Colours::black.withAlpha (0.42f));
    const auto lineHeight = juce::jmin (h, 1.0f);
    g.fillRect (juce::Rectangle<float> (0.5f, 0.5f + h - lineHeight, w, lineHeight));
}

juce::Font VeltoVintageControlsLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // A height of 20 gives 11.6; 15 and below give 9, and 24 and above give 13.5.
    return juce::Font (juce::jlimit (9.0f, 13.5f, 0.58f * (float) buttonHeight), juce::Font::bold);
}

void VeltoVintageControlsLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));
    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                             : juce::TextButton::textColourOffId);

    if (colour.isTransparent())
        colour = Palette::controlTextUnset;

    // Unlike in the background, highlighting and pressing both apply here when they occur
    // together.
    if (highlighted)
        colour = colour.brighter (0.08f);

    if (down)
        colour = colour.darker (0.08f);

    const auto boxW = button.getWidth() < 5 ? 0 : button.getWidth() - 4;
    const auto boxH = button.getHeight() < 3 ? 0 : button.getHeight() - 2;
    const auto text = button.getButtonText();

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    // The dark copy sits one pixel below the text in either state. Pressing moves both down by
    // one, so the label seems to sink.
    g.drawFittedText (text, 2, down ? 3 : 2, boxW, boxH, juce::Justification::centred, 1);
    g.setColour (colour);
    g.drawFittedText (text, 2, down ? 2 : 1, boxW, boxH, juce::Justification::centred, 1);
}

void VeltoVintageControlsLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool down,
                                                    int, int, int, int, juce::ComboBox& box)
{
    auto base = box.findColour (juce::ComboBox::backgroundColourId);

    // Same rule as for buttons: fully transparent means not set.
    if (base.isTransparent())
        base = Palette::controlFaceUnset;

    const auto w = (float) juce::jmax (0, width - 1);
    const auto h = (float) juce::jmax (0, height - 1);
    const auto r = juce::jmin (0.33f * h, 7.0f);
    const auto top = down ? base.brighter (0.08f) : base.brighter (0.22f);
    const auto bottom = down ? base.darker (0.08f) : base.darker (0.32f);
    const juce::Rectangle<float> area (0.5f, 0.5f, w, h);

    g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.5f, bottom, 0.0f, 0.5f + h, false));
    g.fillRoundedRectangle (area, r);
    g.setColour (juce::Colours::black.withAlpha (0.48f));
    g.drawRoundedRectangle (area, r, 1.1f);
    g.setColour (Palette::controlGlint.withAlpha (0.16f));
    g.drawRoundedRectangle (juce::Rectangle<float> (1.9f, 1.9f, w - 2.8f, h - 2.8f), juce::jmax (r - 1.5f, 1.0f), 0.7f);

    // Sizes the arrow from the box alone; the button area passed in is ignored. For w = 99, a is
    // 13 and l is 5, so the arrow runs from x = 90.5 to 95.5.
    const auto a = juce::jmin (0.24f * w, 13.0f, w);
    const auto l = a - 8.0f;

    // Small boxes get no arrow: it needs a width of at least 43 and a height of at least 14.
    if (l > 2.0f && h - 10.0f > 2.0f)
    {
        const auto x0 = w + 4.5f - a;
        juce::Path arrow;
        // Two corners on top and one below make it point down; it grows with the box's height
        // while its width stops at 5.
        arrow.addTriangle (x0, 5.5f, x0 + l, 5.5f, x0 + l / 2.0f, h - 10.0f + 5.5f);
        g.setColour (Palette::controlGlint.withAlpha (0.32f));
        g.fillPath (arrow);
        g.setColour (juce::Colours::black.withAlpha (0.25f));
        g.strokePath (arrow, juce::PathStrokeType (0.7f));
    }
}

juce::Font VeltoVintageControlsLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return juce::Font (juce::jlimit (9.0f, 12.5f, 0.58f * (float) box.getHeight()), juce::Font::bold);
}

void VeltoVintageControlsLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Keeps the text clear of the arrow: in a box 80 wide the label ends at 68 and the arrow
    // starts at 70.5. The floor of 1 keeps the label from vanishing in tiny boxes.
    label.setBounds (2, 1, juce::jmax (box.getWidth() - 14, 1), juce::jmax (box.getHeight() - 2, 1));
    label.setJustificationType (juce::Justification::centred);
    label.setFont (getComboBoxFont (box));
}
