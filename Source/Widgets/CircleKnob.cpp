/*
 * Draws a round knob and turns mouse gestures into changes of up to three numbers: the value of a
 * child slider, a percentage and an auxiliary integer. The slider gets no clicks of its own; the
 * knob receives them and passes on those that are meant for it. mouseDown decides which number a
 * press controls, and the flags it sets steer mouseDrag, mouseUp and the painting until the
 * release. Changes are clamped, stored and repainted before the owner's callback runs.
 */
#include "Widgets/CircleKnob.h"

#include "Widgets/MusicTypeface.h"
#include "Widgets/Palette.h"

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    // This range is Unicode's private use area, where the music font's symbols lie, so ordinary
    // text does not match.
    bool isMusicGlyph (juce::juce_wchar c) { return c >= 0xe000 && c <= 0xf8ff; }

    // Angles are in radians, clockwise from twelve o'clock, as JUCE's arcs count them: pi is the
    // bottom and 1.5 pi the left side.
    void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to, float width)
    {
        juce::Path arc;
        arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
        g.strokePath (arc, juce::PathStrokeType (width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
}

CircleKnob::CircleKnob (const juce::String& knobName, std::function<juce::String (int)> textOfValue)
    : valueToText (std::move (textOfValue))
{
    setName (knobName);
    slider.setLookAndFeel (&transparentLookAndFeel.get());
    // Without this the slider, which covers the whole knob, would take the presses itself and the
    // right-button and alt gestures would not reach mouseDown.
    slider.setInterceptsMouseClicks (false, false);
    slider.onValueChange = [this] { sliderValueChanged(); };
    addAndMakeVisible (slider);
}

CircleKnob::~CircleKnob()
{
    // JUCE requires a look and feel to outlive its use by a component, so the slider lets go of it
    // before the members are destroyed.
    slider.setLookAndFeel (nullptr);
}

void CircleKnob::setInteractive (bool shouldBeInteractive)
{
    // The flags are cleared even when the state stays the same. mouseUp returns early on a knob
    // that is not interactive, so it could not end a percent or aux drag that was under way.
    moved = false;
    percentDragging = false;
    auxDragging = false;

    if (interactive != shouldBeInteractive)
    {
        interactive = shouldBeInteractive;
        repaint();
    }
}

void CircleKnob::setRange (double min, double max, double interval)
{
    // JUCE's slider cannot hold a range without width: such a knob keeps its
    // one value, drawn with an empty arc, and its slider takes no gestures.
    singleValue = max <= min;

    if (singleValue)
    {
        // The width of 1 only gives the slider a valid range; the value stays at min, and
        // singleValue tells paint to leave the arc empty.
        slider.setRange (min, min + 1.0, 0.0);
        slider.setValue (min, juce::dontSendNotification);
        slider.setEnabled (false);
    }
    else
    {
        slider.setRange (min, max, interval);
        slider.setEnabled (true);
    }

    repaint();
}

void CircleKnob::setSliderValue (double value, juce::NotificationType notification)
{
    slider.setValue (value, notification);
}

void CircleKnob::setPercentValue (int newValue)
{
    const auto value = juce::jlimit (0, 100, newValue);

    if (value == percentValue)
        return;

    // The new value is stored before the callback, so a listener that sets the same value again
    // ends at the comparison above instead of looping.
    percentValue = value;
    repaint();

    if (onPercentChange)
        onPercentChange (value);
}

void CircleKnob::setAuxValue (int newValue)
{
    // The upper limit is raised to auxMin if it lies below it, since jlimit needs ordered limits.
    // With auxMin 5 and auxMax 2, every input gives 5.
    const auto value = juce::jlimit (auxMin, juce::jmax (auxMin, auxMax), newValue);

    if (value == auxValue)
        return;

    auxValue = value;
    repaint();

    if (onAuxChange)
        onAuxChange (value);
}

void CircleKnob::sliderValueChanged()
{
    // Style 2 lasts until the slider first reports a change; a value set through setSliderValue
    // without notification leaves it in place.
    if (colourStyle == 2)
        colourStyle = 0;

    repaint();

    // The cast drops the fraction, so 2.9 is reported as 2. paintText casts the same way, which
    // keeps the text and the reported value in step.
    if (onValueChange)
        onValueChange ((int) slider.getValue());
}

juce::Colour CircleKnob::getBaseColour() const
{
    switch (colourStyle)
    {
        case 1: return Palette::knobFaceRed.withAlpha (0.9f);
        case 2: return Palette::knobFaceGrey.withAlpha (0.7f);
        case 3: return Palette::knobFaceBone.withAlpha (0.9f);
        case 4: return Palette::knobFaceTeal.withAlpha (0.88f);
        case 5: return Palette::knobFaceViolet.withAlpha (0.88f);
        // The toggled state shows only here; styles 1 to 5 look the same either way.
        default: return (toggled ? Palette::knobFaceRed : Palette::knobFaceDefault).withAlpha (0.85f);
    }
}

void CircleKnob::resized()
{
    slider.setBounds (getLocalBounds());
}

//==============================================================================
void CircleKnob::mouseDown (const juce::MouseEvent& e)
{
    if (! interactive)
        return;

    moved = false;
    clickConsumed = false;

    const auto right = e.mods.isRightButtonDown();
    const auto alt = e.mods.isAltDown();

    // The order of these tests sets the priority of a right press: the callback first, then aux,
    // then percent. Holding alt skips the callback but still reaches the other two.
    if ((colourStyle == 1 || rightClickEnabled) && right && ! alt && onRightClick)
    {
        // Tells mouseUp to ignore the release, which would otherwise count as a click and call
        // onClick or flip the toggle.
        clickConsumed = true;
        onRightClick();
        return;
    }

    if (auxEnabled && right)
    {
        auxDragging = true;
        auxAtPress = auxValue;
        repaint();
        return;
    }

    auxDragging = false;
    auxAtPress = auxValue;

    if (percentEnabled && (right || alt))
    {
        percentDragging = true;
        percentAtPress = percentValue;
        repaint();
        return;
    }

    percentDragging = false;
    slider.mouseDown (e.getEventRelativeTo (&slider));
}

void CircleKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (! interactive)
        return;

    const auto distance = e.position.getDistanceFrom (e.mouseDownPosition);

    // Up to 3 pixels of jitter still count as a click, while an aux drag counts from the first
    // movement. Once set, the flag stays set even if the pointer returns to where it started.
    if (distance > (auxDragging ? 0.0f : 3.0f))
        moved = true;

    // Y grows downwards, so the offset is subtracted below and dragging up raises the value. It is
    // measured from the press rather than added up: from 90 percent, 30 pixels up gives 120,
    // clamped to 100, and coming back to 5 pixels up gives 95.
    const auto dy = (int) std::lround (e.position.y - e.mouseDownPosition.y);

    if (auxDragging)
        setAuxValue (auxAtPress - dy * auxDragStep);
    else if (percentDragging)
        setPercentValue (percentAtPress - dy);
    else
        slider.mouseDrag (e.getEventRelativeTo (&slider));
}

void CircleKnob::mouseUp (const juce::MouseEvent& e)
{
    if (! interactive)
        return;

    if (clickConsumed)
    {
        clickConsumed = false;
        return;
    }

    if (auxDragging)
    {
        auxDragging = false;
        repaint();

        if (! moved && onAuxClick)
            onAuxClick();

        return;
    }

    if (percentDragging)
    {
        percentDragging = false;
        repaint();
        return;
    }

    // The slider ends its own drag before any click callback runs.
    slider.mouseUp (e.getEventRelativeTo (&slider));

    if (moved)
        return;

    if (onClick)
    {
        onClick();
        return;
    }

    if (onToggle)
    {
        // Flipped before the callback, so onToggle already sees the new state. When onClick is
        // set, this point is not reached and the toggle stays as it was.
        toggled = ! toggled;
        repaint();
        onToggle();
    }
}

void CircleKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! interactive)
        return;

    if (auxEnabled && e.mods.isRightButtonDown())
    {
        // A deltaY of 0.1 moves the aux value by 5; movements that round to 0 change nothing.
        setAuxValue (auxValue + juce::roundToInt (wheel.deltaY * 50.0f));
        return;
    }

    if (percentEnabled && e.mods.isAltDown())
    {
        setPercentValue (percentValue + juce::roundToInt (wheel.deltaY * 20.0f));
        return;
    }

    if (! isEnabled() || ! slider.isEnabled())
    {
        // Handing the event to the base class lets a parent, such as a scrolling view, use the
        // wheel when the knob cannot.
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    // The axis with the larger movement wins, and horizontal movement counts with its sign turned
    // round.
    auto amount = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;

    if (wheel.isReversed)
        amount = -amount;

    if (amount == 0.0f)
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    const auto current = slider.getValue();
    // The wheel moves along the slider's length, so a skewed range would be followed too. On a
    // linear range of 0 to 100 at 50, an amount of 0.2 adds 0.03 to the proportion and gives 53.
    const auto proportion = juce::jlimit (0.0, 1.0, slider.valueToProportionOfLength (current) + amount * 0.15);
    const auto delta = slider.proportionOfLengthToValue (proportion) - current;

    if (delta != 0.0)
    {
        // A movement smaller than the interval would snap back to the current value, so it is
        // raised to one full step: with interval 1, a delta of 0.3 moves by 1.
        const auto step = juce::jmax (std::abs (delta), slider.getInterval());
        slider.setValue (current + (delta > 0.0 ? step : -step), juce::sendNotificationSync);
    }
}

//==============================================================================
void CircleKnob::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat().reduced (1.0f);
    const auto D = juce::jmin (bounds.getWidth(), bounds.getHeight());
    const auto square = juce::Rectangle<float> (D, D).withCentre (bounds.getCentre());
    const auto centre = square.getCentre();
    // Taking 9 percent off each side leaves a disc of 0.82 D, which is the d that the face, the
    // arc and the texts are scaled by.
    const auto disc = square.reduced (0.09f * D);
    const auto d = juce::jmax (0.82f * D, 0.0f);

    g.setColour (juce::Colours::black.withAlpha (0.42f));
    g.fillEllipse (square);

    g.setColour (juce::Colours::white.withAlpha (0.16f));
    strokeArc (g, centre, 0.49f * D, 1.04f * pi, 1.86f * pi, 1.1f);
    g.setColour (juce::Colours::black.withAlpha (0.36f));
    strokeArc (g, centre, 0.49f * D, 0.03f * pi, 0.86f * pi, 1.5f);

    const auto base = getBaseColour();
    juce::ColourGradient body (base.brighter (0.22f), disc.getX() + 0.28f * d, disc.getY() + 0.2f * d,
                               base.darker (0.38f), disc.getX() + 0.82f * d, disc.getY() + 0.88f * d, false);
    body.addColour (0.52, base);
    g.setGradientFill (body);
    g.fillEllipse (disc);

    const auto innerEdge = disc.reduced (1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.drawEllipse (innerEdge, 1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.18f));
    g.drawEllipse (disc.reduced (0.5f), 1.0f);

    const auto min = slider.getMinimum();
    const auto max = slider.getMaximum();
    const auto proportion = max > min && ! singleValue ? (float) juce::jlimit (0.0, 1.0, (slider.getValue() - min) / (max - min)) : 0.0f;

    if (proportion > 0.0f)
    {
        g.setColour (juce::Colours::white.withAlpha (0.55f));
        // The arc starts at the lower left and spans at most 1.5 pi. At half the range it ends at
        // 2 pi, straight up.
        strokeArc (g, centre, 0.47f * d, 1.25f * pi, 1.25f * pi + 1.5f * pi * proportion, 1.5f);
    }

    // Fills the disc from the bottom like a vessel: a fraction of 0.25 covers its lowest quarter.
    // The clip is confined to the inner block, so the outline is drawn without it.
    const auto paintFill = [&] (float fraction, juce::Colour fill, juce::Colour outline) {
        const auto f = juce::jlimit (0.0f, 1.0f, fraction);
        {
            juce::Graphics::ScopedSaveState state (g);
            juce::Path clip;
            clip.addEllipse (disc);
            g.reduceClipRegion (clip);
            g.setColour (fill);
            g.fillRect (disc.getX(), disc.getY() + (1.0f - f) * d, d, f * d);
        }
        g.setColour (outline);
        g.drawEllipse (innerEdge, 1.0f);
    };

    if (percentDragging && percentEnabled)
        paintFill ((float) percentValue / 100.0f, Palette::knobPercentFill.withAlpha (0.72f), juce::Colours::white.withAlpha (0.14f));
    else if (auxDragging && auxEnabled)
        paintFill ((float) (auxValue - auxMin) / (float) juce::jmax (auxMax - auxMin, 1),
                   juce::Colours::black.withAlpha (0.62f), juce::Colours::white.withAlpha (0.1f));

    // Without this function no text is drawn, not even during a percent or aux drag; paintText
    // relies on the check, as calling an empty std::function throws.
    if (valueToText)
        paintText (g, disc, d);

    if (! interactive)
    {
        // Painted last, so that the veil dims the text along with the face.
        g.setColour (Palette::knobAuxWell.withAlpha (0.62f));
        g.fillEllipse (disc);
    }
}

void CircleKnob::paintText (juce::Graphics& g, juce::Rectangle<float> disc, float d)
{
    juce::String text;

    if (auxDragging && auxEnabled)
        text = auxValueToText ? auxValueToText (auxValue) : juce::String (auxValue);
    else if (percentDragging && percentEnabled)
        text = juce::String (percentValue) + "%";
    else
        text = valueToText ((int) slider.getValue());

    // An empty text gives the null character here, which matches neither special case and ends in
    // the plain drawing below.
    const auto first = text[0];
    const auto textArea = disc.toNearestInt();

    if (isMusicGlyph (first))
    {
        paintGlyphText (g, text, disc, d);
        return;
    }

    if (first == 0x2191 || first == 0x2193)
    {
        paintArrow (g, disc, d, first == 0x2191);
        return;
    }

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (juce::jmax (0.32f * d, 8.0f), juce::Font::bold));
    // Texts such as "+100%" are squeezed rather than cut to "+...".
    g.drawFittedText (text, textArea, juce::Justification::centred, 1, 0.55f);
}

/** A note value drawn with the music font (dotted when the text says so), its suffix below it. */
void CircleKnob::paintGlyphText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> disc, float d)
{
    const auto first = text[0];
    const auto centre = disc.getCentre();
    const auto textArea = disc.toNearestInt();

    auto suffix = text.substring (1);
    const auto dotted = suffix.startsWithChar ('.');

    if (dotted)
        suffix = suffix.substring (1);

    auto glyphText = juce::String::charToString (first);

    // The dot joins the note in one string, so both are measured, scaled and centred as a single
    // shape.
    if (dotted)
        glyphText += juce::String::charToString ((juce::juce_wchar) 0xe1e7);

    juce::Path glyph;
    const auto drawn = [&] {
        if (! glyphPathForText (glyphText, glyph))
            return false;

        const auto b = glyph.getBounds();

        // A glyph without extent would make the divisions below blow up, so it is treated as not
        // drawn and the text fallback takes over.
        if (b.getWidth() <= 0.001f || b.getHeight() <= 0.001f)
            return false;

        // The tighter of the two limits wins. With d 40, an undotted glyph of 10 by 30 could grow
        // 2.48 times in width but only 0.73 times in height, so 0.73 is used.
        const auto scale = juce::jmin ((dotted ? 0.7f : 0.62f) * d / b.getWidth(), 0.55f * d / b.getHeight());
        g.setColour (juce::Colours::white);
        // The glyph's centre moves to the origin before scaling; otherwise the scaling would also
        // shift it away from the knob's centre.
        g.fillPath (glyph, juce::AffineTransform::translation (-b.getCentreX(), -b.getCentreY()).scaled (scale).translated (centre.x, centre.y));
        return true;
    }();

    if (! drawn)
    {
        auto fallback = glyphFallbackText (first);

        if (fallback.isEmpty())
            fallback = text;

        if (dotted)
            fallback += ".";

        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (juce::jmax (0.3f * d, 8.0f), juce::Font::bold));
        g.drawFittedText (fallback, textArea, juce::Justification::centred, 1, 0.75f);
    }

    if (suffix.isNotEmpty())
    {
        g.setColour (juce::Colours::white.withAlpha (0.92f));
        g.setFont (juce::Font (juce::jmax (0.22f * d, 7.0f), juce::Font::bold));
        g.drawFittedText (suffix, textArea, juce::Justification::centredBottom, 1, 0.7f);
    }
}

void CircleKnob::paintArrow (juce::Graphics& g, juce::Rectangle<float> disc, float d, bool up)
{
    const auto box = disc.reduced (0.26f * d, 0.2f * d);
    const auto x = box.getCentreX();
    const auto tipY = up ? box.getY() : box.getBottom();
    const auto tailY = up ? box.getBottom() : box.getY();
    // The head's strokes end a quarter of the height back from the tip, on the side of the tail.
    const auto headY = tipY + (up ? 0.25f : -0.25f) * box.getHeight();
    const auto spread = juce::jmax (0.34f * box.getWidth(), 2.0f);
    const auto width = juce::jmax (0.045f * d, 1.0f);

    g.setColour (juce::Colours::white);
    g.drawLine (x, tailY, x, tipY, width);
    g.drawLine (x, tipY, x - spread, headY, width);
    g.drawLine (x, tipY, x + spread, headY, width);
}

//==============================================================================
void setTooltipIfSettable (juce::Component& component, const juce::String& tooltip)
{
    // A component without a settable tooltip is left alone, so callers need not know its type.
    if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (&component))
        client->setTooltip (tooltip);
}

// Codepoints that share a length share a text. An empty result means there is no substitute, and
// paintGlyphText then shows the original text.
juce::String glyphFallbackText (juce::juce_wchar codepoint)
{
    switch (codepoint)
    {
        case 0xe1d0:
        case 0xe4e2: return "2/1";
        case 0xe1d2:
        case 0xe4e3: return "1/1";
        case 0xe1d3:
        case 0xe4e4: return "1/2";
        case 0xe1d5:
        case 0xe4e5: return "1/4";
        case 0xe1d7:
        case 0xe4e6: return "1/8";
        case 0xe1d9:
        case 0xe4e7: return "1/16";
        case 0xe1db:
        case 0xe4e8: return "1/32";
        case 0xe1dd: return "1/64";
        case 0xe511: return "8va";
        case 0xe512: return "8vb";
        case 0xe515: return "15ma";
        case 0xe516: return "15mb";
        default: return {};
    }
}
