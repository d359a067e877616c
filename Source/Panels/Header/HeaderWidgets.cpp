/*
 * Draws the header's small controls and handles the knob's label. A knob listens to its inner
 * slider: each reported change rewrites the label and is passed on as a whole number through
 * onValueChanged, while hovering and the end of a drag switch the label between value and resting
 * text. The buttons keep no drawing state of their own; they paint from the flags they are handed,
 * plus the enabled or toggle state. The two buttons with an image share one inset helper and one
 * silhouette routine.
 */
#include "Panels/Header/HeaderWidgets.h"

#include "Widgets/Palette.h"

//==============================================================================
void PresetTempoLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                               float startAngle, float endAngle, juce::Slider&)
{
    // One pixel is kept free on each side, then the largest circle is centred in what is left. In
    // a 40 x 30 area, w is 38, h and d are 28, and x0 is x + 1 + 5. The clamps keep a tiny slider
    // from giving negative sizes.
    const auto w = (float) juce::jmax (width - 2, 0);
    const auto h = (float) juce::jmax (height - 2, 0);
    const auto d = juce::jmin (w, h);
    const auto x0 = (float) x + 1.0f + (w - d) * 0.5f;
    const auto y0 = (float) y + 1.0f + (h - d) * 0.5f;
    const auto cx = x0 + d * 0.5f;
    const auto cy = y0 + d * 0.5f;

    g.setColour (juce::Colours::black.withAlpha (0.42f));
    g.fillEllipse (x0, y0, d, d);

    const auto arc = [&g, cx, cy] (float radius, float from, float to, juce::Colour colour, float stroke) {
        juce::Path p;
        p.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
        g.setColour (colour);
        g.strokePath (p, juce::PathStrokeType (stroke));
    };

    // Angles run clockwise in radians from the top, so the light rim covers about 187 to 335
    // degrees on the left and the dark one about 5 to 155 on the right.
    arc (0.49f * d, 3.2672563f, 5.8433623f, juce::Colours::white.withAlpha (0.16f), 1.1f);
    arc (0.49f * d, 0.0942478f, 2.7017698f, juce::Colours::black.withAlpha (0.36f), 1.5f);

    // An inset of 0.09 d on both sides of a 0.82 d body adds up to d, which keeps body and well
    // concentric. Change both factors together.
    const auto bd = juce::jmax (0.82f * d, 0.0f);
    const auto bx = x0 + 0.09f * d;
    const auto by = y0 + 0.09f * d;
    const auto base = Palette::tempoKnobFace.withAlpha (0.92f);
    juce::ColourGradient body (base.brighter (0.18f), bx + 0.28f * bd, by + 0.2f * bd,
                               base.darker (0.34f), bx + 0.82f * bd, by + 0.88f * bd, false);
    body.addColour (0.52, base);
    g.setGradientFill (body);
    g.fillEllipse (bx, by, bd, bd);

    const auto outlineCircle = [&g] (float ex, float ey, float size, juce::Colour colour) {
        g.setColour (colour);
        g.drawEllipse (ex, ey, size, size, 1.0f);
    };

    outlineCircle (bx + 1.0f, by + 1.0f, juce::jmax (bd - 2.0f, 0.0f), juce::Colours::white.withAlpha (0.10f));
    outlineCircle (bx + 0.5f, by + 0.5f, juce::jmax (bd - 1.0f, 0.0f), juce::Colours::black.withAlpha (0.18f));

    const auto valueRadius = 0.47f * bd;
    juce::Path value;
    // position runs from 0 to 1 between the two angles. With the angles the knob sets, 0.5 ends at
    // 1.25 pi + 0.75 pi = 2 pi, straight up.
    value.addCentredArc (bx + bd * 0.5f, by + bd * 0.5f, valueRadius, valueRadius, 0.0f,
                         startAngle, startAngle + position * (endAngle - startAngle), true);
    g.setColour (juce::Colours::white.withAlpha (0.55f));
    g.strokePath (value, juce::PathStrokeType (1.5f));
}

//==============================================================================
PresetTempoKnob::PresetTempoKnob()
    : formatter ([] (int v) { return juce::String (v); })
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setLookAndFeel (&lookAndFeel);
    slider.addListener (this);
    slider.addMouseListener (this, false);   // the knob's hover text follows the pointer over the slider too
    // The sweep is 270 degrees, from lower left over the top to lower right, with a quarter turn
    // left open at the bottom. The last argument stops a drag at the ends instead of wrapping
    // round.
    slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    addAndMakeVisible (slider);

    label.setText ("Tempo", juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (juce::Font ("Courier New", 11.0f, juce::Font::bold));
    label.setColour (juce::Label::textColourId, juce::Colours::black);
    // The label lets the mouse through, so hovering over it counts as hovering over the knob.
    label.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (label);
}

PresetTempoKnob::~PresetTempoKnob()
{
    // Undoes the constructor's registrations while the slider and lookAndFeel both still exist.
    slider.removeMouseListener (this);
    slider.setLookAndFeel (nullptr);
    slider.removeListener (this);
}

void PresetTempoKnob::setup (const juce::String& newName, std::function<juce::String (int)> newFormatter, bool showAlways)
{
    // Set the slider's range and starting value before calling setup: the label text is built from
    // the slider's value at the end of it.
    name = newName;
    formatter = std::move (newFormatter);
    showValueAlways = showAlways;
    showRestingText();
}

void PresetTempoKnob::setValue (double value, juce::NotificationType notification)
{
    slider.setValue (value, notification);

    // A silent change calls no listener, so the label has to be refreshed here; otherwise
    // sliderValueChanged does it.
    if (notification == juce::dontSendNotification)
        showRestingText();
}

juce::String PresetTempoKnob::getValueText() const
{
    const auto value = (int) slider.getValue();   // toward zero
    // An empty formatter falls back to the bare number.
    return formatter != nullptr ? formatter (value) : juce::String (value);
}

void PresetTempoKnob::showRestingText()
{
    label.setText (showValueAlways ? getValueText() : name, juce::dontSendNotification);
}

void PresetTempoKnob::mouseEnter (const juce::MouseEvent&) { label.setText (getValueText(), juce::dontSendNotification); }
void PresetTempoKnob::mouseExit (const juce::MouseEvent&) { showRestingText(); }

void PresetTempoKnob::resized()
{
    auto area = getLocalBounds();
    // The label has first claim on the height: at 40 px it gets 14 and the slider 26, at 10 px it
    // takes all and the slider gets none.
    label.setBounds (area.removeFromBottom (juce::jmin (14, area.getHeight())));
    slider.setBounds (area);
}

void PresetTempoKnob::sliderValueChanged (juce::Slider*)
{
    // Shows the value even when the resting text is the name, so a drag can be read as it happens.
    label.setText (getValueText(), juce::dontSendNotification);

    if (onValueChanged != nullptr)
        onValueChanged ((int) slider.getValue());
}

void PresetTempoKnob::sliderDragEnded (juce::Slider*)
{
    // A drag may end with the pointer off the knob, and then the resting text returns here. If the
    // pointer is still over the knob or a child, the value stays until mouseExit.
    if (! isMouseOver (true))
        showRestingText();
}

//==============================================================================
PresetNavButton::PresetNavButton (bool isNext)
    : juce::Button (isNext ? "PresetNext" : "PresetPrev"), next (isNext)
{
    setTooltip (isNext ? "Next Preset" : "Previous Preset");
}

void PresetNavButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto top = Palette::headerButtonTop;
    auto middle = Palette::headerButtonMiddle;
    auto bottom = Palette::headerButtonBottom;
    const auto enabled = isEnabled();

    // Disabled wins over pressed, and pressed over highlighted, so a disabled button shows no
    // reaction to the mouse.
    if (! enabled)
    {
        top = top.withMultipliedAlpha (0.48f);
        middle = middle.withMultipliedAlpha (0.48f);
        bottom = bottom.withMultipliedAlpha (0.48f);
    }
    else if (down)
    {
        top = top.darker (0.22f);
        middle = middle.darker (0.22f);
        bottom = bottom.darker (0.22f);
    }
    else if (highlighted)
    {
        top = top.brighter (0.1f);
        middle = middle.brighter (0.08f);
        bottom = bottom.brighter (0.04f);
    }

    const auto bounds = getLocalBounds().toFloat();
    juce::ColourGradient fill (top, 0.0f, bounds.getY(), bottom, 0.0f, bounds.getBottom(), false);
    fill.addColour (0.5, middle);
    g.setGradientFill (fill);
    g.fillRect (bounds);

    // The previous button sits directly above the next one, so its bottom line divides the pair.
    if (! next)
    {
        g.setColour (juce::Colours::black.withAlpha (0.28f));
        g.drawLine (bounds.getX() + 1.0f, bounds.getBottom() - 0.5f, bounds.getRight() - 1.0f, bounds.getBottom() - 0.5f, 1.0f);
    }

    // The margin is 31% of the shorter side: a 22 x 17 button gives about 5.3 px and a triangle of
    // roughly 11.5 x 6.5.
    const auto t = 0.31f * juce::jmin (bounds.getWidth(), bounds.getHeight());
    auto tri = juce::Rectangle<float> (bounds.getX() + t, bounds.getY() + t,
                                       juce::jmax (bounds.getWidth() - 2.0f * t, 0.0f),
                                       juce::jmax (bounds.getHeight() - 2.0f * t, 0.0f));

    // When pressed, the upper arrow moves down and the lower one up, each half a pixel towards the
    // dividing line.
    if (down && enabled)
        tri = tri.translated (0.0f, next ? -0.5f : 0.5f);

    juce::Path p;

    // y grows downwards, so the next arrow has its flat side on top and points down; the previous
    // one points up.
    if (next)
        p.addTriangle (tri.getX(), tri.getY(), tri.getRight(), tri.getY(), tri.getCentreX(), tri.getBottom());
    else
        p.addTriangle (tri.getCentreX(), tri.getY(), tri.getRight(), tri.getBottom(), tri.getX(), tri.getBottom());

    g.setColour (juce::Colours::black.withAlpha (enabled ? 0.88f : 0.32f));
    g.fillPath (p);
}

//==============================================================================
void drawIconSilhouette (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area, juce::Colour colour)
{
    if (! image.isValid())
        return;

    g.setColour (colour);
    // Rounding the area puts its edges on whole units. The final true makes the image act as a
    // mask for the colour set above.
    g.drawImage (image, area.toNearestInt().toFloat(),
                 juce::RectanglePlacement::xMid | juce::RectanglePlacement::yMid | juce::RectanglePlacement::onlyReduceInSize,
                 true);
}

namespace
{
    juce::Rectangle<float> insetArea (const juce::Component& c, float inset, float shrink)
    {
        // shrink is the total taken off each dimension, so the area is centred when it is twice
        // the inset.
        return { inset, inset, juce::jmax ((float) c.getWidth() - shrink, 0.0f), juce::jmax ((float) c.getHeight() - shrink, 0.0f) };
    }
}

void PanicIconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto colour = Palette::iconInk;
    auto area = insetArea (*this, 1.0f, 2.0f);

    if (down)
    {
        // Leaves 5.5 px at the left and top but 2.5 at the right and bottom, so the area both
        // shrinks and shifts by 1.5 px.
        area = insetArea (*this, 5.5f, 8.0f);
        colour = colour.withAlpha (0.78f);
    }
    else if (highlighted)
    {
        area = insetArea (*this, 2.5f, 5.0f);
    }

    drawIconSilhouette (g, image, area, colour);
}

void KeyboardIconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto colour = getToggleState() ? Palette::iconInk : Palette::iconOff;

    // Not exclusive with the pressed case: a button both highlighted and down is brightened first
    // and then darkened.
    if (highlighted)
        colour = colour.brighter (0.16f);

    if (down)
        colour = colour.darker (0.12f);

    drawIconSilhouette (g, image, insetArea (*this, 1.0f, 2.0f), colour);
}

void ExternalQuoteIconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto area = insetArea (*this, 1.0f, 2.0f);

    if (down)
    {
        g.setColour (juce::Colours::black.withAlpha (0.12f));
        g.fillRoundedRectangle (area, 5.0f);
    }
    else if (highlighted)
    {
        g.setColour (juce::Colours::white.withAlpha (0.10f));
        g.fillRoundedRectangle (area, 5.0f);
        g.setColour (juce::Colours::black.withAlpha (0.16f));
        g.drawRoundedRectangle (insetArea (*this, 1.5f, 3.0f), 5.0f, 1.0f);
    }
}
