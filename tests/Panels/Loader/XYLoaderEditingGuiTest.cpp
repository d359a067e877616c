/*
 * Plays mouse and key input into a loader shown on the desktop, then checks its blocks, selection,
 * undo list, menus and painted pixels. The fixture writes the loader's callbacks as text into log
 * and selections, so a test compares the order and the values of the reports in one go; it clears
 * them after its own setup so that just the gesture is left. Points come from the loader's
 * geometry through at and xy. A block is addressed by its index, which changes when blocks are
 * deleted or reordered, and by its id, which stays with it.
 */
#include "Panels/Loader/XYLoaderTestSupport.h"

#include "support/MessageLoop.h"
#include "Widgets/Palette.h"

// Editing the block map with the mouse and the keys, through the loader's
// window as the windowing system drives it.

using namespace velto::test;

namespace
{
    constexpr int leftButton = juce::ModifierKeys::leftButtonModifier;
    constexpr int rightButton = juce::ModifierKeys::rightButtonModifier;

    struct LoaderOnDesktop : ::testing::Test
    {
        LoaderOnDesktop()
        {
            loader.onPatternDeleted = [this] (int index) { log.push_back ("deleted " + juce::String (index)); };
            loader.onBlockCreated = [this] (int index, juce::int64, int low, int high) {
                log.push_back ("created " + juce::String (index) + " " + juce::String (low) + ".." + juce::String (high));
            };
            loader.onBlockRangeChanged = [this] (int index, int low, int high) {
                log.push_back ("range " + juce::String (index) + " " + juce::String (low) + ".." + juce::String (high));
            };
            loader.onPatternSelected = [this] (const juce::String& label, const juce::String& range, const juce::File&) {
                selections.push_back (label + " | " + range);
            };
        }

        /** The middle of a key, at the height of a lane. */
        juce::Point<float> at (int note, int lane = 0) const
        {
            // 13 px down from the top of a lane lies on its block; 1 px down, as one test uses, is
            // still in the gap above it.
            return { loader.getGeometry().getKeyBounds (note).getCentreX(), (float) (loader.getGeometry().getLaneAreaBounds().getY() + laneHeight * lane + 13) };
        }

        // Takes x in pixels for what a key is too coarse for: the narrow edges of a block and
        // points far out at either side.
        juce::Point<float> xy (float x, int lane) const
        {
            return { x, (float) (loader.getGeometry().getLaneAreaBounds().getY() + XYLoader::laneHeight * lane + 13) };
        }

        std::pair<int, int> rangeOf (int index) const
        {
            const auto& block = loader.getBlocks()[(size_t) index];
            return { block.lowNote, block.highNote };
        }

        // A complete gesture in a single step. Tests that look at the state halfway, or need
        // several steps, use mouse directly.
        void drag (juce::Point<float> from, juce::Point<float> to, int keys = 0)
        {
            mouse.press (from, leftButton, keys);
            mouse.drag (to);
            mouse.release (to);
        }

        static constexpr int laneHeight = XYLoader::laneHeight;

        // Declared before desktop and mouse, which are built on a reference to it and are
        // destroyed before it.
        TestLoader loader;
        OnDesktop desktop { loader, { 20, 20, loaderWidth, loaderHeight } };
        MouseDriver mouse { loader };
        std::vector<juce::String> log, selections;
    };

    using R = std::pair<int, int>;
}

TEST_F (LoaderOnDesktop, DrawingABlockDownwardsThenUndoingIt)
{
    loader.setRanges ({ { 21, 40 } });
    loader.setEditMode (XYLoader::drawMode);
    log.clear();

    // The press alone creates a block of one key, 64..64. That key stays as one end, and dragging
    // downwards moves the low end: 60..64, then 55..64.
    mouse.press (at (64), leftButton);
    EXPECT_EQ (loader.getDragMode(), XYLoader::drawingBlock);
    mouse.drag (at (60));
    mouse.drag (at (55));
    mouse.release (at (55));

    ASSERT_EQ (loader.getBlocks().size(), 2u);
    EXPECT_EQ (rangeOf (1), R (55, 64));
    EXPECT_EQ (loader.getBlocks()[1].name, "New Pattern 2");
    EXPECT_EQ (loader.getSelectedIndex(), 1);
    // Draw mode lasts for one block; after that the loader is back in select mode.
    EXPECT_EQ (loader.getEditMode(), XYLoader::selectMode);
    EXPECT_EQ (log, (std::vector<juce::String> { "created 1 64..64", "range 1 60..64", "range 1 55..64" }));

    // The two range changes during the drawing add no entries of their own, so one undo takes the
    // whole block away.
    ASSERT_EQ (loader.getUndoList().size(), 1u);
    EXPECT_EQ (loader.getUndoList().back().kind, XYLoaderUndoEntry::created);

    log.clear();
    EXPECT_TRUE (pressKey (loader, juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 'z')));
    EXPECT_EQ (loader.getBlocks().size(), 1u);
    // The undo reports the block as deleted, so listeners need no separate case for it. It uses up
    // its entry and adds none.
    EXPECT_EQ (log, (std::vector<juce::String> { "deleted 1" }));
    EXPECT_TRUE (loader.getUndoList().empty());
}

TEST_F (LoaderOnDesktop, DrawingWhereFourLanesAreFullCreatesNothing)
{
    // Four blocks on the same keys take one lane each, which fills all the lanes between keys 40
    // and 70.
    loader.setRanges ({ { 40, 70 }, { 40, 70 }, { 40, 70 }, { 40, 70 } });
    loader.setEditMode (XYLoader::drawMode);
    log.clear();

    // The gap above the block in lane 0 holds no block, but all four lanes are taken at its keys.
    const juce::Point<float> gap (loader.getGeometry().getKeyBounds (50).getCentreX(), (float) loader.getGeometry().getLaneAreaBounds().getY() + 1.0f);
    drag (gap, at (52));
    EXPECT_EQ (loader.getBlocks().size(), 4u);
    EXPECT_TRUE (log.empty());
    EXPECT_TRUE (loader.getUndoList().empty());

    // Outside them a block is drawn in lane 0.
    drag (at (80), at (82));
    // Draw mode was not set again: the refused attempt left it on, since no block had been drawn.
    ASSERT_EQ (loader.getBlocks().size(), 5u);
    EXPECT_EQ (rangeOf (4), R (80, 82));
}

TEST_F (LoaderOnDesktop, MovingABlockStopsAtTheEndsOfTheKeyboard)
{
    loader.setRanges ({ { 60, 72 } });
    // Grabbed six keys above its low end; that distance is kept, so the pointer at 70 puts the
    // block at 64..76.
    const auto middle = at (66);

    mouse.press (middle, leftButton);
    EXPECT_EQ (loader.getDragMode(), XYLoader::movingBlock);
    mouse.drag (at (70));
    EXPECT_EQ (rangeOf (0), R (64, 76));
    mouse.drag (xy (1035.0f, 0));
    // The block stops as a whole and stays 12 keys wide: 108 - 12 = 96 here, and 21 + 12 = 33 at
    // the other end. Limiting each end separately would squeeze it.
    EXPECT_EQ (rangeOf (0), R (96, 108));
    mouse.drag (xy (2.0f, 0));
    EXPECT_EQ (rangeOf (0), R (21, 33));
    mouse.release (xy (2.0f, 0));
    EXPECT_EQ (loader.getDragMode(), XYLoader::noDrag);

    // Moves are not undone.
    EXPECT_TRUE (loader.getUndoList().empty());
}

TEST_F (LoaderOnDesktop, TheFivePixelEdgesResizeAndNeverCrossOver)
{
    loader.setRanges ({ { 60, 72 } });
    const auto area = loader.getBlockBounds (0);

    struct Case
    {
        float x;
        int mode;
    };
    // The fifth pixel still belongs to the edge and the sixth to the body, on both sides.
    const Case cases[] {
        { area.getX() + 1.0f, XYLoader::movingLowEdge },
        { area.getX() + 5.0f, XYLoader::movingLowEdge },
        { area.getX() + 6.0f, XYLoader::movingBlock },
        { area.getRight() - 6.0f, XYLoader::movingBlock },
        { area.getRight() - 5.0f, XYLoader::movingHighEdge },
        { area.getRight() - 1.0f, XYLoader::movingHighEdge },
    };

    for (const auto& c : cases)
    {
        mouse.press (xy (c.x, 0), leftButton);
        EXPECT_EQ (loader.getDragMode(), c.mode) << "x " << c.x;
        mouse.release (xy (c.x, 0));
        // A press and release without movement must leave the range as it was, whichever part was
        // hit.
        EXPECT_EQ (rangeOf (0), R (60, 72));
    }

    // The low edge dragged past the high one stops on it.
    drag (xy (area.getX() + 2.0f, 0), at (90));
    // The dragged end stops at the other one, leaving a block of one key; the ends do not change
    // roles.
    EXPECT_EQ (rangeOf (0), R (72, 72));

    // The last drag left one key, so the range is restored, and the bounds are read again for the
    // next grab.
    loader.setRanges ({ { 60, 72 } });
    drag (xy (loader.getBlockBounds (0).getRight() - 2.0f, 0), at (40));
    EXPECT_EQ (rangeOf (0), R (60, 60));

    loader.setRanges ({ { 60, 72 } });
    drag (xy (loader.getBlockBounds (0).getRight() - 2.0f, 0), at (79));
    EXPECT_EQ (rangeOf (0), R (60, 79));
}

TEST_F (LoaderOnDesktop, DraggingABlockDownReordersTheListAndTheLanesFollow)
{
    // Blocks 0 and 1 overlap on keys 50 to 60 and so need two lanes; block 2 overlaps neither of
    // them. Key 45, where the drag starts, belongs to block 0 alone.
    loader.setRanges ({ { 40, 60 }, { 50, 70 }, { 80, 90 } });
    const auto ids = loader.ids();
    int changes = 0;
    // Set after setRanges, so that just the changes made by the drag are counted.
    loader.onBlocksChanged = [&] { ++changes; };

    // One lane down moves block 0 to place 1: it now comes second and takes lane 1.
    mouse.press (at (45, 0), leftButton);
    mouse.drag (at (45, 1));
    mouse.release (at (45, 1));

    EXPECT_EQ (loader.ids(), (std::vector<juce::int64> { ids[1], ids[0], ids[2] }));
    // The selection follows the dragged block to its new index.
    EXPECT_EQ (loader.getSelectedIndex(), 1);
    // Lanes are given out in list order, so the block that now comes first moves up to lane 0.
    EXPECT_EQ (loader.getBlocks()[0].lane, 0);
    EXPECT_EQ (loader.getBlocks()[1].lane, 1);
    EXPECT_EQ (changes, 1);
}

TEST_F (LoaderOnDesktop, RightClickSelectsAndOpensTheBlockMenuButNotOnEmptySpace)
{
    loader.setRanges ({ { 21, 40 }, { 60, 80 } });
    loader.selectBlock (0);

    mouse.click (at (90), rightButton);
    EXPECT_TRUE (loader.menus.empty());
    // A right click on empty space also leaves the earlier selection alone.
    EXPECT_EQ (loader.getSelectedIndex(), 0);

    mouse.click (at (70), rightButton);
    ASSERT_EQ (loader.menus.size(), 1u);
    EXPECT_EQ (loader.getSelectedIndex(), 1);
    EXPECT_EQ (loader.getDragMode(), XYLoader::noDrag);
    // The menu is aimed at the click itself, given in screen coordinates.
    EXPECT_EQ (loader.menus.back().options.getTargetScreenArea().getPosition(),
               loader.localPointToGlobal (at (70).toInt()));
    EXPECT_EQ (std::get<1> (itemsOf (loader.menus.back().menu).front()), "Intervals");

    // A left click on the type box opens the type menu over it.
    const auto box = loader.getTypeBoxBounds (1);
    ASSERT_FALSE (box.isEmpty());
    mouse.click (box.getCentre().toFloat());
    ASSERT_EQ (loader.menus.size(), 2u);
    EXPECT_EQ (loader.menus.back().options.getTargetScreenArea(), loader.localAreaToGlobal (box));
    // The test loader records menus in a list, and answerMenu delivers the choice a user would
    // have made.
    loader.answerMenu (XYLoader::typeMenuVoid);
    EXPECT_EQ (loader.getBlocks()[1].kind, patternTypeVoid);
}

TEST_F (LoaderOnDesktop, AMenuAnsweredLateActsOnThePatternItWasOpenedFor)
{
    // The type menu of the second block is answered after a drag has moved that block to the
    // front: the answer goes to it, not to the block now in its old place. Answered after the
    // list was replaced as a whole, it changes nothing.
    loader.setRanges ({ { 40, 60 }, { 50, 70 } });
    const auto ids = loader.ids();

    mouse.click (loader.getTypeBoxBounds (1).getCentre().toFloat());
    ASSERT_EQ (loader.menus.size(), 1u);
    drag (at (45, 0), at (45, 1));
    ASSERT_EQ (loader.ids(), (std::vector<juce::int64> { ids[1], ids[0] }));

    loader.answerMenu (XYLoader::typeMenuVoid);
    EXPECT_EQ (loader.getBlocks()[0].kind, patternTypeVoid);
    // This block now has the index the menu was opened at; an answer bound to the index would have
    // changed it.
    EXPECT_NE (loader.getBlocks()[1].kind, patternTypeVoid);

    mouse.click (loader.getTypeBoxBounds (1).getCentre().toFloat());
    ASSERT_EQ (loader.menus.size(), 2u);
    // The new blocks have the same ranges and places as the old ones, so the pending answer must
    // not be matched by either.
    loader.setRanges ({ { 40, 60 }, { 50, 70 } });
    loader.answerMenu (XYLoader::typeMenuVoid);
    EXPECT_NE (loader.getBlocks()[0].kind, patternTypeVoid);
    EXPECT_NE (loader.getBlocks()[1].kind, patternTypeVoid);
}

TEST_F (LoaderOnDesktop, KeysSwitchModesDeleteAndUndo)
{
    loader.setRanges ({ { 21, 30 }, { 40, 50 }, { 60, 70 } });
    const auto ids = loader.ids();
    // Selects block 0, the one the first delete below acts on.
    mouse.click (at (25));

    // Ctrl held is draw mode, released select mode; q returns to select mode.
    EXPECT_TRUE (changeModifiers (loader, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier)));
    EXPECT_EQ (loader.getEditMode(), XYLoader::drawMode);
    EXPECT_TRUE (changeModifiers (loader, {}));
    EXPECT_EQ (loader.getEditMode(), XYLoader::selectMode);
    // The second release changes nothing, so it is reported as not handled.
    EXPECT_FALSE (changeModifiers (loader, {}));

    // Ctrl+X switches draw mode on until q is pressed, whereas Ctrl alone holds it while it is
    // down. x without Ctrl is not taken.
    EXPECT_TRUE (pressKey (loader, juce::KeyPress ('x', juce::ModifierKeys::ctrlModifier, 'x')));
    EXPECT_EQ (loader.getEditMode(), XYLoader::drawMode);
    EXPECT_TRUE (pressKey (loader, juce::KeyPress ('q', {}, 'q')));
    EXPECT_EQ (loader.getEditMode(), XYLoader::selectMode);
    EXPECT_FALSE (pressKey (loader, juce::KeyPress ('x', {}, 'x')));

    // Deleting block 0 of three selects the new block 0; deleting block 2 selects block 1.
    selections.clear();
    EXPECT_TRUE (pressKey (loader, juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (loader.ids(), (std::vector<juce::int64> { ids[1], ids[2] }));
    EXPECT_EQ (loader.getSelectedIndex(), 0);
    // After the deletion the newly selected block is reported with its range as note names: key 40
    // is E2 and key 50 is D3.
    EXPECT_EQ (selections, (std::vector<juce::String> { "B1 | E2 - D3" }));

    // The last block of the list is deleted here, so no block moves into its place and the
    // selection steps back to index 0.
    loader.selectBlock (1);
    EXPECT_TRUE (pressKey (loader, juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (loader.ids(), (std::vector<juce::int64> { ids[1] }));
    EXPECT_EQ (loader.getSelectedIndex(), 0);

    // Undo brings the last deletion back first, at its place with its id.
    EXPECT_TRUE (pressKey (loader, juce::KeyPress ('Z', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (loader.ids(), (std::vector<juce::int64> { ids[1], ids[2] }));
    // A restored block becomes the selected one.
    EXPECT_EQ (loader.getSelectedIndex(), 1);
    EXPECT_TRUE (pressKey (loader, juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 'z')));
    EXPECT_EQ (loader.ids(), ids);
    // The name is back too, so the undo entry keeps the block and not just its place.
    EXPECT_EQ (loader.getBlocks()[0].name, "B0");
    EXPECT_EQ (loader.getSelectedIndex(), 0);
    EXPECT_TRUE (loader.getUndoList().empty());
}

TEST_F (LoaderOnDesktop, NoDeleteAndNoUndoInTheMiddleOfADrag)
{
    loader.setRanges ({ { 21, 30 }, { 40, 50 }, { 60, 72 } });
    loader.selectBlock (1);
    // Leaves an entry in the undo list, so that the undo during the drag would have something to
    // bring back. The block 60..72 is now at index 1.
    pressKey (loader, juce::KeyPress (juce::KeyPress::deleteKey));
    ASSERT_EQ (loader.getUndoList().size(), 1u);

    mouse.press (at (66), leftButton);
    mouse.drag (at (68));
    // Both keys count as handled but have no effect while the button is down. Removing or
    // inserting a block here would shift the index the drag is working on.
    EXPECT_TRUE (pressKey (loader, juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_TRUE (pressKey (loader, juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 'z')));
    mouse.drag (at (70));
    mouse.release (at (70));

    // The dragged block went on moving from its own origin, and the other one stayed.
    EXPECT_EQ (loader.getBlocks().size(), 2u);
    EXPECT_EQ (rangeOf (0), R (21, 30));
    // From 66 to 70 is four keys, counted from the press: 60..72 becomes 64..76, with nothing lost
    // to the keys in between.
    EXPECT_EQ (rangeOf (1), R (64, 76));
    // The refused undo did not use up its entry; it can still be undone after the drag.
    EXPECT_EQ (loader.getUndoList().size(), 1u);
}

TEST_F (LoaderOnDesktop, DeletingTheOnlyBlockSwitchesToDrawModeAndReportsNoSelection)
{
    loader.setRanges ({ { 21, 108 } });
    MadrigalState madrigal;
    madrigal.members = { 77 };
    // 77 stands next to the deleted id, so the test can tell removing one entry from clearing the
    // whole list.
    madrigal.inputExcluded = { loader.ids()[0], 77 };
    madrigal.outputExcluded = { loader.ids()[0] };
    loader.getMadrigals().push_back (madrigal);
    selections.clear();

    loader.deleteBlock (0, true);

    EXPECT_TRUE (loader.getBlocks().empty());
    EXPECT_EQ (loader.getSelectedIndex(), -1);
    EXPECT_EQ (loader.getEditMode(), XYLoader::drawMode);
    // Both parts are empty, which tells listeners that no pattern is selected any more.
    EXPECT_EQ (selections, (std::vector<juce::String> { " | " }));

    // No list of a madrigal keeps the deleted block.
    EXPECT_EQ (loader.getMadrigals()[0].inputExcluded, (std::vector<juce::int64> { 77 }));
    EXPECT_TRUE (loader.getMadrigals()[0].outputExcluded.empty());

    // Delete without a selection does nothing.
    EXPECT_TRUE (pressKey (loader, juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (loader.getUndoList().size(), 1u);
}

TEST_F (LoaderOnDesktop, HeaderButtonsSwitchModesAndPages)
{
    using B = XYLoader::HeaderButton;
    // The bounds are read anew for each click, so a button is hit where it is at that moment.
    const auto centre = [this] (B button) { return loader.getHeaderButtonBounds (button).getCentre().toFloat(); };

    mouse.click (centre (B::draw));
    EXPECT_EQ (loader.getEditMode(), XYLoader::drawMode);

    mouse.click (centre (B::matrix));
    EXPECT_TRUE (loader.isMatrixPageOpen());
    // Draw mode outlasts the opening of the page, so the next click would create a block if the
    // page let it through.
    EXPECT_EQ (loader.getEditMode(), XYLoader::drawMode);

    // The page takes the body: no block is drawn there.
    mouse.click (at (60));
    // The loader starts with one block, so a size of 1 means that none was added.
    EXPECT_EQ (loader.getBlocks().size(), 1u);

    // Opening a page closes the one that was open, and clicking the button of an open page closes
    // it.
    mouse.click (centre (B::pools));
    EXPECT_TRUE (loader.isPoolsPageOpen());
    EXPECT_FALSE (loader.isMatrixPageOpen());
    mouse.click (centre (B::midiIo));
    EXPECT_TRUE (loader.isMidiIoPageOpen());
    mouse.click (centre (B::midiIo));
    EXPECT_FALSE (loader.isAnyPageOpen());

    mouse.click (centre (B::matrix));
    mouse.click (centre (B::select));
    // The select button does two things: it closes the page and sets its mode.
    EXPECT_FALSE (loader.isAnyPageOpen());
    EXPECT_EQ (loader.getEditMode(), XYLoader::selectMode);
}

TEST_F (LoaderOnDesktop, FillColoursFollowActivityFileAndSelection)
{
    struct Case
    {
        bool active, file, selected;
        juce::Colour colour;
        float alpha;
    };
    // The alpha depends on the state as well as the colour, so the expected pixel is the colour
    // blended over the lane background at that alpha.
    const Case cases[] {
        { true, true, true, Palette::blockFileSelected, 0.82f },
        { true, true, false, Palette::blockFile, 0.82f },
        { true, false, true, Palette::blockEmptySelected, 0.75f },
        { true, false, false, Palette::blockEmpty, 0.7f },
        { false, true, true, Palette::blockOffSelected, 0.55f },
        { false, false, false, Palette::blockOff, 0.48f },
    };

    // Block 0 over A0..C4 (460 px); its middle right of the label holds the fill alone.
    loader.setRanges ({ { 21, 60 }, { 100, 108 } });
    const auto area = loader.getBlockBounds (0);
    const auto probe = juce::Point<int> ((int) area.getX() + 305, (int) area.getCentreY());
    const auto laneBackground = Palette::loaderLanes;

    for (const auto& c : cases)
    {
        auto& block = loader.getBlocks()[0];
        block.active = c.active;
        block.patchFile = c.file ? juce::File ("/tmp/Some.vlt") : juce::File();
        // The second block is there to take the selection away from the first.
        loader.selectBlock (c.selected ? 0 : 1);

        const auto image = paintOn (loader, juce::Colours::black);
        EXPECT_TRUE (coloursMatch (image.getPixelAt (probe.x, probe.y),
                                   over (laneBackground, c.colour.withAlpha (c.alpha))))
            << c.active << c.file << c.selected;
    }
}

TEST_F (LoaderOnDesktop, AFlashLaysWhiteOverTheBlockFadingWithTime)
{
    loader.setRanges ({ { 21, 60 } });
    auto& block = loader.getBlocks()[0];
    block.patchFile = juce::File ("/tmp/Some.vlt");
    const auto area = loader.getBlockBounds (0);
    const juce::Point<int> probe ((int) area.getX() + 305, (int) area.getCentreY());
    // The colour of a selected block with a file: the base for the flash, and what has to be left
    // once it is over.
    const auto fill = over (Palette::loaderLanes, Palette::blockFileSelected.withAlpha (0.82f));

    loader.flashBlock (0);
    // The loader's clock is moved by hand, so the fade is tested at exact times without waiting:
    // alpha 0.31 after 0.09 s, nothing after 0.19 s.
    loader.now = loader.now + juce::RelativeTime::seconds (0.09);
    auto image = paintOn (loader, juce::Colours::black);
    EXPECT_TRUE (coloursMatch (image.getPixelAt (probe.x, probe.y), over (fill, juce::Colours::white.withAlpha (0.31f))));

    loader.now = loader.now + juce::RelativeTime::seconds (0.1);
    image = paintOn (loader, juce::Colours::black);
    EXPECT_TRUE (coloursMatch (image.getPixelAt (probe.x, probe.y), fill));
    EXPECT_EQ (loader.getBlockFlash().getIndex(), -1);
}

TEST_F (LoaderOnDesktop, TheRenameBoxNamesTheBlockFromItsNameEditor)
{
    loader.setRanges ({ { 21, 30 }, { 40, 50 }, { 60, 70 } });
    loader.getBlocks()[2].name = {};
    loader.selectBlock (2);
    selections.clear();

    // Opens the box, remembers the text it starts with, replaces it and closes the box with the
    // given result, 1 for OK and 0 for Cancel. The new name arrives by a callback that the message
    // loop delivers, so the loop has to run before the caller looks at the block.
    const auto rename = [this] (int index, const juce::String& text, int result) {
        loader.getBlockMenus().showRenameDialog (index);
        auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        EXPECT_NE (box, nullptr);

        // GoogleTest's fatal assertions work only in functions that return void, so the lambda
        // leaves by hand when there is no box to use.
        if (box == nullptr)
            return juce::String();

        auto* editor = box->getTextEditor ("name");
        EXPECT_NE (editor, nullptr);
        const auto initial = editor->getText();
        editor->setText (text);
        box->exitModalState (result);
        settleMessageLoop (30);
        return initial;
    };

    // The block has no name, so the box offers one made from its place, index 2 plus one. The
    // spaces around the new name are trimmed.
    EXPECT_EQ (rename (2, "  Strings ", 1), "Pattern 3");
    EXPECT_EQ (loader.getBlocks()[2].name, "Strings");
    // Renaming the selected block reports the selection again, so that the label shown elsewhere
    // is updated.
    EXPECT_EQ (selections, (std::vector<juce::String> { "Strings | C4 - A#4" }));

    // Blanks only, or Cancel, keep the name.
    EXPECT_EQ (rename (2, "   ", 1), "Strings");
    EXPECT_EQ (rename (2, "Other", 0), "Strings");
    EXPECT_EQ (loader.getBlocks()[2].name, "Strings");

    // The block menu's "Rename Pattern" opens the same box.
    loader.getBlockMenus().handleBlockMenuResult (0, XYLoader::renamePatternItem);
    auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Rename Pattern");
    // Closed and settled before the test ends; a box still modal would carry over into the next
    // test.
    box->exitModalState (0);
    settleMessageLoop (30);
}

TEST_F (LoaderOnDesktop, PlusMakesAMadrigalOfFourPatternsAndMinusDeletesIt)
{
    using B = XYLoader::HeaderButton;
    const auto centre = [this] (B button, int madrigal = 0) {
        return loader.getHeaderButtonBounds (button, madrigal).getCentre().toFloat();
    };

    std::vector<int> created;
    // Replaces the fixture's callback: just the indices matter here, and they show the four blocks
    // appended after the first one.
    loader.onBlockCreated = [&] (int index, juce::int64, int, int) { created.push_back (index); };

    mouse.click (centre (B::addMadrigal));

    ASSERT_EQ (loader.getMadrigals().size(), 1u);
    const auto& madrigal = loader.getMadrigals()[0];
    EXPECT_EQ (madrigal.name, "Madrigal 1");
    // A new madrigal hears nothing, as -1 is "Off", and plays on channel 1.
    EXPECT_EQ (madrigal.midiInChannel, -1);
    EXPECT_EQ (madrigal.midiOutChannel, 1);
    ASSERT_EQ (madrigal.members.size(), 4u);
    EXPECT_EQ (created, (std::vector<int> { 1, 2, 3, 4 }));

    for (int i = 1; i <= 4; ++i)
    {
        const auto& block = loader.getBlocks()[(size_t) i];
        EXPECT_EQ (block.id, madrigal.members[(size_t) i - 1]);
        EXPECT_EQ (block.name, "Init");
        EXPECT_FALSE (block.active);
        EXPECT_EQ (std::make_pair (block.lowNote, block.highNote), R (21, 108));
    }

    EXPECT_EQ (loader.getSelectedIndex(), 4);
    EXPECT_TRUE (loader.isMadrigalPageOpen());

    // Members leave the block map: the Init block makes no zone with them.
    EXPECT_TRUE (loader.getZoneStrip().getZones().empty());
    // The members span the whole keyboard, key 60 included, yet block 0 is the only one found
    // there.
    EXPECT_EQ (loader.getBlocksAtNote (60), std::vector<int> { 0 });

    // With the one made above this asks for five; the limit is four, so the last call adds nothing
    // and the plus button disappears.
    for (int i = 0; i < 4; ++i)
        loader.addMadrigal();

    EXPECT_EQ (loader.getMadrigals().size(), 4u);
    EXPECT_TRUE (loader.getHeaderButtonBounds (B::addMadrigal).isEmpty());

    // Deleting the second: its patterns go, the rows that switched it are reset, later ones move down.
    auto& rows = loader.getGlobalMatrixRows();
    // 51000 plus the madrigal's index: row 0 switches the second madrigal and row 1 the third.
    rows[0].destinationId = 51001;
    rows[0].rangeMax = 3;
    rows[1].destinationId = 51002;
    // A copy, because the madrigal it comes from is about to be erased from the list.
    const auto secondMembers = loader.getMadrigals()[1].members;
    int matrixChanges = 0;
    loader.onGlobalMatrixChanged = [&] { ++matrixChanges; };
    // Skips the confirmation, so the click on minus deletes at once.
    loader.warnDeleteMadrigals = false;

    // Minus acts on the current madrigal, so the second one has to be opened first.
    mouse.click (centre (B::madrigal, 1));
    EXPECT_EQ (loader.getCurrentMadrigal(), 1);
    mouse.click (centre (B::removeMadrigal));

    ASSERT_EQ (loader.getMadrigals().size(), 3u);
    // The third madrigal moves up to index 1 and keeps its name; names are not renumbered.
    EXPECT_EQ (loader.getMadrigals()[1].name, "Madrigal 3");
    // One block at the start and four madrigals of four make 17; four of them go.
    EXPECT_EQ (loader.getBlocks().size(), 13u);

    for (auto id : secondMembers)
        EXPECT_EQ (loader.getLookup().findBlockIndexById (id), -1);

    EXPECT_EQ (rows[0].destinationId, 1);
    EXPECT_EQ (rows[0].rangeMax, 127);
    // Row 1 still drives the same madrigal, whose index fell from 2 to 1, so its destination falls
    // by one too.
    EXPECT_EQ (rows[1].destinationId, 51001);
    // Resetting one row and moving the other is reported once, not per row.
    EXPECT_EQ (matrixChanges, 1);
    EXPECT_TRUE (loader.isMadrigalPageOpen());
    // The page stays open on index 1, which now shows the former third madrigal.
    EXPECT_EQ (loader.getCurrentMadrigal(), 1);
}
