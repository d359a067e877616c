/*
 * Drives the loader's matrix page in a real window and checks that controls, stored rows and
 * change notices stay in step. The fixture fills the first page with rows of different kinds;
 * tests then click or set a combo box and compare what the page shows with what
 * getGlobalMatrixRows() holds. Menus do not run by themselves: the test loader keeps each launched
 * menu in its menus list, and answerMenu() delivers a result to it. Choosers are menus whose item
 * carries a grid, which ShownGrid takes out and puts in its own window so the mouse can reach it.
 * A control's change must reach the row before the assertion, hence the synchronous notifications.
 */
#include "Panels/Loader/GlobalMatrixPage.h"
#include "Panels/Loader/XYLoaderTestSupport.h"

#include "Model/MatrixVocabulary.h"
#include "Panels/Loader/GlobalMatrixRowControls.h"
#include "Widgets/MatrixChoiceGrids.h"
#include "Widgets/Palette.h"

#include <gtest/gtest.h>

using namespace velto::test;

namespace
{
    /** A loader on the desktop, its matrix page open, with two patterns ("Lead" over
        60..72 and "Bass" over 36..48) and four rows of different kinds on the first page. */
    struct MatrixPage : ::testing::Test
    {
        TestLoader loader;
        int changes = 0;

        MatrixPage()
        {
            loader.setRanges ({ { 60, 72 }, { 36, 48 } });
            // Connected before the rows go in, so a build during set-up may already count. Tests
            // that need an exact step read the counter first.
            loader.onGlobalMatrixChanged = [this] { ++changes; };

            std::array<MatrixRow, PresetSnapshot::numGlobalRows> rows {};
            rows[0].sourceId = MatrixSource::modWheel;   // a plain source
            rows[0].destinationId = MatrixDestination::velocity;
            rows[1].sourceId = MatrixSource::roundRobin;   // a stepping source
            rows[1].destinationId = MatrixDestination::velocity;
            rows[2].sourceId = MatrixSource::firstPatternNote;   // an event choice row
            rows[2].sourceDetailId = 1;
            rows[2].destinationId = MatrixDestination::velocity;
            rows[3].sourceId = MatrixSource::modWheel;   // an octave-shift route on "Lead"
            rows[3].destinationId = MatrixDestination::octShift;
            rows[3].targetTypeId = 1;
            rows[3].targetBlockId = loader.getBlocks()[0].id;
            rows[4].sourceId = MatrixSource::midiCc;
            // Detail 8 is CC7, as the id is the controller number plus one. The learn tests rely
            // on this value to see whether arming alone alters the row.
            rows[4].sourceDetailId = 8;
            rows[4].enabled = false;
            loader.setGlobalMatrixRows (rows);
            loader.toggleMatrixPage();
        }

        GlobalMatrixRowControls& row (int k) { return *loader.getGlobalMatrixPage().getMatrixRowControls (k); }
        // row (k) is a slot on the visible page, while the stored rows run through all pages,
        // eight to a page. On page 1, slot 1 is row 1 * 8 + 1 = 9.
        const MatrixRow& stored (int k) { return loader.getGlobalMatrixRows()[(size_t) (loader.getGlobalMatrixPage().getMatrixPage() * 8 + k)]; }

        // Declared after the loader, so the window goes away before the loader it shows is
        // destroyed.
        OnDesktop desktop { loader, { 40, 40, 1000, 160 } };
    };

    // A hidden control counts as 0, so one comparison covers both which controls a row kind shows
    // and how wide they are.
    std::vector<int> widthsOf (std::initializer_list<juce::Component*> components)
    {
        std::vector<int> widths;

        for (auto* component : components)
            widths.push_back (component->isVisible() ? component->getWidth() : 0);

        return widths;
    }
}

TEST_F (MatrixPage, EachRowKindLaysOutItsOwnControls)
{
    ASSERT_TRUE (loader.isMatrixPageOpen());

    // source, detail, cadence, amount (inset), target, range knobs (inset), "Choose"
    auto& plain = row (0);
    // The two zeros are the controls this kind hides: the cadence box, which a stepping source
    // needs, and Choose, which takes the place of the range knobs in other kinds.
    EXPECT_EQ (widthsOf ({ &plain.sourceBox, &plain.sourceDetailBox, &plain.sourceDetail1Box, &plain.amountKnob,
                           &plain.targetBox, &plain.rangeMinKnob, &plain.rangeMaxKnob, &plain.chooseButton }),
               (std::vector<int> { 62, 48, 0, 18, 78, 20, 20, 0 }));

    auto& stepping = row (1);
    EXPECT_EQ (widthsOf ({ &stepping.sourceBox, &stepping.sourceDetail1Box, &stepping.sourceDetailBox,
                           &stepping.amountKnob, &stepping.targetBox }),
               (std::vector<int> { 62, 54, 30, 18, 78 }));

    auto& events = row (2);
    EXPECT_EQ (widthsOf ({ &events.sourceBox, &events.sourceDetailBox, &events.sourceDetail2Box, &events.amountKnob,
                           &events.targetBox, &events.chooseButton, &events.rangeMinKnob }),
               (std::vector<int> { 48, 20, 62, 0, 78, 46, 0 }));

    auto& octave = row (3);
    EXPECT_EQ (widthsOf ({ &octave.chooseButton, &octave.rangeMinKnob, &octave.rangeMaxKnob }),
               (std::vector<int> { 46, 0, 0 }));
    // The knobs sit inset in their block, so its true edge is one pixel right of the last knob.
    // Choose fills the whole block and must end there.
    EXPECT_EQ (octave.chooseButton.getRight(), plain.rangeMaxKnob.getRight() + 1) << "the range block's place";

    for (int k = 0; k < 8; ++k)
        EXPECT_FALSE (row (k).selectionMethodBox.isVisible());

    // The second column starts where the first ends.
    EXPECT_GT (row (4).sourceBox.getX(), plain.destinationBox.getRight());
}

TEST_F (MatrixPage, ADisabledRowFadesAndTheRowMenuTogglesIt)
{
    // A component keeps its alpha in 8 bits: 0.42 becomes 107 / 255, about 0.4196, so the
    // comparison allows one step. The menu button stays at full strength because it is the way to
    // switch the row on again.
    for (auto* component : row (4).all())
        EXPECT_NEAR (component->getAlpha(), component == &row (4).rowMenuButton ? 1.0f : 0.42f, 1.0f / 255.0f);

    MouseDriver mouse (loader);
    const auto button = row (0).rowMenuButton.getBounds().getCentre().toFloat();
    mouse.click (button);
    ASSERT_EQ (loader.menus.size(), 1u);
    EXPECT_EQ (std::get<1> (itemsOf (loader.menus.back().menu)[0]), "Deactivate");

    const auto changesBefore = changes;
    // Result 1 is the entry just read as Deactivate. The counter must rise by exactly one, so a
    // single edit is not announced twice.
    loader.answerMenu (1);
    EXPECT_FALSE (stored (0).enabled);
    EXPECT_NEAR (row (0).sourceBox.getAlpha(), 0.42f, 1.0f / 255.0f);
    EXPECT_EQ (changes, changesBefore + 1);

    // Copy row 1 and paste it over row 0.
    mouse.click (row (1).rowMenuButton.getBounds().getCentre().toFloat());
    // Results 3 and 4 are copy and paste. Row 0 was switched off above, so finding it enabled
    // afterwards shows that the paste carries the enabled flag too.
    loader.answerMenu (3);
    mouse.click (row (0).rowMenuButton.getBounds().getCentre().toFloat());
    loader.answerMenu (4);
    EXPECT_EQ (stored (0).sourceId, MatrixSource::roundRobin);
    EXPECT_TRUE (stored (0).enabled);
}

TEST_F (MatrixPage, PagingMovesTheLabelAndDisarmsLearn)
{
    EXPECT_EQ (loader.getGlobalMatrixPage().getMatrixPageText(), "1-8 / 64");
    EXPECT_FALSE (loader.getGlobalMatrixPage().getMatrixPageButton (false)->isEnabled());

    // Choosing Learn only arms the slot. The synchronous notification runs the handler before the
    // call returns, so the next lines can already see the armed row.
    row (4).sourceDetailBox.setSelectedId (MatrixSource::ccDetailLearn, juce::sendNotificationSync);
    EXPECT_EQ (loader.getGlobalMatrixPage().getMatrixLearnRow(), 4);
    EXPECT_EQ (stored (4).sourceDetailId, 8) << "arming changes nothing in the row";

    MouseDriver mouse (loader);

    for (int page = 1; page < 8; ++page)
        mouse.click (loader.getGlobalMatrixPage().getMatrixPageButton (true)->getBounds().getCentre().toFloat());

    EXPECT_EQ (loader.getGlobalMatrixPage().getMatrixPage(), 7);
    EXPECT_EQ (loader.getGlobalMatrixPage().getMatrixPageText(), "57-64 / 64");
    EXPECT_FALSE (loader.getGlobalMatrixPage().getMatrixPageButton (true)->isEnabled());
    // Turning the page must disarm: the armed slot number would otherwise point at a different row
    // on the new page.
    EXPECT_EQ (loader.getGlobalMatrixPage().getMatrixLearnRow(), -1);
    EXPECT_FALSE (loader.applyLearnedCc (20));
}

TEST_F (MatrixPage, LearningAControllerFillsTheArmedRow)
{
    row (4).sourceDetailBox.setSelectedId (MatrixSource::ccDetailLearn, juce::sendNotificationSync);
    ASSERT_TRUE (loader.applyLearnedCc (127));

    // Controller 127 is stored as 128 and shown as CC127. Learning takes one controller and then
    // disarms, so the later call returns false.
    EXPECT_EQ (stored (4).sourceDetailId, 128);
    EXPECT_EQ (row (4).sourceDetailBox.getText(), "CC127");
    EXPECT_EQ (loader.getGlobalMatrixPage().getMatrixLearnRow(), -1);
    EXPECT_GE (changes, 1);
    EXPECT_FALSE (loader.applyLearnedCc (5)) << "nothing armed";
}

TEST_F (MatrixPage, ChoosingADestinationFitsTheRowAndTellsTheEditor)
{
    auto& octave = row (0);
    octave.targetBox.setSelectedId (1000, juce::sendNotificationSync);   // "Pattern: B0"
    // The target is set first, so the row already belongs to one pattern when Oct Shift is chosen.
    // The row then holds 49 chosen values, and Choose appears.
    octave.destinationBox.setSelectedId (MatrixDestination::octShift, juce::sendNotificationSync);

    EXPECT_EQ (stored (0).destinationId, MatrixDestination::octShift);
    EXPECT_EQ (stored (0).eventChoiceCount, 49);
    EXPECT_EQ (stored (0).amount, 100);
    EXPECT_TRUE (octave.chooseButton.isVisible());
    EXPECT_GE (changes, 2);

    // "MIDI In" of a pattern clears the target.
    auto ports = std::vector<MatrixPort> (2);
    ports[1].index = 1;
    ports[1].blockId = loader.getBlocks()[1].id;
    ports[1].label = "Bass";
    ports[1].takesMatrixInput = true;
    // The lambda holds its own copy of the ports, so it stays valid for later builds after this
    // test's local vector is gone.
    loader.getMatrixPorts = [ports] { return ports; };
    // The page was built before these ports existed. The destination box needs a rebuild to list
    // 30001, port 1's input, before it can be selected.
    loader.buildGlobalMatrixPage();
    row (0).destinationBox.setSelectedId (30001, juce::sendNotificationSync);
    EXPECT_EQ (stored (0).targetTypeId, 0);
    EXPECT_EQ (stored (0).destinationBlockId, loader.getBlocks()[1].id);
    EXPECT_EQ (row (0).targetBox.getSelectedId(), 1);
    EXPECT_FALSE (row (0).targetBox.isEnabled());
}

TEST_F (MatrixPage, SlotsPaintTheirFrameAroundTheControls)
{
    const auto image = paintOn (loader, juce::Colours::black);
    const auto lanes = loader.getGeometry().getLaneAreaBounds();
    // Two columns of four slots share the lane area. With a width of 823 each column is (823 - 23)
    // / 2 = 400 wide, so the probes fall at 406, inside the slot, and 411, in the gap.
    const auto column = (lanes.getWidth() - 23) / 2;
    const auto pitch = (lanes.getHeight() - 8) / 4;
    // The face is partly transparent, so the expected pixel is its blend over the lane background,
    // not the palette colour itself.
    const auto fill = over (Palette::loaderLanes, Palette::matrixRowFace.withAlpha (0.88f));

    // Between the last control and the slot's outline, in the middle of the first row.
    const auto x = lanes.getX() + column + 6;
    const auto y = lanes.getY() + 4 + pitch / 2;
    EXPECT_TRUE (coloursMatch (image.getPixelAt (x, y), fill));
    // Between the slots of the two columns: the page's own background.
    EXPECT_TRUE (coloursMatch (image.getPixelAt (lanes.getX() + column + 11, y), Palette::loaderLanes));
}

namespace
{
    /** The grid of the last menu the loader launched, shown in a window of its own. */
    template <typename Grid>
    struct ShownGrid
    {
        explicit ShownGrid (TestLoader& loader)
        {
            // The grid sits in a menu item as its custom component. The cast picks out the wanted
            // type; with no match grid stays null and no window opens, so tests assert on it
            // before use.
            for (juce::PopupMenu::MenuItemIterator it (loader.menus.back().menu); it.next();)
                if (auto* found = dynamic_cast<Grid*> (it.getItem().customComponent.get()))
                    grid = found;

            if (grid == nullptr)
                return;

            int width = 0, height = 0;
            grid->getIdealSize (width, height);
            // The height is capped at 400, so a grid with a taller ideal size still gets a window
            // of modest size.
            grid->setSize (width, juce::jmin (height, 400));
            host.addAndMakeVisible (*grid);
            desktop = std::make_unique<OnDesktop> (host, juce::Rectangle<int> (60, 60, grid->getWidth(), grid->getHeight()));
        }

        // The window closes first, then the grid is detached from the host. The menu item keeps
        // ownership of the grid, so it is not deleted here.
        ~ShownGrid()
        {
            desktop.reset();

            if (grid != nullptr)
                host.removeChildComponent (grid);
        }

        ClockReadChoiceToggle& toggleOf (int value)
        {
            for (auto& toggle : grid->getToggles())
                if (toggle->value == value)
                    return *toggle;

            // Throwing makes a wrong value fail the test at once, where returning a reference
            // would need a toggle that does not exist.
            throw std::runtime_error ("no toggle for the value");
        }

        juce::Point<float> boxOf (int value)
        {
            auto& toggle = toggleOf (value);
            // Six pixels into the check box, converted to host coordinates because the grid's
            // mouse driver works on the host. A click here switches the value on or off.
            return host.getLocalPoint (&toggle, juce::Point<float> (6.0f, (float) toggle.getBoxTop() + 6.0f));
        }

        juce::Point<float> labelOf (int value)
        {
            auto& toggle = toggleOf (value);
            // Near the right edge at mid height, so the press lands on the label and not on the
            // box; a drag from here changes the probability.
            return host.getLocalPoint (&toggle, juce::Point<float> ((float) toggle.getWidth() - 4.0f, (float) toggle.getHeight() / 2.0f));
        }

        juce::Component host;
        Grid* grid = nullptr;
        std::unique_ptr<OnDesktop> desktop;
    };
}

TEST_F (MatrixPage, EachChooserWritesWhatItsGridReportsIntoTheRow)
{
    // Two steps have alternates, 2 and 5. These first numbers are the values that the Alternate
    // Knob row stores as its choices further down.
    loader.getAlternateStepTargets = [] (juce::int64) { return std::vector<XYLoader::AlternateStepTargetInfo> { { 2, 3 }, { 5, 2 } }; };
    MouseDriver mouse (loader);

    // The event choice row: a probability dragged on a value's label, then the persistence.
    mouse.click (row (2).chooseButton.getBounds().getCentre().toFloat());
    ASSERT_EQ (loader.menus.size(), 1u);
    {
        ShownGrid<GlobalMatrixChoiceGrid> shown (loader);
        ASSERT_NE (shown.grid, nullptr);
        MouseDriver gridMouse (shown.host);
        // Dragging 30 pixels down takes the probability from 100 to 70, one point per pixel. Value
        // 11 is checked too, to show that its neighbour stays at 100.
        gridMouse.press (shown.labelOf (10), juce::ModifierKeys::leftButtonModifier);
        gridMouse.drag (shown.labelOf (10) + juce::Point<float> (0.0f, 30.0f));
        gridMouse.release (shown.labelOf (10) + juce::Point<float> (0.0f, 30.0f));

        // A row that chose by range came to the page with every value of 0..127 chosen.
        ASSERT_EQ (stored (2).eventChoiceCount, 128);
        EXPECT_EQ (stored (2).eventChoices[10], 10);
        EXPECT_EQ (stored (2).eventChoiceProbabilities[10], 70);
        EXPECT_EQ (stored (2).eventChoiceProbabilities[11], 100);

        const auto drag = shown.host.getLocalPoint (&shown.grid->getPersistenceDrag(),
                                                    shown.grid->getPersistenceDrag().getLocalBounds().getCentre().toFloat());
        gridMouse.press (drag, juce::ModifierKeys::leftButtonModifier);
        // Upwards raises the persistence, and 14 pixels are enough for one step from 0 to 1.
        gridMouse.drag (drag - juce::Point<float> (0.0f, 14.0f));
        gridMouse.release (drag - juce::Point<float> (0.0f, 14.0f));
        EXPECT_EQ (stored (2).eventPersistence, 1);
    }

    // The octave-shift route: a transposition added beside the neutral 0.
    mouse.click (row (3).chooseButton.getBounds().getCentre().toFloat());
    {
        ShownGrid<GlobalMatrixOctShiftGrid> shown (loader);
        ASSERT_NE (shown.grid, nullptr);
        MouseDriver gridMouse (shown.host);
        gridMouse.click (shown.boxOf (7));
        const auto& octave = stored (3);
        // The array has a fixed size and only the first eventChoiceCount entries are in use, so
        // the search is limited to those.
        const std::vector<int> choices (octave.eventChoices.begin(), octave.eventChoices.begin() + octave.eventChoiceCount);
        EXPECT_NE (std::find (choices.begin(), choices.end(), 0), choices.end());
        EXPECT_NE (std::find (choices.begin(), choices.end(), 7), choices.end());
    }

    // "Alternate Knob" on "B0": every step with alternates, one of them unchecked.
    row (0).targetBox.setSelectedId (1000, juce::sendNotificationSync);
    row (0).destinationBox.setSelectedId (MatrixDestination::alternateKnob, juce::sendNotificationSync);
    EXPECT_EQ (stored (0).eventChoiceCount, 2);
    mouse.click (row (0).chooseButton.getBounds().getCentre().toFloat());
    {
        ShownGrid<GlobalMatrixAlternateStepGrid> shown (loader);
        ASSERT_NE (shown.grid, nullptr);
        MouseDriver gridMouse (shown.host);
        // Both steps start chosen, so this click removes 5 and leaves 2 at the front of the
        // choices.
        gridMouse.click (shown.boxOf (5));
        ASSERT_EQ (stored (0).eventChoiceCount, 1);
        EXPECT_EQ (stored (0).eventChoices[0], 2);
    }
}

TEST_F (MatrixPage, AMenuResultActsOnItsOwnRowAndIsDroppedWhenTheRowsWereReplaced)
{
    MouseDriver mouse (loader);
    mouse.click (row (0).rowMenuButton.getBounds().getCentre().toFloat());

    // The page turns while the menu is open: "Deactivate" still reaches row 1.
    mouse.click (loader.getGlobalMatrixPage().getMatrixPageButton (true)->getBounds().getCentre().toFloat());
    // The menu was opened for row 0, but slot 0 now shows row 8. Row 0 alone must change, so the
    // result has to follow the row and not the slot.
    loader.answerMenu (1);
    EXPECT_FALSE (loader.getGlobalMatrixRows()[0].enabled);
    EXPECT_TRUE (loader.getGlobalMatrixRows()[8].enabled);

    // A preset arrives while the menu is open: the result no longer has its row.
    mouse.click (row (0).rowMenuButton.getBounds().getCentre().toFloat());
    std::array<MatrixRow, PresetSnapshot::numGlobalRows> fresh {};
    loader.setGlobalMatrixRows (fresh);
    // Read after the rows are replaced, so a notice from the replacement itself is not mistaken
    // for one from the dropped menu result.
    const auto changesBefore = changes;
    loader.answerMenu (1);
    EXPECT_TRUE (loader.getGlobalMatrixRows()[8].enabled);
    EXPECT_EQ (changes, changesBefore);
}

TEST_F (MatrixPage, ABuildThatMendsARowTellsTheEditor)
{
    // An event row that still chooses by range becomes a row of chosen values on the page.
    std::array<MatrixRow, PresetSnapshot::numGlobalRows> rows {};
    rows[9].sourceId = MatrixSource::firstPatternNote;
    rows[9].sourceDetailId = 1;
    rows[9].destinationId = MatrixDestination::velocity;
    // Row 9 is slot 1 of the second page, which is not showing yet. Turning to it changes the
    // range 60..62 into three chosen values.
    rows[9].rangeMin = 60;
    rows[9].rangeMax = 62;
    loader.setGlobalMatrixRows (rows);

    const auto before = changes;
    MouseDriver mouse (loader);
    mouse.click (loader.getGlobalMatrixPage().getMatrixPageButton (true)->getBounds().getCentre().toFloat());
    EXPECT_EQ (stored (1).eventChoiceCount, 3);
    EXPECT_GT (changes, before);

    // A second build finds the row already mended. If it announced again, every rebuild would look
    // like an edit to the editor.
    const auto settled = changes;
    loader.buildGlobalMatrixPage();
    EXPECT_EQ (changes, settled) << "a build that changes nothing stays quiet";
}

TEST_F (MatrixPage, APresetComesWithItsOwnRowsNeverTheRowsItReplaces)
{
    // A row listens to "Lead"'s notes when the loader takes a preset whose blocks are others:
    // measured against those, the old row would be mended and announced in the preset's place.
    auto rows = loader.getGlobalMatrixRows();
    rows[5].sourceId = MatrixSource::firstPatternNote;
    rows[5].sourceDetailId = 1;
    rows[5].sourceBlockId = loader.getBlocks()[0].id;
    rows[5].destinationId = MatrixDestination::velocity;
    loader.setGlobalMatrixRows (rows);

    std::vector<std::array<MatrixRow, PresetSnapshot::numGlobalRows>> announced;
    // Takes the place of the fixture's counter and copies the rows at each notice, so a brief
    // appearance of the old rows is caught even if the final state is right.
    loader.onGlobalMatrixChanged = [&] { announced.push_back (loader.getGlobalMatrixRows()); };

    PresetSnapshot preset;
    preset.blocks.resize (1);
    preset.globalMatrixRows[0].sourceId = MatrixSource::pitchBend;
    preset.globalMatrixRows[0].destinationId = MatrixDestination::velocity;
    loader.applyPresetSnapshot (preset);

    // Each notice must already show the preset's rows. With no notices the loop checks nothing, so
    // the assertions after it cover the final state.
    for (const auto& shown : announced)
        for (const int k : { 0, 5 })
        {
            EXPECT_EQ (shown[(size_t) k].sourceId, preset.globalMatrixRows[(size_t) k].sourceId) << "row " << k;
            EXPECT_EQ (shown[(size_t) k].destinationId, preset.globalMatrixRows[(size_t) k].destinationId) << "row " << k;
        }

    EXPECT_EQ (stored (0).sourceId, MatrixSource::pitchBend);
    // The preset fills only row 0, so its row 5 is a default one and the route from Lead's notes
    // must be gone.
    EXPECT_EQ (stored (5).sourceId, preset.globalMatrixRows[5].sourceId);
}
