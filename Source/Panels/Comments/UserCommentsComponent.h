#pragma once

#include "Widgets/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    The pane in which the user writes a free-text comment for the selected
    pattern. Hashtags show in an accent colour while typing; only a real change
    of the text is reported.
*/
class UserCommentsComponent : public juce::Component,
                              private juce::Timer
{
public:
    /** The editor that colours the hashtags of the word around the caret as it changes. */
    class HashtagTextEditor : public juce::TextEditor
    {
    public:
        HashtagTextEditor();

        bool keyPressed (const juce::KeyPress& key) override;
        void insertTextAtCaret (const juce::String& newText) override;

        /** Inserts the text's runs at the caret, each in its colour. */
        void applyHashtagColours (const juce::String& text);
        void resetColours();

        juce::Colour plainColour { juce::Colours::white.withAlpha (0.92f) };
        juce::Colour tagColour { Palette::hashtag };
    };

    static constexpr int longTextLength = 1200;
    static constexpr int relayoutDelayMs = 45;

    UserCommentsComponent();
    ~UserCommentsComponent() override;

    std::function<void()> onTextChanged;

    void setText (const juce::String& text);
    juce::String getText() const { return editor.getText(); }
    void clear();

    void resized() override;

    HashtagTextEditor& getEditor() noexcept { return editor; }
    int getLastLayoutWidth() const noexcept { return lastLayoutWidth; }

    /** What the editor's change notification does; runs asynchronously after each change. */
    void handleEditorTextChange();

private:
    void timerCallback() override;
    void layoutEditor();

    juce::Rectangle<int> targetBounds;
    int lastLayoutWidth = -1;
    HashtagTextEditor editor;
    juce::Font font { commentsFont() };

    /** "Courier New" at 14 px where it is installed, else the system's monospaced font:
        a family that is not there comes back without a descent, and every line would
        lose the tails of "g", "p", "y" and ";". */
    static juce::Font commentsFont();
    juce::String lastText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserCommentsComponent)
};
