/*
 * Builds real editors and compares their section bounds, painted pixels, visibility and restored
 * values with fixed expectations. EditorOnDesktop supplies a processor with a visible editor, drag
 * feeds mouse events into it, and the editor's getters are then read back. The pixel numbers share
 * one geometry: a 10-pixel outer margin, a 7-pixel inset inside the panels, a 224-pixel top strip
 * and a 342-pixel right column at the natural size. Several tests change one editor step by step,
 * so a later expectation there depends on the drags and toggles before it.
 */
#include "support/GuiTestSupport.h"

#include "Editor/EditorPanels.h"
#include "Editor/VeltoAudioProcessorEditor.h"
#include "Processor/VeltoAudioProcessor.h"
#include "State/TemporaryHome.h"
#include "support/ModalAnswers.h"
#include "support/AllocationCounter.h"
#include "support/MessageLoop.h"
#include "Widgets/Palette.h"

// The editor's sections at the sizes it can take, its splitters and pane
// dividers driven by real mouse events, and the standalone window's snapping.

namespace
{
    using Rect = juce::Rectangle<int>;
    using Editor = VeltoAudioProcessorEditor;

    // The member order is the lifetime rule here: the home is made before the processor and the
    // processor before the editor, and they are destroyed in reverse. The editor therefore never
    // outlives the processor it was created from.
    struct EditorOnDesktop
    {
        // The editor already exists when the body runs, so setSize resizes an opened editor rather
        // than choosing its first size. The size is set before the editor gets its desktop window.
        explicit EditorOnDesktop (int width = Editor::naturalWidth, int height = Editor::naturalHeight)
            : editor (static_cast<Editor*> (processor.createEditor()))
        {
            editor->setSize (width, height);
            editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
            editor->setVisible (true);
        }

        ~EditorOnDesktop()
        {
            // Taken off the desktop while the editor is still whole; the unique_ptr deletes it
            // only after this body has finished.
            editor->removeFromDesktop();
        }

        TemporaryHome home;
        VeltoAudioProcessor processor;
        std::unique_ptr<Editor> editor;
    };

    // Expected bounds for one editor size. The fields are filled by position in the table below,
    // so a new field must go to the same place in each row.
    struct Layout
    {
        int width, height;
        Rect header, topStrip, piano, loader, hSplitter, rightColumn, paneBar, identity,
            dynamicPane, divider, textPane, vSplitter, mainArea, stepEffects;
    };

    // Compares with EXPECT rather than ASSERT, so one run reports every section that moved, each
    // failure tagged with the editor size. The visibility checks at the end hold for an editor
    // whose panes have not been toggled.
    void expectLayout (Editor& e, const Layout& l)
    {
        const auto at = juce::String (l.width) + " x " + juce::String (l.height);
        EXPECT_EQ (e.getPresetHeader().getBounds(), l.header) << at;
        EXPECT_EQ (e.getTopStripBounds(), l.topStrip) << at;
        EXPECT_EQ (e.getPianoDisplay().getBounds(), l.piano) << at;
        EXPECT_EQ (e.getXYLoader().getBounds(), l.loader) << at;
        EXPECT_EQ (e.getHorizontalSplitter().getBounds(), l.hSplitter) << at;
        EXPECT_EQ (e.getRightColumnBounds(), l.rightColumn) << at;
        EXPECT_EQ (e.getTextDisplayStats().getBounds(), l.paneBar) << at;
        EXPECT_EQ (e.getIdentityKeyboard().getBounds(), l.identity) << at;
        EXPECT_EQ (e.getDynamicDisplayViewport().getBounds(), l.dynamicPane) << at;
        EXPECT_EQ (e.getDividerBounds (0), l.divider) << at;
        EXPECT_EQ (e.getTextDisplayPattern().getBounds(), l.textPane) << at;
        EXPECT_EQ (e.getVerticalSplitter().getBounds(), l.vSplitter) << at;
        EXPECT_EQ (e.getMainAreaBounds(), l.mainArea) << at;
        EXPECT_EQ (e.getStepEffects().getBounds(), l.stepEffects) << at;

        EXPECT_TRUE (e.getIdentityKeyboard().isVisible()) << at;
        EXPECT_FALSE (e.getMandala().isVisible()) << at;
        EXPECT_FALSE (e.getCommentsBox().isVisible()) << at;
        EXPECT_FALSE (e.getPatternSettings().isVisible()) << at;
    }

    // Both points are in root's coordinates. The move goes through the midpoint first, so the
    // target sees a drag under way before the final position: from (468, 280) to (468, 380) it
    // passes (468, 330).
    void drag (juce::Component& root, juce::Point<int> from, juce::Point<int> to)
    {
        velto::test::MouseDriver mouse (root);
        mouse.press (from.toFloat(), juce::ModifierKeys::leftButtonModifier);
        mouse.drag (((from + to) / 2).toFloat());
        mouse.drag (to.toFloat());
        mouse.release (to.toFloat());
    }
}

TEST (EditorLayout, SectionsSitWhereTheyBelongAtTheNaturalSizeAndAtTheLimits)
{
    // Each editor opens at the natural size and is then resized: the panes of the
    // right column share a new height in the proportions they had there.
    const Layout layouts[] = {
        { 937, 659, { 10, 4, 917, 52 }, { 10, 56, 917, 224 }, { 17, 63, 903, 70 }, { 17, 133, 903, 140 }, { 10, 276, 917, 9 }, { 585, 280, 342, 369 }, { 592, 287, 328, 24 }, { 696, 289, 112, 20 }, { 592, 316, 328, 216 }, { 592, 532, 328, 5 }, { 592, 537, 328, 105 }, { 581, 280, 9, 369 }, { 10, 280, 575, 369 }, { 17, 287, 561, 355 } },
        { 640, 460, { 10, 4, 620, 52 }, { 10, 56, 620, 224 }, { 17, 63, 606, 70 }, { 17, 133, 606, 140 }, { 10, 276, 620, 9 }, { 288, 280, 342, 170 }, { 295, 287, 328, 24 }, { 399, 289, 112, 20 }, { 295, 316, 328, 82 }, { 295, 398, 328, 5 }, { 295, 403, 328, 40 }, { 284, 280, 9, 170 }, { 10, 280, 278, 170 }, { 17, 287, 264, 156 } },
        { 2560, 1600, { 10, 4, 2540, 52 }, { 10, 56, 2540, 224 }, { 17, 63, 2526, 70 }, { 17, 133, 2526, 140 }, { 10, 276, 2540, 9 }, { 2208, 280, 342, 1310 }, { 2215, 287, 328, 24 }, { 2319, 289, 112, 20 }, { 2215, 316, 328, 849 }, { 2215, 1165, 328, 5 }, { 2215, 1170, 328, 413 }, { 2204, 280, 9, 1310 }, { 10, 280, 2198, 1310 }, { 17, 287, 2184, 1296 } },
    };

    for (const auto& layout : layouts)
    {
        // A fresh editor for each row keeps the sizes independent; pane proportions and splitter
        // positions from one row cannot leak into the next. For 937 by 659 the column starts at
        // 937 - 10 - 342 = 585, and its two panes and divider take 216 + 5 + 105 = 326 pixels,
        // ending at 642, 7 above the column's bottom.
        EditorOnDesktop window (layout.width, layout.height);
        expectLayout (*window.editor, layout);
    }

    // Those are the limits the editor gives the host, and it opens at its natural size.
    EditorOnDesktop window;
    auto* constrainer = window.editor->getConstrainer();
    // An ASSERT, because the lines below dereference the pointer.
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 640);
    EXPECT_EQ (constrainer->getMinimumHeight(), 460);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2560);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1600);
    EXPECT_EQ (window.editor->getBounds(), Rect (0, 0, 937, 659));
}

TEST (EditorLayout, SectionPanelsAndDividersPaintTheirColours)
{
    EditorOnDesktop window;
    const auto image = window.editor->createComponentSnapshot (window.editor->getLocalBounds());

    // The background between the sections, and the dark inset of each panel.
    EXPECT_TRUE (velto::test::coloursMatch (image.getPixelAt (3, 300), Palette::windowBackground));

    // One point each in the step effects, the text pane and the loader at the natural size. Only
    // an upper brightness is checked, so shades may change as long as these spots stay dark.
    for (auto p : { juce::Point<int> (300, 640), juce::Point<int> (900, 640), juce::Point<int> (500, 200) })
    {
        const auto px = image.getPixelAt (p.x, p.y);
        EXPECT_LT (px.getBrightness(), 0.35f) << p.toString();
    }

    // The divider between the two panes: brass over the column's panel, outlined.
    const auto divider = image.getPixelAt (700, 534);
    EXPECT_GT (divider.getRed(), divider.getBlue()) << divider.toDisplayString (true);
}

TEST (EditorLayout, SplittersSnapAndStopAtTheirMinimums)
{
    EditorOnDesktop window;
    auto& editor = *window.editor;
    // Grip points on the splitters at the natural size. Only the coordinate across the drag
    // matters later and is replaced by the splitter's current centre; the other one just has to
    // stay on the splitter.
    const juce::Point<int> hGrip (468, 280), vGrip (585, 460);

    struct Case
    {
        int dy;
        int expected;
    };
    // Drag distances from the default height of 224 and the heights they end in. 5 and -13 land
    // close enough to snap back to 224. -120 gives 104 and stays, while -130 would give 94 and
    // snaps to the minimum of 84. 240 would give 464 and snaps to the maximum of 473, which leaves
    // 659 - 10 - 56 - 473 = 120 pixels for the main area.
    const Case strip[] = { { 100, 324 }, { 5, 224 }, { -13, 224 }, { -120, 104 }, { -130, 84 }, { -200, 84 }, { 240, 473 }, { 400, 473 } };

    for (const auto& c : strip)
    {
        drag (editor, hGrip.withY (editor.getHorizontalSplitter().getBounds().getCentreY()),
              hGrip.withY (editor.getHorizontalSplitter().getBounds().getCentreY() + c.dy));
        EXPECT_EQ (editor.getTopStripHeight(), c.expected) << c.dy;
        EXPECT_EQ (editor.getTopStripBounds().getHeight(), c.expected) << c.dy;

        // Back to the default for the next case.
        drag (editor, hGrip.withY (editor.getHorizontalSplitter().getBounds().getCentreY()),
              hGrip.withY (editor.getHorizontalSplitter().getBounds().getCentreY() + 224 - c.expected));
        ASSERT_EQ (editor.getTopStripHeight(), 224);
    }

    struct ColumnCase
    {
        int dx;
        int expected;
        bool panesShown;
    };
    // Dragging left widens the column, so the width is 342 - dx before snapping. 10 would give 332
    // and returns to 342; 330 would give 12 and collapses the column to 0; -562 would give 904 and
    // snaps to the full 917, which is 937 less both margins.
    const ColumnCase column[] = { { -100, 442, true }, { 10, 342, true }, { 200, 142, true }, { 330, 0, false }, { 400, 0, false }, { -562, 917, true }, { -700, 917, true } };

    for (const auto& c : column)
    {
        const auto x = editor.getVerticalSplitter().getBounds().getCentreX();
        drag (editor, vGrip.withX (x), vGrip.withX (x + c.dx));
        EXPECT_EQ (editor.getRightColumnWidth(), c.expected) << c.dx;
        EXPECT_EQ (editor.getRightColumnBounds().getWidth(), c.expected) << c.dx;
        EXPECT_EQ (editor.getTextDisplayStats().isVisible(), c.panesShown) << c.dx;
        EXPECT_EQ (editor.getDynamicDisplayViewport().isVisible(), c.panesShown) << c.dx;
        // At full width the column covers the main area, so the step effects are hidden; a
        // collapsed column leaves them visible.
        EXPECT_EQ (editor.getStepEffects().isVisible(), c.expected < 917) << c.dx;

        // A collapsed column's splitter sits at the right edge of the content.
        const auto back = editor.getVerticalSplitter().getBounds().getCentreX();
        // The distance is the current width less the default. From a collapsed column it is -342,
        // moving the splitter from 927 back to 585; from a full one it is 917 - 342 = 575 to the
        // right.
        drag (editor, vGrip.withX (back), vGrip.withX (back + editor.getRightColumnWidth() - 342));
        ASSERT_EQ (editor.getRightColumnWidth(), 342) << c.dx;
    }

    // A smaller window keeps the strip within reach of the main area, and the
    // clamped height stays when the window grows again.
    drag (editor, hGrip.withY (280), hGrip.withY (280 + 200));
    ASSERT_EQ (editor.getTopStripHeight(), 424);
    // With 460 pixels of height the strip may take 460 - 10 - 56 - 120 = 274, so 424 is cut down
    // to that.
    editor.setSize (937, 460);
    EXPECT_EQ (editor.getTopStripHeight(), 274);
    editor.setSize (937, 659);
    EXPECT_EQ (editor.getTopStripHeight(), 274);
}

TEST (EditorLayout, PanesShareTheColumnAndDividersDragDownToTheirMinimums)
{
    EditorOnDesktop window;
    auto& editor = *window.editor;
    auto& stats = editor.getTextDisplayStats();

    // Opening the comments next to the two shown panes gives it half the height.
    stats.onPaneButtonClicked (TextDisplayStats::comments);
    EXPECT_TRUE (editor.getCommentsBox().isVisible());
    EXPECT_TRUE (stats.isPaneShown (TextDisplayStats::comments));
    EXPECT_FALSE (stats.isPaneShown (TextDisplayStats::settings));
    EXPECT_EQ (editor.getCommentsBox().getHeight(), 158);
    EXPECT_EQ (editor.getDynamicDisplayViewport().getHeight() + editor.getTextDisplayPattern().getHeight(), 158);
    stats.onPaneButtonClicked (TextDisplayStats::comments);
    EXPECT_FALSE (editor.getCommentsBox().isVisible());

    // Alone next to the dynamic display, the text display gets a quarter.
    stats.onPaneButtonClicked (TextDisplayStats::textDisplay);
    EXPECT_EQ (editor.getDynamicDisplayViewport().getHeight(), 326);
    EXPECT_TRUE (editor.getDividerBounds (0).isEmpty());
    stats.onPaneButtonClicked (TextDisplayStats::textDisplay);
    EXPECT_EQ (editor.getTextDisplayPattern().getHeight(), 80);
    EXPECT_EQ (editor.getDynamicDisplayViewport().getHeight(), 241);

    // The divider drags by the distance, only as far as the 28-pixel minimums allow.
    const auto divider = editor.getDividerBounds (0).getCentre();
    drag (editor, divider, divider + juce::Point<int> (0, 30));
    EXPECT_EQ (editor.getDynamicDisplayViewport().getHeight(), 271);
    EXPECT_EQ (editor.getTextDisplayPattern().getHeight(), 50);

    const auto moved = editor.getDividerBounds (0).getCentre();
    drag (editor, moved, moved + juce::Point<int> (0, 300));
    EXPECT_EQ (editor.getTextDisplayPattern().getHeight(), 28);
    EXPECT_EQ (editor.getDynamicDisplayViewport().getHeight(), 293);

    const auto top = editor.getDividerBounds (0).getCentre();
    drag (editor, top, top - juce::Point<int> (0, 1000));
    EXPECT_EQ (editor.getDynamicDisplayViewport().getHeight(), 28);
    EXPECT_EQ (editor.getTextDisplayPattern().getHeight(), 293);

    // All four panes in a short column: each keeps 28 pixels and they reach below it.
    stats.onPaneButtonClicked (TextDisplayStats::comments);
    stats.onPaneButtonClicked (TextDisplayStats::settings);
    editor.setSize (937, 460);
    // The area passed in ends at y = 400. Four panes of 28 pixels and three dividers of 5 already
    // need 127, more than its 100, so the minimum heights win over fitting.
    editor.layoutSections ({ 592, 300, 328, 100 });

    for (int i = 0; i < 4; ++i)
        EXPECT_GE (editor.getPaneHeight (i), 28) << i;

    EXPECT_GT (editor.getPatternSettings().getBottom() + 2, 400);
}

TEST (EditorLayout, TheSettingsPaneScrollsToEveryRowAtTheNaturalSize)
{
    EditorOnDesktop window;
    auto& editor = *window.editor;

    // toggleSection would hide a pane that is already visible, so it is called only when needed.
    if (! editor.isPaneVisible (Editor::settingsPane))
        editor.toggleSection (Editor::settingsPane);

    auto& pane = editor.getPatternSettings();
    ASSERT_TRUE (pane.isShowing());
    // If the pane were tall enough for its rows, there would be nothing to scroll and the wheel
    // checks below would prove nothing.
    ASSERT_LT (pane.getHeight(), 249) << "the pane is shorter than its rows";

    // The wheel over the pane brings the last rows into it; the about button then answers a click.
    velto::test::MouseDriver mouse (editor);
    // The mouse driver works in editor coordinates, so the pane's centre is converted once; the
    // pane itself stays put while its content scrolls.
    const auto over = editor.getLocalPoint (&pane, pane.getLocalBounds().getCentre()).toFloat();
    // True only when the whole component lies inside the pane; a row cut off at the edge does not
    // count.
    const auto shown = [&pane] (juce::Component& c) { return pane.getLocalBounds().contains (pane.getLocalArea (&c, c.getLocalBounds())); };

    // The limit of 20 turns ends the loop if scrolling has no effect, and the assertion after it
    // then reports the failure.
    for (int turn = 0; turn < 20 && ! shown (pane.getAboutButton()); ++turn)
        mouse.wheel (over, -0.5f);

    ASSERT_TRUE (shown (pane.getAboutButton()));
    EXPECT_TRUE (shown (pane.getResetButton()));
    EXPECT_TRUE (shown (pane.getChoosePresetsButton()));
    EXPECT_GT (pane.getScrollOffset(), 0);

    auto& about = pane.getAboutButton();
    // The button's position is converted after the scrolling, because the wheel has moved it
    // within the editor.
    mouse.click (editor.getLocalPoint (&about, about.getLocalBounds().getCentre()).toFloat());
    EXPECT_EQ (velto::test::answerBox (0).title, "About Velto");

    // And back to the top, where the tabs are.
    for (int turn = 0; turn < 20 && pane.getScrollOffset() > 0; ++turn)
        mouse.wheel (over, 0.5f);

    EXPECT_TRUE (shown (pane.getTabButton (PatternSettings::generalTab)));
}

TEST (EditorLayout, NoPatternShowsOnlyTheHintAndHidesTheVerticalSplitter)
{
    EditorOnDesktop window;
    auto& editor = *window.editor;
    editor.setShowingNoPattern (true);

    EXPECT_FALSE (editor.getVerticalSplitter().isVisible());
    EXPECT_FALSE (editor.getStepEffects().isVisible());
    EXPECT_FALSE (editor.getIntervalInput().isVisible());
    EXPECT_FALSE (editor.getIdentityKeyboard().isVisible());
    // The main area keeps its width of 575 although the splitter is hidden: the right column still
    // has its place.
    EXPECT_EQ (editor.getMainAreaBounds(), Rect (10, 280, 575, 369));

    editor.setShowingNoPattern (false);
    EXPECT_TRUE (editor.getVerticalSplitter().isVisible());
    EXPECT_TRUE (editor.getStepEffects().isVisible());
    EXPECT_TRUE (editor.getIntervalInput().isVisible());
}

TEST (EditorLayout, TheStandaloneWindowSnapsToItsNaturalSize)
{
    // The wrapper type is a static shared by the whole process, so it is saved here and put back
    // at the end for the tests that follow. It is set before an editor is made, because the
    // editor's constrainer depends on it.
    const auto previous = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;

    {
        EditorOnDesktop window;
        auto* constrainer = window.editor->getConstrainer();
        ASSERT_NE (dynamic_cast<Editor::NaturalSizeSnapConstrainer*> (constrainer), nullptr);
        EXPECT_EQ (constrainer->getMinimumWidth(), 640);
        EXPECT_EQ (constrainer->getMaximumHeight(), 1600);

        // The four flags name the edges being dragged, in the order checkBounds takes them. They
        // decide which edge gives way when the size snaps.
        struct Case
        {
            Rect proposed;
            bool top, left, bottom, right;
            Rect expected;
        };
        // Widths 8 and 12 pixels off the natural 937 snap to it, as does a height 13 off 659, but
        // a width 15 off does not. When the left edge is dragged the right one is fixed: 112 + 925
        // = 1037, so a width of 937 puts x back at 100.
        const Case cases[] = {
            { { 100, 100, 945, 659 }, false, false, false, true, { 100, 100, 937, 659 } },   // right edge
            { { 112, 100, 925, 659 }, false, true, false, false, { 100, 100, 937, 659 } },   // left edge: right edge stays
            { { 100, 100, 952, 659 }, false, false, false, true, { 100, 100, 952, 659 } },   // too far to snap
            { { 100, 90, 937, 669 }, true, false, false, false, { 100, 100, 937, 659 } },    // top edge: bottom stays
            { { 100, 100, 937, 672 }, false, false, true, false, { 100, 100, 937, 659 } },
            { { 100, 100, 500, 300 }, false, false, true, true, { 100, 100, 640, 460 } },   // limits first
        };

        for (const auto& c : cases)
        {
            // checkBounds changes the rectangle in place, so it works on a copy and the proposal
            // stays intact for the failure message.
            auto bounds = c.proposed;
            constrainer->checkBounds (bounds, { 100, 100, 937, 659 }, {}, c.top, c.left, c.bottom, c.right);
            EXPECT_EQ (bounds, c.expected) << c.proposed.toString();
        }
    }

    // In a plug-in the host's constrainer stays: no snapping.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_VST3;
    {
        EditorOnDesktop window;
        auto* constrainer = window.editor->getConstrainer();
        EXPECT_EQ (dynamic_cast<Editor::NaturalSizeSnapConstrainer*> (constrainer), nullptr);
        // The same 8-pixel overshoot that snaps in the standalone case must pass through unchanged
        // here.
        auto bounds = Rect (100, 100, 945, 659);
        constrainer->checkBounds (bounds, { 100, 100, 937, 659 }, {}, false, false, false, true);
        EXPECT_EQ (bounds.getWidth(), 945);
    }

    juce::PluginHostType::jucePlugInClientCurrentWrapperType = previous;
}

TEST (EditorLayout, ClosingAndReopeningShowsTheSameState)
{
    TemporaryHome home;
    // The processor outlives both editors, so what the second one shows can only have come from
    // the processor or from what was stored outside the first editor.
    VeltoAudioProcessor processor;

    {
        std::unique_ptr<Editor> editor (static_cast<Editor*> (processor.createEditor()));
        editor->getCommentsBox().getEditor().insertTextAtCaret ("kept #idea");
        // A text editor reports its edits through a posted message, so the loop has to run before
        // the processor can hold the comment. The knobs below notify synchronously and need no
        // wait.
        velto::test::settleMessageLoop (30);
        editor->getPresetHeader().tempoKnob.setValue (133.0, juce::sendNotificationSync);
        editor->getPresetHeader().transposeKnob.setValue (3.0, juce::sendNotificationSync);
        EXPECT_EQ (processor.getBlockUserComment (0), "kept #idea");
        EXPECT_EQ (processor.transpose, 3);
    }

    // Closing the editor must leave these callbacks empty; one still set could call into the
    // destroyed editor.
    EXPECT_FALSE (processor.onStateReplaced);
    EXPECT_FALSE (processor.onInputNoteChanged);
    EXPECT_DOUBLE_EQ (processor.getTempo(), 133.0);

    std::unique_ptr<Editor> editor (static_cast<Editor*> (processor.createEditor()));
    EXPECT_EQ (editor->getCommentsBox().getText(), "kept #idea");
    EXPECT_DOUBLE_EQ (editor->getPresetHeader().tempoKnob.getValue(), 133.0);
    EXPECT_DOUBLE_EQ (editor->getPresetHeader().transposeKnob.getValue(), 3.0);
    EXPECT_EQ (editor->getPresetHeader().transposeKnob.getLabel().getText(), "+3 st");
    EXPECT_EQ (editor->getBounds(), Rect (0, 0, 937, 659));
}

TEST (EditorLayout, TheIdleTimerTickAllocatesNothing)
{
    EditorOnDesktop window;
    // Messages left over from opening the editor are handled first, so their work is not mixed
    // into the ticks.
    velto::test::drainMessageQueue();

    // The first tick sizes the poll's records for the blocks there are, whether the
    // timer or the test makes it; the idle ticks after it allocate nothing.
    window.editor->timerCallback();
    // Counting starts after the first tick, which is allowed to allocate. The thousand ticks that
    // follow also expose an allocation that happens only now and then.
    velto::test::AllocationCounter counter;

    for (int i = 0; i < 1000; ++i)
        window.editor->timerCallback();

    EXPECT_EQ (counter.count(), 0u);
}
