/*
 * Draws each tooltip from back to front: drop shadow, vertical gradient fill, gloss over the upper
 * part, dark outline, inner rim, then the text over its own shadow. The constructor makes this
 * object the look of the window it owns, so the window calls back into drawTooltip whenever it
 * paints.
 */
#include "Widgets/TooltipLookAndFeel.h"

#include "Widgets/Palette.h"

TooltipManager::VeltoTooltipLookAndFeel::VeltoTooltipLookAndFeel (juce::Component* parent, int delayMs)
    : window (parent, delayMs)
{
    // The shadow and the rounded corners leave pixels partly or wholly unpainted, so the window
    // has to let what lies behind it show through.
    window.setOpaque (false);
    window.setLookAndFeel (this);
}

TooltipManager::VeltoTooltipLookAndFeel::~VeltoTooltipLookAndFeel()
{
    window.setLookAndFeel (nullptr);
}

void TooltipManager::VeltoTooltipLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    // The box keeps 2 px free on every side for the shadow: a tooltip 100 px wide gets a box from
    // x = 2 to x = 98.
    const auto w = (float) juce::jmax (width - 4, 0);
    const auto h = (float) juce::jmax (height - 4, 0);

    if (w <= 0.0f || h <= 0.0f)
        return;

    const juce::Rectangle<float> box (2.0f, 2.0f, w, h);

    juce::DropShadow (juce::Colours::black.withAlpha (0.52f), 5, { 0, 2 }).drawForRectangle (g, box.toNearestInt());

    g.setGradientFill (juce::ColourGradient (Palette::tooltipTop, 2.0f, 2.0f,
                                             Palette::tooltipBottom, 2.0f, h + 2.0f, false));
    g.fillRoundedRectangle (box, 8.0f);

    // The gloss covers 42% of the box but at least 3 px, and never more than the inset area: h =
    // 26 gives 10.92, while h = 4 gives 1.6.
    const auto glossHeight = juce::jmin (juce::jmax (h * 0.42f, 3.0f), juce::jmax (h - 2.4f, 0.0f));
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.13f), 3.2f, 3.2f,
                                             juce::Colours::white.withAlpha (0.0f), 3.2f, glossHeight + 3.2f, false));
    g.fillRoundedRectangle ({ 3.2f, 3.2f, juce::jmax (w - 2.4f, 0.0f), glossHeight }, 6.6f);

    g.setColour (juce::Colours::black.withAlpha (0.48f));
    g.drawRoundedRectangle (box, 8.0f, 1.2f);
    g.setColour (Palette::tooltipRim.withAlpha (0.38f));
    g.drawRoundedRectangle ({ 3.2f, 3.2f, juce::jmax (w - 2.4f, 0.0f), juce::jmax (h - 2.4f, 0.0f) }, 6.8f, 0.8f);

    const auto textWidth = juce::jmax (width - 20, 0);
    const auto textHeight = juce::jmax (height - 10, 0);
    g.setFont (juce::Font (12.5f, juce::Font::bold));

    // The same text is drawn twice, the dark copy 1 px lower, so both calls need the same size and
    // line limit or the shadow would wrap differently.
    g.setColour (juce::Colours::black.withAlpha (0.42f));
    g.drawFittedText (text, 10, 6, textWidth, textHeight, juce::Justification::centredLeft, 4, 0.0f);
    g.setColour (Palette::tooltipText.withAlpha (0.97f));
    g.drawFittedText (text, 10, 5, textWidth, textHeight, juce::Justification::centredLeft, 4, 0.0f);
}
