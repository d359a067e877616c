/*
 * Opens a real pop-up menu holding a step grid, clicks two of its boxes with a simulated mouse and
 * then dismisses the menu. The grid reports each new choice through a callback, and the menu
 * reports its own result separately, which lets the test tell a changed choice from a closed menu.
 * Menus open and close asynchronously, so the message loop is run until each state is reached.
 */
#include "support/GuiTestSupport.h"
#include "support/PopupMenus.h"

#include "Widgets/MatrixChoiceGrids.h"

// A choice grid shown as the custom item of a real pop-up menu: clicks on its
// boxes change the choice and leave the menu open.

using namespace velto::test;

TEST (MatrixChoiceGridsGui, ClicksInsideTheOpenMenuChooseStepsAndKeepItOpen)
{
    juce::Component host;
    velto::test::OnDesktop onDesktop (host, { 100, 100, 200, 40 });
    ASSERT_TRUE (velto::test::takeKeyboardFocus (host));

    std::vector<std::vector<int>> reports;
    juce::PopupMenu menu;
    // Offers steps 2, 3 and 6 with 3 already chosen. The first click adds 2, giving { 2, 3 }, and
    // the second removes 3, leaving { 2 }.
    menu.addCustomItem (1, std::make_unique<PatternMatrixAlternateStepGrid> (std::vector<int> { 2, 3, 6 }, std::vector<int> { 3 }, [&reports] (const std::vector<int>& v) { reports.push_back (v); }),
                        nullptr);
    // The menu's answer may come after the test's frame is gone: it counts into shared memory.
    auto menuResults = std::make_shared<std::vector<int>>();
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&host), [menuResults] (int r) { menuResults->push_back (r); });

    ASSERT_TRUE (velto::test::runMessageLoopUntil ([] { return findChild<PatternMatrixAlternateStepGrid> (openMenu()) != nullptr; }));
    auto* window = openMenu();
    auto* grid = findChild<PatternMatrixAlternateStepGrid> (window);
    // Click positions are meaningless until the toggles have been laid out and the grid is on
    // screen.
    ASSERT_TRUE (velto::test::runMessageLoopUntil ([grid] { return grid->getToggles()[0]->getWidth() > 0 && grid->isShowing(); }));

    velto::test::MouseDriver mouse (*window);
    const auto boxOf = [window] (ClockReadChoiceToggle& t) {
        // The mouse drives the menu window, so a point 6 pixels inside the toggle's box is
        // converted to window coordinates.
        return window->getLocalPoint (&t, juce::Point<float> (6.0f, (float) t.getBoxTop() + 6.0f));
    };

    clickAsAHandDoes (mouse, boxOf (*grid->getToggles()[0]));
    // Stops the test here if nothing was reported, since back() needs a non-empty vector.
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports.back(), (std::vector<int> { 2, 3 }));

    // The same window and grid pointers show that the menu was not closed and rebuilt.
    ASSERT_EQ (openMenu(), window);
    ASSERT_EQ (findChild<PatternMatrixAlternateStepGrid> (openMenu()), grid);
    clickAsAHandDoes (mouse, boxOf (*grid->getToggles()[1]));
    EXPECT_EQ (reports.back(), (std::vector<int> { 2 }));
    EXPECT_EQ (openMenu(), window);
    EXPECT_TRUE (menuResults->empty());

    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (velto::test::runMessageLoopUntil ([menuResults] { return openMenu() == nullptr && ! menuResults->empty(); }));
    // Zero means dismissed without a choice; a click that triggered the custom item would have
    // given its id, 1.
    EXPECT_EQ (*menuResults, std::vector<int> { 0 });
}
