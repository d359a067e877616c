/*
 * Shows the matrix panel on the desktop and works it with real mouse and key events, checking the
 * stored matrix rows and the painted pixels. Events go in through a mouse driver or the menu's
 * peer, and the tests then run the message loop until the menu or the model has reacted. Each wait
 * has to succeed before the next step, because menus open and close asynchronously.
 */
#include "support/GuiTestSupport.h"
#include "support/PopupMenus.h"

#include "Panels/StepEffects/StepEffects.h"
#include "Model/MatrixVocabulary.h"
#include "Widgets/MatrixChoiceGrids.h"
#include "Widgets/Palette.h"

// The "Matrix" tab on the desktop: a row's Choose button opens its grid inside a
// pop-up menu that stays open while clicked, the row menu works from its invisible
// button, and a deactivated row is drawn at the dimmed alpha.

using namespace velto::test;

namespace
{
    struct ShownMatrix
    {
        // Comes before the panel, which is built with its address and must be destroyed first.
        StepFxPattern pattern;
        StepEffects panel { &pattern };
        int changes = 0;

        ShownMatrix()
        {
            panel.onChanged = [this] { ++changes; };
            panel.setTab (StepFxTab::patternMatrix);
        }

        // Gives the centre in the panel's coordinates, since the mouse driver for the panel works
        // relative to it.
        juce::Point<float> centreOf (juce::Component& c)
        {
            return panel.getLocalPoint (&c, c.getLocalBounds().getCentre().toFloat());
        }
    };

    std::vector<int> choicesOf (const MatrixRow& row)
    {
        // The array has a fixed size; only the first eventChoiceCount entries are valid.
        return { row.eventChoices.begin(), row.eventChoices.begin() + row.eventChoiceCount };
    }
}

TEST (StepEffectsMatrixGui, ChooseOpensTheOctaveGridWhoseClicksKeepTheMenuOpen)
{
    ShownMatrix m;
    OnDesktop onDesktop (m.panel, { 60, 60, 640, 330 });
    ASSERT_TRUE (takeKeyboardFocus (m.panel));
    auto& row = m.panel.getPatternMatrix().getMatrixRowControls (0);
    // The synchronous notification runs the change handler before the call returns, so the 49
    // default choices can be checked without running the message loop.
    row.destination.setSelectedId (MatrixDestination::octShift, juce::sendNotificationSync);
    ASSERT_TRUE (row.choose.isShowing());
    ASSERT_EQ (m.pattern.patternMatrix[0].eventChoiceCount, 49);

    MouseDriver mouse (m.panel);
    mouse.click (m.centreOf (row.choose));
    ASSERT_TRUE (runMessageLoopUntil ([] { return findChild<PatternMatrixOctShiftGrid> (openMenu()) != nullptr; }));
    auto* window = openMenu();
    auto* grid = findChild<PatternMatrixOctShiftGrid> (window);
    // The grid can exist before it is laid out. Click points computed from toggles without a width
    // would miss their boxes.
    ASSERT_TRUE (runMessageLoopUntil ([grid] { return grid->isShowing() && grid->getToggles()[0]->getWidth() > 0; }));

    MouseDriver inMenu (*window);
    // Aims 6 pixels in from the toggle's left edge and 6 below the top of its box, converted to
    // the menu window's coordinates because that window receives the clicks.
    const auto boxOf = [window] (ClockReadChoiceToggle& t) {
        return window->getLocalPoint (&t, juce::Point<float> (6.0f, (float) t.getBoxTop() + 6.0f));
    };

    // +12 cleared, then the locked 0 pressed: only +12 leaves the choices.
    auto& plusTwelve = *grid->getToggles()[36];
    // Toggle i stands for the shift i - 24, so index 36 is +12 and index 24 is 0.
    ASSERT_EQ (plusTwelve.value, 12);
    clickAsAHandDoes (inMenu, boxOf (plusTwelve));
    ASSERT_EQ (openMenu(), window) << "a click on a box leaves the menu open";
    clickAsAHandDoes (inMenu, boxOf (*grid->getToggles()[24]));
    ASSERT_EQ (openMenu(), window);
    auto choices = choicesOf (m.pattern.patternMatrix[0]);
    // One of the 49 choices is gone. The counts below show that it was 12, and that the press on 0
    // neither removed nor doubled it.
    EXPECT_EQ (choices.size(), 48u);
    EXPECT_EQ (std::count (choices.begin(), choices.end(), 12), 0);
    EXPECT_EQ (std::count (choices.begin(), choices.end(), 0), 1);
    EXPECT_EQ (openMenu(), window) << "the menu stays open";

    // Clearing everything still leaves the locked 0, so the count ends at 1 and not at 0.
    clickAsAHandDoes (inMenu, window->getLocalPoint (&grid->getNoneButton(), grid->getNoneButton().getLocalBounds().getCentre().toFloat()));
    ASSERT_TRUE (runMessageLoopUntil ([&m] { return m.pattern.patternMatrix[0].eventChoiceCount == 1; }));
    EXPECT_EQ (choicesOf (m.pattern.patternMatrix[0]), (std::vector<int> { 0 }));
    EXPECT_EQ (openMenu(), window);

    // The menu has to be gone before the panel is torn down, and the window and grid pointers must
    // not be used after this.
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (runMessageLoopUntil ([] { return openMenu() == nullptr; }));
}

TEST (StepEffectsMatrixGui, RowMenuDeactivatesARowWhichIsThenDrawnDimmed)
{
    ShownMatrix m;
    OnDesktop onDesktop (m.panel, { 60, 60, 640, 330 });
    ASSERT_TRUE (takeKeyboardFocus (m.panel));
    auto& row = m.panel.getPatternMatrix().getMatrixRowControls (0);
    ASSERT_TRUE (row.menuButton.isShowing());

    MouseDriver mouse (m.panel);
    mouse.click (m.centreOf (row.menuButton));
    ASSERT_TRUE (runMessageLoopUntil ([] { return openMenu() != nullptr; }));
    // Gives the menu time to settle before it is sent keys.
    settleMessageLoop (120);
    auto* peer = openMenu()->getPeer();
    ASSERT_NE (peer, nullptr);
    // Down moves to the first entry, which deactivates the row, and Return picks it.
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::downKey));
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (runMessageLoopUntil ([&m] { return ! m.pattern.patternMatrix[0].enabled; }));
    EXPECT_EQ (m.changes, 1);
    EXPECT_TRUE (runMessageLoopUntil ([] { return openMenu() == nullptr; }));

    // Row 1's Source box drawn at the dimmed alpha over its frame; row 2's at full strength.
    const auto image = paintOn (m.panel, juce::Colour (0xff2a2b30));
    // Returns two pixels at the same height: one inside the Source box near its left edge, and one
    // 2 pixels to the left of the box, which shows the frame colour beneath it.
    const auto sample = [&] (int r) {
        auto& source = m.panel.getPatternMatrix().getMatrixRowControls (r).source;
        const auto p = source.getBounds().getTopLeft() + juce::Point<int> (4, source.getHeight() / 2);
        return std::pair (image.getPixelAt (p.x, p.y), image.getPixelAt (source.getX() - 2, p.y));
    };

    const auto comboBackground = Palette::matrixControl;
    const auto [dimmed, dimmedFrame] = sample (0);
    EXPECT_TRUE (coloursMatch (dimmed, over (dimmedFrame, comboBackground.withAlpha (StepPatternMatrix::disabledMatrixRowAlpha))));
    const auto [full, fullFrame] = sample (1);
    EXPECT_TRUE (coloursMatch (full, comboBackground));
    // Without this, both colour checks could pass with an alpha too close to 1 to be seen.
    EXPECT_FALSE (coloursMatch (dimmed, full));
}
