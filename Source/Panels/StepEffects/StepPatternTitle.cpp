/*
 * Sets up the header's pattern browser, labels and two buttons, and passes their clicks to the
 * callbacks of the panel it serves. The controls are members here but children of the component
 * given to addTo, so that parent shows them while this object keeps their lifetime. layout only
 * sets bounds and showFor only sets visibility, so a switch to or from a Void pattern needs both,
 * with the same flag.
 */
#include "Panels/StepEffects/StepPatternTitle.h"

#include "Panels/StepEffects/StepEffects.h"
#include "State/FileLocations.h"
#include "Panels/StepEffects/StepPanelGeometry.h"
#include "Widgets/EmbeddedResources.h"

namespace
{
    // Empty bounds, given to controls that have no place in the current layout.
    const juce::Rectangle<int> none;
    using StepPanelGeometry::takeRight;
}

StepPatternTitle::StepPatternTitle (StepEffects& panelToServe, juce::LookAndFeel& browserLookAndFeel)
    : panel (panelToServe)
{
    patternBrowser.button.setLookAndFeel (&browserLookAndFeel);
    patternBrowser.setColours (juce::Colours::transparentBlack, juce::Colours::transparentBlack,
                               juce::Colours::white.withAlpha (0.94f));
    patternBrowser.setWildcard ("*.vlt");
    patternBrowser.selectByName ("No Pattern Selected", false);
    patternBrowser.button.onClick = [this] {
        // recordLock is read when the click comes, not when the lambda is made, so a lock handed
        // over later through setRecordLock is the one used.
        const StateLock::ScopedLockIfAny records (recordLock);
        // The root is set again on each opening, before the menu is shown, so the menu works from
        // the current Patterns folder.
        patternBrowser.setRootFolder (getPatternsFolder());
        patternBrowser.showMenu();
    };
    patternBrowser.onFileChosen = [this] (const juce::File& file) {
        const StateLock::ScopedLockIfAny records (recordLock);
        if (panel.onPatternFileChosen)
            panel.onPatternFileChosen (file);
    };

    titleLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (0.66f));
    titleLabel.setJustificationType (juce::Justification::centredLeft);

    voidLabel.setText ("Void Pattern", juce::dontSendNotification);
    voidLabel.setFont (juce::Font (14.0f, juce::Font::bold));
    voidLabel.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (0.94f));
    voidLabel.setJustificationType (juce::Justification::centredLeft);

    loadButton.setTooltip ("Load Pattern");
    loadButton.setImage (embeddedImage ("load_icon.png"));
    loadButton.onClick = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        if (panel.onLoadPatternClicked)
            panel.onLoadPatternClicked();
        else
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Load Pattern",
                                                    "Pattern loading window placeholder.");
    };

    saveButton.setTooltip ("Save Pattern");
    saveButton.setImage (embeddedImage ("save_icon.png"));
    saveButton.onClick = [this] {
        const StateLock::ScopedLockIfAny records (recordLock);
        if (panel.onSavePatternClicked) panel.onSavePatternClicked();
    };
}

StepPatternTitle::~StepPatternTitle()
{
    // The callback captures this, so it is dropped before the members go.
    patternBrowser.onFileChosen = {};
    // The look belongs to the caller and is only borrowed, so the button lets go of it here.
    patternBrowser.button.setLookAndFeel (nullptr);
}

void StepPatternTitle::addTo (juce::Component& parent)
{
    parent.addAndMakeVisible (patternBrowser);
    parent.addAndMakeVisible (titleLabel);
    // Added hidden, unlike the others: the header starts in its normal form until showFor (true)
    // swaps them.
    parent.addChildComponent (voidLabel);
    parent.addAndMakeVisible (loadButton);
    parent.addAndMakeVisible (saveButton);
}

void StepPatternTitle::setPatternTitle (const juce::String& name, const juce::String& title)
{
    // Trimming serves only the blank test; a name with other characters is passed on with its
    // spaces intact.
    patternBrowser.selectByName (name.trim().isEmpty() ? juce::String ("No Pattern Selected") : name, false);
    titleLabel.setText (title, juce::dontSendNotification);
}

void StepPatternTitle::setPatternFolder()
{
    patternBrowser.setRootFolder (getPatternsFolder());
    patternBrowser.setWildcard ("*.vlt");
    // Comes last, so that the folder is read with the new root and wildcard in place.
    patternBrowser.rescan();
}

void StepPatternTitle::selectPatternFile (const juce::File& file)
{
    patternBrowser.selectFile (file, false);
}

void StepPatternTitle::selectPatternByName (const juce::String& name)
{
    patternBrowser.selectByName (name, false);
}

void StepPatternTitle::layout (juce::Rectangle<int> left, bool voidPattern)
{
    if (voidPattern)
    {
        for (auto* c : std::initializer_list<juce::Component*> { &patternBrowser, &titleLabel, &loadButton, &saveButton })
            c->setBounds (none);

        // Leaves 8 pixels at each side; a width of 10 gives 0 rather than -6.
        voidLabel.setBounds (left.getX() + 8, left.getY(), juce::jmax (0, left.getWidth() - 16), left.getHeight());
        return;
    }

    voidLabel.setBounds (none);
    saveButton.setBounds (takeRight (left, 26, 4));
    loadButton.setBounds (takeRight (left, 26, 4));

    // From 95 pixels up the title gets what exceeds 94, at most 90. With 200 left, the title takes
    // 90 and the browser keeps 110, less a gap of 4; with 120, the title takes 26 and the browser
    // keeps 94. Below 95 the browser has it all.
    if (left.getWidth() >= 95)
    {
        auto title = left.removeFromRight (juce::jmin (left.getWidth() - 94, 90));
        titleLabel.setBounds (title.reduced (8, 0));
        patternBrowser.setBounds (left.withTrimmedRight (4));
    }
    else
    {
        titleLabel.setBounds (none);
        patternBrowser.setBounds (left);
    }
}

void StepPatternTitle::showFor (bool voidPattern)
{
    for (auto* c : std::initializer_list<juce::Component*> { &patternBrowser, &titleLabel, &loadButton, &saveButton })
        c->setVisible (! voidPattern);

    voidLabel.setVisible (voidPattern);
}
