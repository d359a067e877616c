/*
 * Builds a row of tab buttons with a separator and reports clicks as tab values, not button
 * positions. stepFxTabsInOrder links the two for clicks, lookup and colouring, so its order must
 * match the text and tooltip arrays. A click only calls onTabChosen; the colours change when
 * showTab is called.
 */
#include "Panels/StepEffects/StepTabStrip.h"

#include "Panels/StepEffects/StepPanelGeometry.h"
#include "Widgets/Palette.h"

namespace
{
    constexpr int tabCount = (int) stepFxTabsInOrder.size();

    const char* const tabTexts[tabCount] = { "Intervals", "Steps", "Stacks", "Midi", "Matrix" };
    const char* const tabTooltips[tabCount] = { "Intervals", "Steps", "Stacks", "MIDI", "Pattern Matrix" };

    int tabButtonIndex (int tab)
    {
        for (int i = 0; i < tabCount; ++i)
            if (stepFxTabsInOrder[(size_t) i] == tab)
                return i;

        // An unknown tab falls back to the first button, so getTabButton has a valid reference to
        // return.
        return 0;
    }
}

StepTabStrip::StepTabStrip (juce::LookAndFeel& buttonLookAndFeel)
{
    for (int i = 0; i < tabCount; ++i)
    {
        auto& button = tabButtons[(size_t) i];
        button.setButtonText (tabTexts[i]);
        button.setTooltip (tabTooltips[i]);
        button.setLookAndFeel (&buttonLookAndFeel);
        // onTabChosen is read at click time, so it may be set after construction; i is copied
        // because the loop variable is gone by then.
        button.onClick = [this, i] {
            if (onTabChosen)
                onTabChosen (stepFxTabsInOrder[(size_t) i]);
        };
    }

    tabSeparator.setText ("|", juce::dontSendNotification);
    tabSeparator.setFont (juce::Font (13.0f, juce::Font::bold));
    tabSeparator.setColour (juce::Label::textColourId, juce::Colours::black.withAlpha (0.86f));
    tabSeparator.setJustificationType (juce::Justification::centred);
}

StepTabStrip::~StepTabStrip()
{
    // The look and feel belongs to the caller and must live at least until here, where the buttons
    // let go of it.
    for (auto& button : tabButtons)
        button.setLookAndFeel (nullptr);
}

void StepTabStrip::addTo (juce::Component& parent)
{
    for (auto& button : tabButtons)
        parent.addAndMakeVisible (button);

    parent.addAndMakeVisible (tabSeparator);
}

juce::TextButton& StepTabStrip::getTabButton (int tab)
{
    return tabButtons[(size_t) tabButtonIndex (tab)];
}

void StepTabStrip::showTab (int tab)
{
    for (int i = 0; i < tabCount; ++i)
    {
        const auto shown = stepFxTabsInOrder[(size_t) i] == tab;
        auto& button = tabButtons[(size_t) i];
        button.setColour (juce::TextButton::buttonColourId, shown ? Palette::pinnedFace : Palette::otherFace);
        button.setColour (juce::TextButton::textColourOffId, shown ? Palette::pinnedText : Palette::otherText);
    }
}

void StepTabStrip::layout (juce::Rectangle<int>& strip)
{
    // Both arrays run left to right and pair by index. The separator takes the second place with
    // 16, so later buttons sit one place beyond their tabButtons index.
    const int widths[] = { 68, 16, 52, 48, 42, 56 };
    juce::Component* tabs[] = { &tabButtons[0], &tabSeparator, &tabButtons[1], &tabButtons[2], &tabButtons[3], &tabButtons[4] };

    for (int i = 0; i < 6; ++i)
        tabs[i]->setBounds (StepPanelGeometry::takeLeft (strip, widths[i], 2));
}

void StepTabStrip::show()
{
    for (auto& button : tabButtons)
        button.setVisible (true);

    tabSeparator.setVisible (true);
}
