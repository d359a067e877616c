/*
 * Edits a free-text comment and keeps its hashtags coloured while the text changes. Insertions and
 * plain deletions both end in the editor's insertTextAtCaret, which puts the whole words around
 * the change back in, so that they are split into runs and coloured again. The component compares
 * the text with lastText to tell a user's change from its own filling. On a resize it stores
 * targetBounds, which layoutEditor applies at once or, for long text, after a timer delay.
 */
#include "Panels/Comments/UserCommentsComponent.h"

#include "Widgets/Hashtags.h"

//==============================================================================
UserCommentsComponent::HashtagTextEditor::HashtagTextEditor()
{
    setMultiLine (true, true);
    setReturnKeyStartsNewLine (true);
    setScrollbarsShown (true);
    setCaretVisible (true);
    setPopupMenuEnabled (true);
}

void UserCommentsComponent::HashtagTextEditor::resetColours()
{
    plainColour = juce::Colours::white.withAlpha (0.92f);
    tagColour = Palette::hashtag;
}

void UserCommentsComponent::HashtagTextEditor::applyHashtagColours (const juce::String& text)
{
    for (const auto& run : splitHashtagRuns (text))
    {
        // The colour applies to text inserted from now on and leaves existing text as it is, so it
        // is set before each run. The base method is called because the override would come back
        // here endlessly.
        setColour (juce::TextEditor::textColourId, run.isTag ? tagColour : plainColour);
        juce::TextEditor::insertTextAtCaret (run.text);
    }

    setColour (juce::TextEditor::textColourId, plainColour);
}

void UserCommentsComponent::HashtagTextEditor::insertTextAtCaret (const juce::String& newText)
{
    // Line ends are converted first, so that the length used for the caret below counts what is
    // really inserted.
    const auto converted = isMultiLine() ? newText.replace ("\r\n", "\n")
                                         : newText.replaceCharacters ("\r\n", "  ");

    const auto text = getText();
    const auto length = text.length();
    const auto highlighted = getHighlightedRegion();
    auto start = juce::jlimit (0, length, highlighted.getStart());
    auto end = juce::jlimit (start, length, highlighted.getEnd());
    const auto selectionStart = start, selectionEnd = end;

    // Widens the range to whole words, since one character can make or break a tag. With the caret
    // after "#a" in "#ab", typing "x" replaces 0..3 by "#axb" and puts the caret at 2 + 1 = 3.
    while (start > 0 && ! juce::CharacterFunctions::isWhitespace (text[start - 1]))
        --start;

    while (end < length && ! juce::CharacterFunctions::isWhitespace (text[end]))
        ++end;

    const auto replacement = text.substring (start, selectionStart) + converted + text.substring (selectionEnd, end);

    setHighlightedRegion ({ start, end });

    if (replacement.isNotEmpty())
    {
        applyHashtagColours (replacement);
    }
    else
    {
        // Nothing is left of the word, so there may be no run to insert; the empty insertion still
        // deletes the highlighted range.
        setColour (juce::TextEditor::textColourId, plainColour);
        juce::TextEditor::insertTextAtCaret ({});
    }

    // Inserting the whole word left the caret at its end, so it goes back to just after the new
    // text.
    setCaretPosition (selectionStart + converted.length());
}

bool UserCommentsComponent::HashtagTextEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const auto backspace = key.isKeyCode (juce::KeyPress::backspaceKey);
    const auto del = key.isKeyCode (juce::KeyPress::deleteKey);

    if ((backspace || del) && ! mods.isCtrlDown() && ! mods.isAltDown() && ! isReadOnly())
    {
        auto highlighted = getHighlightedRegion();

        if (highlighted.isEmpty())
        {
            const auto caretIndex = getCaretPosition();

            if (backspace)
            {
                // At the start of the text there is nothing to delete, but the key still counts as
                // handled.
                if (caretIndex == 0)
                    return true;

                highlighted = { caretIndex - 1, caretIndex };
            }
            else
            {
                if (caretIndex >= getTotalNumChars())
                    return true;

                highlighted = { caretIndex, caretIndex + 1 };
            }

            setHighlightedRegion (highlighted);
        }

        // Deletes through the override so that joined words are coloured as one: removing the
        // space in "#a b" gives the single tag "#ab".
        insertTextAtCaret ({});
        return true;
    }

    return juce::TextEditor::keyPressed (key);
}

//==============================================================================
juce::Font UserCommentsComponent::commentsFont()
{
    // Static, so the installed fonts are searched only on the first call.
    static const auto family = []() -> juce::String {
        const juce::String wanted ("Courier New");
        return juce::Font::findAllTypefaceNames().contains (wanted) ? wanted : juce::Font::getDefaultMonospacedFontName();
    }();

    return { family, 14.0f, juce::Font::plain };
}

UserCommentsComponent::UserCommentsComponent()
{
    editor.setColour (juce::TextEditor::textColourId, editor.plainColour);
    editor.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
    editor.setFont (font);
    editor.setTextToShowWhenEmpty ("Enter comments...", Palette::commentsEmptyText);
    editor.onTextChange = [this] { handleEditorTextChange(); };
    addAndMakeVisible (editor);
}

UserCommentsComponent::~UserCommentsComponent()
{
    stopTimer();
    // The callback captures this, so it is dropped before the members are destroyed.
    editor.onTextChange = nullptr;
}

void UserCommentsComponent::handleEditorTextChange()
{
    const auto text = editor.getText();

    // Stops notifications that follow setText, clear or a mere recolouring.
    if (text == lastText)
        return;

    // Stored before the callback runs, so a nested call sees no further change.
    lastText = text;

    if (onTextChanged != nullptr)
        onTextChanged();
}

void UserCommentsComponent::setText (const juce::String& text)
{
    editor.resetColours();
    editor.setColour (juce::TextEditor::textColourId, editor.plainColour);
    editor.setFont (font);

    editor.setReadOnly (true);
    editor.clear();
    editor.setColour (juce::TextEditor::textColourId, editor.plainColour);

    if (text.isNotEmpty())
        editor.applyHashtagColours (text);

    editor.setCaretPosition (0);
    editor.setReadOnly (false);
    // Makes the later change notification find equal text, so that loading a comment is not
    // reported as an edit.
    lastText = text;
}

void UserCommentsComponent::clear()
{
    editor.clear();
    lastText.clear();
}

void UserCommentsComponent::resized()
{
    targetBounds = getLocalBounds().reduced (5);
    targetBounds.setSize (juce::jmax (0, targetBounds.getWidth()), juce::jmax (0, targetBounds.getHeight()));

    // Wrapping more than 1200 characters anew is costly, so a width change waits 45 ms. Each
    // further resize restarts the timer, and a change of height alone is laid out at once.
    if (targetBounds.getWidth() != lastLayoutWidth && editor.getTotalNumChars() > longTextLength)
    {
        startTimer (relayoutDelayMs);
        return;
    }

    layoutEditor();
}

void UserCommentsComponent::timerCallback()
{
    layoutEditor();
}

void UserCommentsComponent::layoutEditor()
{
    // Makes the timer fire once, and cancels a pending layout when a direct one comes first.
    stopTimer();

    if (targetBounds.getWidth() >= 48 && targetBounds.getHeight() > 0)
    {
        editor.setBounds (targetBounds);
        editor.setVisible (true);
        lastLayoutWidth = targetBounds.getWidth();
    }
    else
    {
        editor.setBounds ({});
        editor.setVisible (false);
        // No width was laid out, so the next usable one counts as changed.
        lastLayoutWidth = -1;
    }
}
