#include "support/GuiTestSupport.h"

#include "Panels/Comments/UserCommentsComponent.h"
#include "Widgets/Hashtags.h"
#include "support/MessageLoop.h"
#include "Widgets/Palette.h"

// The comments box: hashtags coloured while typing, Windows line ends pasted
// as line feeds, and only real changes reported.

namespace
{
    const juce::Colour tagColour (Palette::hashtag);

    /** Pixels close to the tag colour: present exactly when a tag is drawn, whatever the font. */
    int tagColouredPixels (UserCommentsComponent& box)
    {
        const auto image = velto::test::paintOn (box, juce::Colour (0xff202020));
        int count = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);

                if (c.getRed() > 150 && c.getRed() - c.getBlue() > 90 && c.getGreen() > 70 && c.getGreen() < c.getRed() - 30)
                    ++count;
            }

        return count;
    }

    void type (juce::TextEditor& editor, const juce::String& text)
    {
        for (auto c : text)
            editor.keyPressed (juce::KeyPress (c, 0, c));
    }

    void pressKey (juce::TextEditor& editor, int keyCode)
    {
        editor.keyPressed (juce::KeyPress (keyCode));
    }

    juce::String describe (const std::vector<HashtagRun>& runs)
    {
        juce::String s;

        for (const auto& r : runs)
            s << (r.isTag ? "[" : "(") << r.text << (r.isTag ? "]" : ")");

        return s;
    }
}

TEST (CommentsBox, RunsAlternateBetweenPlainTextAndTags)
{
    struct Case
    {
        const char* text;
        const char* runs;
    };
    const Case cases[] = {
        { "#bass.", "[#bass.]" },
        { "a #bass. b", "(a )[#bass.]( b)" },
        { "#", "(#)" },
        { "#. x", "(#. x)" },
        { "x#y z", "(x)[#y]( z)" },
        { "#a #b\n#", "[#a]( )[#b](\n#)" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (describe (splitHashtagRuns (c.text)), juce::String (c.runs)) << c.text;
}

TEST (CommentsBox, TagsColourWhileTypingAndReportOnlyRealChanges)
{
    UserCommentsComponent box;
    box.setBounds (0, 0, 300, 120);
    auto& editor = box.getEditor();
    int changes = 0;
    box.onTextChanged = [&changes] { ++changes; };

    // Filling the box reports nothing; an empty text shows the hint.
    box.setText ("");
    velto::test::settleMessageLoop (20);
    EXPECT_EQ (changes, 0);
    EXPECT_EQ (editor.getTextToShowWhenEmpty(), "Enter comments...");

    box.setText ("stored #tag");
    velto::test::settleMessageLoop (20);
    EXPECT_EQ (changes, 0);
    EXPECT_EQ (editor.getCaretPosition(), 0);
    EXPECT_GT (tagColouredPixels (box), 0);

    box.setText ("plain words");
    EXPECT_EQ (tagColouredPixels (box), 0);

    // "#" alone stays plain; the next letter makes a tag, Backspace undoes it.
    editor.moveCaretToEnd();
    type (editor, " #");
    EXPECT_EQ (tagColouredPixels (box), 0);
    type (editor, "k");
    EXPECT_EQ (box.getText(), "plain words #k");
    EXPECT_GT (tagColouredPixels (box), 0);
    pressKey (editor, juce::KeyPress::backspaceKey);
    EXPECT_EQ (box.getText(), "plain words #");
    EXPECT_EQ (tagColouredPixels (box), 0);
    EXPECT_EQ (editor.getCaretPosition(), 13);

    velto::test::settleMessageLoop (20);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (box.getText(), "plain words #");

    // Replacing a character by the same one is no change.
    editor.setHighlightedRegion ({ 0, 1 });
    type (editor, "p");
    velto::test::settleMessageLoop (20);
    EXPECT_EQ (changes, 1);

    // Delete at the end does nothing; in the middle it removes one character.
    editor.moveCaretToEnd();
    pressKey (editor, juce::KeyPress::deleteKey);
    editor.setCaretPosition (0);
    pressKey (editor, juce::KeyPress::deleteKey);
    EXPECT_EQ (box.getText(), "lain words #");
    velto::test::settleMessageLoop (20);
    EXPECT_EQ (changes, 2);
}

TEST (CommentsBox, PastedWindowsLineEndsBecomeLineFeeds)
{
    UserCommentsComponent box;
    box.setBounds (0, 0, 300, 120);
    box.setText ("x");
    box.getEditor().moveCaretToEnd();
    box.getEditor().insertTextAtCaret ("\r\nfirst #one\r\nsecond");
    EXPECT_EQ (box.getText(), "x\nfirst #one\nsecond");
    EXPECT_GT (tagColouredPixels (box), 0);
}

TEST (CommentsBox, NarrowBoxesHideTheEditorAndLongCommentsWaitForTheResizeToPause)
{
    UserCommentsComponent box;
    auto& editor = box.getEditor();

    for (auto [w, h, shown] : { std::tuple<int, int, bool> { 58, 40, true }, { 57, 40, false }, { 200, 11, true }, { 200, 10, false } })
    {
        box.setBounds (0, 0, w, h);
        EXPECT_EQ (editor.isVisible(), shown) << w << " x " << h;
        EXPECT_EQ (box.getLastLayoutWidth(), shown ? w - 10 : -1);
    }

    box.setBounds (0, 0, 200, 100);
    box.setText (juce::String::repeatedString ("a", 1200));
    box.setBounds (0, 0, 300, 100);
    EXPECT_EQ (editor.getWidth(), 290);

    box.setText (juce::String::repeatedString ("a", 1201));
    box.setBounds (0, 0, 250, 100);
    EXPECT_EQ (editor.getWidth(), 290);
    velto::test::settleMessageLoop (120);
    EXPECT_EQ (editor.getWidth(), 240);

    // The same width again lays out at once.
    box.setBounds (0, 0, 250, 90);
    EXPECT_EQ (editor.getHeight(), 80);
}

TEST (CommentsBox, DescendersAreDrawnWhole)
{
    // The lowest text pixel of one line: a line of "y" reaches below a line of "v" by
    // the tails of the letters, unless the line is cut off at its baseline.
    const auto lowestInk = [] (const juce::String& text) {
        UserCommentsComponent box;
        box.setBounds (0, 0, 300, 80);
        box.setText (text);
        const auto image = velto::test::paintOn (box, juce::Colour (0xff202020));
        int lowest = -1;

        // Inside the box's outline, in the first line's band.
        for (int y = 8; y < 50; ++y)
            for (int x = 8; x < 120; ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.6f)
                    lowest = y;

        return lowest;
    };

    const auto plain = lowestInk ("vvv");
    ASSERT_GT (plain, 0);

    for (const auto* text : { "yyy", "ppp", ";;;", "ggg" })
        EXPECT_GE (lowestInk (text), plain + 2) << text;

    UserCommentsComponent box;
    box.setBounds (0, 0, 300, 120);
    box.setText ("gyp; jqy\nplay your pattern;");
    const auto image = velto::test::paintOn (box, juce::Colour (0xff202020));
    EXPECT_TRUE (velto::test::saveShotImage (image, "comments_box"));
}
