/*
 * Computes two figures about the pattern, paints them with a note glyph, and runs four pane
 * buttons beside them. The step count comes from the interval sequence and the octave span from
 * the interval list walked for that many steps, so a change to either recomputes both. A click
 * goes out through onPaneButtonClicked and alters nothing here; the look changes when
 * setPaneStates is called. The text takes the space that resized leaves to the left of the
 * buttons.
 */
#include "Panels/Displays/TextDisplayStats.h"

#include "Widgets/EmbeddedResources.h"
#include "Widgets/MusicTypeface.h"
#include "Widgets/Palette.h"

namespace
{
    const juce::Colour inkColour = juce::Colours::black.withAlpha (0.88f);
    constexpr float textHeight = 11.0f;
    constexpr float glyphBoxFactor = 1.25f;

    const char* const iconFiles[] = { "displays_icon.png", "text_icon.png", "comments_icon.png", "settings_icon.png" };
    const char* const tooltips[] = { "Dynamic Display", "Text Display", "Comments", "Settings" };

    /** The icon in one colour, each pixel keeping its own alpha. */
    juce::Image tinted (const juce::Image& source, juce::Colour tint)
    {
        if (! source.isValid())
            return {};

        juce::Image result (juce::Image::ARGB, source.getWidth(), source.getHeight(), true);
        const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < source.getHeight(); ++y)
            for (int x = 0; x < source.getWidth(); ++x)
            {
                const auto alpha = in.getPixelColour (x, y).getAlpha();
                // The alpha of the tint itself is replaced, so the icon's soft edges survive while
                // its colours are dropped.
                out.setPixelColour (x, y, alpha == 0 ? juce::Colours::transparentBlack : tint.withAlpha (alpha));
            }

        return result;
    }
}

TextDisplayStats::TextDisplayStats()
{
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        auto& button = buttons[i];
        addAndMakeVisible (button);
        button.setTooltip (tooltips[i]);
        // The index doubles as the PaneButton value, so the enum, the file names, the tooltips and
        // the shown flags must keep the same order. The callback is looked up at the click and can
        // be assigned after construction.
        button.onClick = [this, i] {
            if (onPaneButtonClicked != nullptr)
                onPaneButtonClicked ((PaneButton) i);
        };

        const auto icon = embeddedImage (iconFiles[i]);
        // Two images for each button, the shown tint at the even index and the hidden one after
        // it: button 2 uses 4 and 5. updateButtonImages relies on this order.
        icons[i * 2] = tinted (icon, juce::Colours::black);
        icons[i * 2 + 1] = tinted (icon, Palette::paneIconLight);
    }

    updateButtonImages();
}

TextDisplayStats::~TextDisplayStats()
{
    if (intervalSequence != nullptr)
        intervalSequence->removeChangeListener (this);
}

void TextDisplayStats::setIntervalSequence (IntervalSequence* sequence)
{
    if (intervalSequence != nullptr)
        intervalSequence->removeChangeListener (this);

    intervalSequence = sequence;

    if (intervalSequence != nullptr)
        intervalSequence->addChangeListener (this);

    recomputeFigures();
}

void TextDisplayStats::changeListenerCallback (juce::ChangeBroadcaster*)
{
    recomputeFigures();
}

void TextDisplayStats::setIntervalList (const std::vector<int>& list)
{
    if (&list != &intervalList)
        intervalList = list;

    recomputeFigures();
}

void TextDisplayStats::setPaneStates (bool dynamicDisplayShown, bool textDisplayShown, bool commentsShown, bool settingsShown)
{
    const std::array<bool, 4> states { { dynamicDisplayShown, textDisplayShown, commentsShown, settingsShown } };

    if (states == shown)
        return;

    shown = states;
    updateButtonImages();
    repaint();
}

void TextDisplayStats::updateButtonImages()
{
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        const auto isShown = shown[i];
        const auto& icon = icons[i * 2 + (isShown ? 0 : 1)];
        auto& button = buttons[i];
        // Sent without notification, so that a state set by the owner does not come back as a
        // button event.
        button.setToggleState (isShown, juce::dontSendNotification);
        button.setImages (false, true, true,
                          icon, 1.0f, juce::Colours::transparentBlack,
                          icon, 1.0f, juce::Colours::black.withAlpha (isShown ? 0.1f : 0.06f),
                          icon, 1.0f, juce::Colours::black.withAlpha (0.16f));
    }
}

void TextDisplayStats::recomputeFigures()
{
    const auto oldSpan = octaveSpan;
    const auto oldCount = stepCount;
    octaveSpan = stepCount = -1;

    if (intervalSequence != nullptr)
    {
        const auto n = (int) intervalSequence->getPitchClasses().size();

        // Both are needed: the cycle gives the number of steps, and an empty list would make the
        // modulo below divide by zero. Otherwise both figures stay at -1, which stands for no
        // figures.
        if (n > 0 && ! intervalList.empty())
        {
            auto sum = 0, highest = 0, lowest = 0;
            const auto length = intervalList.size();

            for (int i = 1; i < n; ++i)
            {
                sum += intervalList[(size_t) (i - 1) % length];
                highest = juce::jmax (highest, sum);
                lowest = juce::jmin (lowest, sum);
            }

            // Rounds up to whole octaves. Intervals 4, 3, 5 with 3 steps reach the sums 0, 4, 7,
            // so (7 + 11) / 12 gives 1; a span of 13 gives 2, and a single repeated note 0. The
            // step that closes the cycle is not walked.
            octaveSpan = (highest - lowest + 11) / 12;
            stepCount = n;
        }
    }

    if (octaveSpan != oldSpan || stepCount != oldCount)
        repaint();
}

void TextDisplayStats::resized()
{
    const auto h = getHeight();
    const auto s = juce::jmax (0, juce::jmin (h - 4, 22));
    const auto groupWidth = 4 * s + 3 * 4;
    // The 22 is the three gaps of 4 and a margin of 5 on each side. At height 24 the buttons are
    // 20 wide and need 102; in a width of 300 they start at 203. In a width of 80 they start at 5
    // instead, and the fourth, at 77, lies past the limit of 75 and gets width 0.
    const auto fits = getWidth() >= 4 * s + 22;
    const auto start = fits ? getWidth() - 5 - groupWidth : 5;
    const auto limit = getWidth() - 5;

    for (int i = 0; i < 4; ++i)
    {
        const auto x = start + i * (s + 4);
        const auto w = fits ? s : juce::jlimit (0, s, limit - x);
        buttons[(size_t) i].setBounds (x, 2, w, juce::jmax (0, h - 4));
    }

    repaint();
}

juce::Rectangle<float> TextDisplayStats::textBox() const
{
    const auto left = 5.0f;
    // Depends on the button positions, so it is valid after resized. When the buttons start at the
    // left margin, the box has no width.
    const auto right = juce::jmax (left, (float) buttons[0].getX() - 6.0f);
    return { left, 2.0f, right - left, (float) juce::jmax (0, getHeight() - 4) };
}

juce::String TextDisplayStats::getLeftText() const
{
    if (octaveSpan < 0 || stepCount < 0)
        return "[ -- ]";

    return "[ " + juce::String (octaveSpan) + " oct | " + juce::String (stepCount) + " ";
}

bool TextDisplayStats::eighthNoteOutline (juce::Typeface* typeface, juce::Rectangle<float> box, juce::Path& out)
{
    if (typeface == nullptr)
        return false;

    juce::Path outline;

    if (! glyphPathForText (typeface, juce::String::charToString ((juce::juce_wchar) 0xe1d7), outline))
        return false;

    const auto bounds = outline.getBounds();

    // A blank glyph has no size to scale by; out is left untouched on each failure.
    if (bounds.getWidth() <= 0.001f || bounds.getHeight() <= 0.001f)
        return false;

    // The glyph is scaled by its own height, to 0.648 of the box: 12.96 in a box 20 high. It is
    // moved to the origin first, because scaling about the origin would otherwise shift it away
    // from the centre.
    const auto scale = 0.72f * 0.9f * box.getHeight() / bounds.getHeight();
    outline.applyTransform (juce::AffineTransform::translation (-bounds.getCentreX(), -bounds.getCentreY())
                                .scaled (scale)
                                .translated (box.getCentreX(), box.getCentreY()));
    out = std::move (outline);
    return true;
}

void TextDisplayStats::drawEighthNote (juce::Graphics& g, juce::Typeface* typeface, juce::Rectangle<float> box)
{
    g.setColour (inkColour);
    juce::Path outline;

    if (eighthNoteOutline (typeface, box, outline))
    {
        g.fillPath (outline);
        return;
    }

    g.setFont (juce::Font (textHeight));
    g.drawText (juce::String::charToString ((juce::juce_wchar) 0x266a), box, juce::Justification::centred, false);
}

void TextDisplayStats::paint (juce::Graphics& g)
{
    g.fillAll (Palette::windowBackground);

    const auto box = textBox();
    g.setColour (inkColour);
    juce::Font font (textHeight);
    g.setFont (font);

    if (octaveSpan < 0 || stepCount < 0)
    {
        g.drawText ("[ -- ]", box, juce::Justification::centredLeft, false);
        return;
    }

    const auto left = getLeftText();
    const juce::String right (" ]");
    const auto total = font.getStringWidthFloat (left) + glyphBoxFactor * textHeight + font.getStringWidthFloat (right);

    // Shrinks the text in proportion to the room: a total of 80 in a box of 60 turns height 11
    // into 8.25. Below 7 it shrinks no further, and the clip region cuts off the rest. The widths
    // are measured again afterwards.
    if (box.getWidth() > 1.0f && box.getWidth() < total)
        font.setHeight (juce::jmax (7.0f, textHeight * box.getWidth() / juce::jmax (1.0f, total)));

    g.setFont (font);
    const auto leftWidth = font.getStringWidthFloat (left);
    const auto glyphWidth = glyphBoxFactor * font.getHeight();

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (box.getSmallestIntegerContainer());
    g.drawText (left, box.withWidth (leftWidth), juce::Justification::centredLeft, false);

    const auto glyphBox = juce::Rectangle<float> (box.getX() + leftWidth, box.getY(), glyphWidth, box.getHeight());
    auto typeface = musicTypeface();
    drawEighthNote (g, typeface.get(), glyphBox);

    g.setColour (inkColour);
    // drawEighthNote may have set its own font for the fallback character, so the fitted one is
    // restored for the bracket.
    g.setFont (font);
    g.drawText (right, juce::Rectangle<float> (glyphBox.getRight(), box.getY(), font.getStringWidthFloat (right) + 1.0f, box.getHeight()),
                juce::Justification::centredLeft, false);
}
