#pragma once

#include "Engine/Realtime/StateLock.h"
#include "Widgets/IconActionButton.h"
#include "Widgets/VeltoFileBrowser.h"

#include <juce_gui_basics/juce_gui_basics.h>

class StepEffects;

/**
    The left part of the step panel's header: the pattern browser with the
    pattern's name, the pattern's title, and the load and save buttons; for a
    Void pattern only the words "Void Pattern".

    The browser is pointed at the Patterns folder when it opens or when the
    owner asks (setPatternFolder), never while the panel is built, because
    finding the folder reads the settings and may create it. Choices and clicks
    go to the panel's owner callbacks (onPatternFileChosen, onLoadPatternClicked,
    onSavePatternClicked). The controls are the panel's children (addTo).
*/
class StepPatternTitle
{
public:
    StepPatternTitle (StepEffects& panel, juce::LookAndFeel& browserLookAndFeel);
    ~StepPatternTitle();

    void addTo (juce::Component& parent);
    void setRecordLock (const StateLock* lockOfRecords) noexcept { recordLock = lockOfRecords; }

    /** The name the browser shows ("No Pattern Selected" for a blank one) and the title. */
    void setPatternTitle (const juce::String& name, const juce::String& title);

    /** Points the pattern browser at the Patterns folder and its "*.vlt" files,
        and reads the folder again. */
    void setPatternFolder();
    /** Make a file, or the file of a name, the pattern browser's current entry
        without loading it. */
    void selectPatternFile (const juce::File& file);
    void selectPatternByName (const juce::String& name);
    /** Within onPatternFileChosen: the chosen pattern could not be loaded, so the
        browser shows and ticks the pattern it showed before. */
    void revertPatternChoice() { patternBrowser.revertChoice(); }

    /** Places the controls in the header's left part, or only the Void label for a Void pattern. */
    void layout (juce::Rectangle<int> left, bool voidPattern);
    /** Shows the controls a pattern (or a Void pattern) has. */
    void showFor (bool voidPattern);

    VeltoFileBrowser& getPatternBrowser() noexcept { return patternBrowser; }
    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    juce::Label& getVoidLabel() noexcept { return voidLabel; }
    IconActionButton& getLoadButton() noexcept { return loadButton; }
    IconActionButton& getSaveButton() noexcept { return saveButton; }

private:
    StepEffects& panel;
    const StateLock* recordLock = nullptr;
    VeltoFileBrowser patternBrowser;
    juce::Label titleLabel, voidLabel;
    IconActionButton loadButton, saveButton;

    JUCE_DECLARE_NON_COPYABLE (StepPatternTitle)
};
