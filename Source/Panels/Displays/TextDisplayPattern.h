#pragma once

#include "Engine/IntervalSequence.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/**
    The "Text Display" pane. In pattern mode it writes the current pattern as a
    bracketed row of note names, "[ C E G (C) ]": the cycle's pitch classes in
    playing order and the first one again in parentheses. In help mode it shows
    a title and a paragraph of the manual. The names come from the interval
    sequence, or from a note list of the pane's own. Message thread only.
*/
class TextDisplayPattern : public juce::Component,
                           public juce::ChangeListener
{
public:
    TextDisplayPattern() = default;
    ~TextDisplayPattern() override;

    void setIntervalSequence (IntervalSequence* sequence);
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void setNotes (std::vector<int> notes);
    void clearNotes();
    void showHelp (const juce::String& title, const juce::String& text);
    void clearHelp();

    const juce::StringArray& getNoteNames() const noexcept { return names; }
    bool isShowingHelp() const noexcept { return helpMode; }

    /** The pattern text as one line: "[ C E G (C) ]", or "[ ]" without names. */
    juce::String getPatternText() const;

    /** The pattern text broken into the lines that fit the pane. */
    juce::StringArray layOutPatternLines() const;

    void paint (juce::Graphics&) override;

private:
    void rebuildNames();
    juce::Rectangle<float> textArea() const;
    void paintHelp (juce::Graphics&) const;

    IntervalSequence* intervalSequence = nullptr;
    bool showsOwnNotes = false;
    std::vector<int> ownNotes;
    juce::StringArray names;
    bool helpMode = false;
    juce::String helpTitle, helpText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextDisplayPattern)
};
