/*
 * Pins the loader's lanes, pixels, texts and menu items to exact values, often at the edge where a
 * result flips. Geometry and lane rules are called directly or read from a TestLoader of fixed
 * size; block lists come from ranges or preset snapshots, and the outcome is read back through
 * getters and recorded callbacks. The tests drive time and menus themselves: they move the
 * loader's clock by hand and answer menus with result ids. Block ids come from a counter that
 * outlives a single loader, so no test expects a set number for a fresh id.
 */
#include "Panels/Loader/XYLoaderTestSupport.h"

#include "support/MessageLoop.h"

// The loader's arithmetic without a window: lanes, key geometry, texts, the
// flash, loading a preset and the block menus.

using velto::test::itemsOf;
using velto::test::loaderHeight;
using velto::test::loaderWidth;
using velto::test::TestLoader;

namespace
{
    // Both ends of the range belong to the block. The lane is left at its default, so a test that
    // depends on it must set it or run assignLanes.
    XYLoaderBlock blockOver (int low, int high, juce::int64 id = 0)
    {
        XYLoaderBlock block;
        block.lowNote = low;
        block.highNote = high;
        block.id = id;
        return block;
    }

    // Lanes come back in list order, so an expected vector ties each lane to a block's index and
    // not to its place on the keyboard.
    std::vector<int> lanesOf (const std::vector<XYLoaderBlock>& list)
    {
        std::vector<int> lanes;

        for (const auto& block : list)
            lanes.push_back (block.lane);

        return lanes;
    }

    // Geometry follows from the component's size, so the size is set before each test body runs.
    // GoogleTest builds a new fixture per test, so a test may resize the loader without affecting
    // the next.
    struct SizedLoader : ::testing::Test
    {
        SizedLoader() { loader.setSize (loaderWidth, loaderHeight); }
        TestLoader loader;
    };
}

TEST (XYLoaderLanes, EachBlockTakesTheLowestLaneNoEarlierOverlappingBlockUses)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, int>> ranges;
        bool placed;
        std::vector<int> lanes;
    };

    // Ranges include both ends: 40 and 41 only touch, while a shared 40 overlaps. In the third
    // case 30-50 meets 21-40 and goes to lane 1; 45-60 meets only 30-50, so lane 0 is free for it
    // again.
    const Case cases[] {
        { "touching ranges share a lane", { { 21, 40 }, { 41, 60 } }, true, { 0, 0 } },
        { "one shared key needs a second lane", { { 21, 40 }, { 40, 60 } }, true, { 0, 1 } },
        { "a gap in lane 0 is taken again", { { 21, 40 }, { 30, 50 }, { 45, 60 } }, true, { 0, 1, 0 } },
        { "four overlapping blocks fill four lanes", { { 40, 50 }, { 40, 50 }, { 40, 50 }, { 40, 50 } }, true, { 0, 1, 2, 3 } },
        { "a fifth is refused", { { 40, 50 }, { 40, 50 }, { 40, 50 }, { 40, 50 }, { 45, 46 } }, false, {} },
    };

    for (const auto& c : cases)
    {
        std::vector<XYLoaderBlock> list;

        for (const auto& [low, high] : c.ranges)
        {
            list.push_back (blockOver (low, high, (juce::int64) list.size() + 1));
            // Every block starts in lane 3, so an expected 0 can only come from assignLanes
            // writing it, not from a default left in place.
            list.back().lane = 3;
        }

        EXPECT_EQ (XYLoader::assignLanes (list, {}), c.placed) << c.what;

        // After a refusal only the return value is checked; the lanes left in the list are not
        // part of what this test promises.
        if (c.placed)
        {
            EXPECT_EQ (lanesOf (list), c.lanes) << c.what;
        }
    }
}

TEST (XYLoaderLanes, MadrigalMembersKeepTheirLaneAndTakeNoPart)
{
    std::vector<XYLoaderBlock> list { blockOver (21, 60, 1), blockOver (21, 60, 2), blockOver (30, 40, 3) };
    // Block 1 is the member and must keep lane 2. Block 2 then takes lane 0 although it covers the
    // same keys, and block 3 overlaps block 2 and takes lane 1. Treated as an ordinary block,
    // block 1 would shift the result to 0, 1, 2.
    list[0].lane = 2;

    MadrigalState madrigal;
    madrigal.members = { 1 };

    ASSERT_TRUE (XYLoader::assignLanes (list, { madrigal }));
    EXPECT_EQ (lanesOf (list), (std::vector<int> { 2, 0, 1 }));
}

TEST_F (SizedLoader, AFreshLoaderHoldsOneInitBlockOverTheWholeKeyboard)
{
    TestLoader fresh;
    ASSERT_EQ (fresh.getBlocks().size(), 1u);

    const auto& init = fresh.getBlocks().front();
    EXPECT_EQ (init.name, "Init");
    EXPECT_EQ (init.lowNote, 21);
    EXPECT_EQ (init.highNote, 108);
    EXPECT_EQ (init.lane, 0);
    EXPECT_TRUE (init.selected && init.active);
    EXPECT_EQ (fresh.getSelectedIndex(), 0);
    EXPECT_EQ (fresh.getEditMode(), XYLoader::selectMode);
    // Holds only while nothing takes an id after fresh is built. The fixture's own loader was
    // built earlier, so its id comes before this one.
    EXPECT_EQ (takeNextBlockId(), init.id + 1);
}

TEST_F (SizedLoader, KeysUnderAPositionBlackKeysFirstThenWhiteThenTheNearest)
{
    // A0 fills 0..20, A#0 lies over 14..26 in the upper part, B0 fills 20..40.
    const std::pair<int, int> cases[] {
        { 0, 21 },
        { 13, 21 },
        { 14, 22 },
        { 25, 22 },
        { 26, 23 },
        { 39, 23 },
        { 500, 63 },
        { 510, 64 },
        { 1039, 108 },
        { -40, 21 },
        { 2000, 108 },   // outside the keys: the nearest key centre
    };

    // White keys are 20 px wide and the lookup knows no y, so a black key wins over its whole
    // width. Note 64 begins at x 500, but black key 63 covers 494 to 506: 500 gives 63 and 510
    // gives 64. Right edges are exclusive, so 26 already belongs to 23.
    for (const auto& [x, note] : cases)
        EXPECT_EQ (loader.getGeometry().getNoteAtX (x), note) << "x " << x;

    // The black key is 12 px wide and centred on the border between two white keys at x 20, hence
    // 14. Its height is 0.62 of the 124 px body.
    EXPECT_EQ (loader.getGeometry().getKeyBounds (22), juce::Rectangle<float> (14.0f, 0.0f, 12.0f, 0.62f * 124.0f));
    // 52 white keys of 20 px end at 1040, so the last one starts at 1020.
    EXPECT_EQ (loader.getGeometry().getKeyBounds (108), juce::Rectangle<float> (1020.0f, 0.0f, 20.0f, 124.0f));

    // Without a body every key is empty and all centres tie: the lowest note wins.
    loader.setSize (loaderWidth, 22);
    EXPECT_TRUE (loader.getGeometry().getKeyBounds (60).isEmpty());
    EXPECT_EQ (loader.getGeometry().getNoteAtX (500), 21);
}

TEST_F (SizedLoader, BodyStripLanesAndBlockRectangles)
{
    EXPECT_EQ (loader.getGeometry().getHeaderBounds(), juce::Rectangle<int> (0, 124, loaderWidth, 22));
    EXPECT_EQ (loader.getGeometry().getZoneStripBounds(), juce::Rectangle<int> (0, 0, loaderWidth, 20));
    // The strip's 20 px and the lanes' 104 px add up to the 124 px body, which leaves 26 px for
    // each of four lanes.
    EXPECT_EQ (loader.getGeometry().getLaneAreaBounds(), juce::Rectangle<int> (0, 20, loaderWidth, 104));

    auto block = blockOver (60, 72);
    block.lane = 1;
    // Note 60 starts at x 460 and note 72 ends at 620, so the width is 160. Lane 1 starts at 20 +
    // 26 = 46, and the block sits 2 px inside it at top and bottom: y 48, height 22.
    EXPECT_EQ (loader.getGeometry().getBlockBounds (block), juce::Rectangle<float> (460.0f, 48.0f, 160.0f, 22.0f));

    // A single black key is 12 px here; on a narrow loader 3 px, and the block stays 8 px wide.
    EXPECT_EQ (loader.getGeometry().getBlockBounds (blockOver (61, 61)).getWidth(), 12.0f);
    loader.setSize (260, loaderHeight);
    EXPECT_EQ (loader.getGeometry().getBlockBounds (blockOver (61, 61)).getWidth(), 8.0f);

    // With a body of 104 px or less there is no zone strip.
    loader.setSize (loaderWidth, 100);
    EXPECT_TRUE (loader.getGeometry().getZoneStripBounds().isEmpty());
    // The header still takes its 22 px, and without a strip the lanes start at y 0 and get the
    // remaining 78.
    EXPECT_EQ (loader.getGeometry().getLaneAreaBounds(), juce::Rectangle<int> (0, 0, loaderWidth, 78));
}

TEST (XYLoaderGeometry, TypeBoxAndRouteSelectorsInsideABlock)
{
    using R = juce::Rectangle<int>;

    // One pixel decides: at 91 px the box is dropped whole instead of being squeezed. At 92 px it
    // lies 7 px from the right end: 10 + 92 - 7 - 42 = 53.
    EXPECT_TRUE (LoaderGeometry::getTypeBoxBounds (R (10, 5, 91, 22)).isEmpty());
    EXPECT_EQ (LoaderGeometry::getTypeBoxBounds (R (10, 5, 92, 22)), R (53, 6, 42, 20));
    EXPECT_EQ (LoaderGeometry::getTypeBoxBounds (R (0, 0, 100, 22)), R (51, 1, 42, 20));

    // 200 px, from the right: 7 px, the type box (42), 2 px, "MIDI Out" (30), 2 px, "MIDI In" (42).
    const R block (100, 40, 200, 22);
    const auto [in, out] = LoaderGeometry::getRouteSelectorBounds (block);
    EXPECT_EQ (LoaderGeometry::getTypeBoxBounds (block), R (251, 41, 42, 20));
    EXPECT_EQ (out, R (219, 42, 30, 18));
    EXPECT_EQ (in, R (175, 42, 42, 18));

    EXPECT_TRUE (LoaderGeometry::getRouteSelectorBounds (R (0, 0, 135, 22)).first.isEmpty());
    // The smallest width that shows the "MIDI In" selector: 136 - 7 - 42 - 2 - 30 - 2 - 42 = 11 px
    // remain on the left. With one pixel less it is empty.
    EXPECT_EQ (LoaderGeometry::getRouteSelectorBounds (R (0, 0, 136, 22)).first, R (11, 2, 42, 18));
}

TEST_F (SizedLoader, HeaderButtonsLieInARowAndShrinkAtTheRightEnd)
{
    using B = XYLoader::HeaderButton;
    using R = juce::Rectangle<int>;

    EXPECT_EQ (loader.getHeaderButtonBounds (B::select), R (5, 127, 30, 16));
    EXPECT_EQ (loader.getHeaderButtonBounds (B::matrix), R (73, 127, 76, 16));
    EXPECT_EQ (loader.getHeaderButtonBounds (B::pools), R (233, 127, 48, 16));
    // With no madrigals there is nothing to remove, so this button takes no room and addMadrigal
    // follows pools after a 4 px gap: 233 + 48 + 4 = 285.
    EXPECT_TRUE (loader.getHeaderButtonBounds (B::removeMadrigal).isEmpty());
    EXPECT_EQ (loader.getHeaderButtonBounds (B::addMadrigal), R (285, 127, 24, 16));

    // The list is changed through the reference with no layout call after it, so the bounds must
    // be worked out from the current list at each request.
    loader.getMadrigals().resize (2);
    EXPECT_EQ (loader.getHeaderButtonBounds (B::madrigal, 1), R (399, 127, 82, 16));
    // addMadrigal moves behind the last madrigal button: 399 + 82 + 4 = 485.
    EXPECT_EQ (loader.getHeaderButtonBounds (B::addMadrigal), R (485, 127, 24, 16));

    loader.setSize (250, loaderHeight);
    // Buttons keep their x and are cut 5 px before the right end: 245 - 233 = 12. One that would
    // start beyond that limit gets width 0, not a negative one.
    EXPECT_EQ (loader.getHeaderButtonBounds (B::pools), R (233, 127, 12, 16));
    EXPECT_EQ (loader.getHeaderButtonBounds (B::madrigal, 0).getWidth(), 0);
}

TEST_F (SizedLoader, TextsOfRangesLabelsAndSelection)
{
    EXPECT_EQ (XYLoader::getRangeText (blockOver (21, 108)), "A0 - C8");
    EXPECT_EQ (XYLoader::noteNameWithOctave (61), "C#4");

    PresetSnapshot snapshot;
    PatternBlockState bass;
    bass.noteMin = 36;
    bass.noteMax = 55;
    bass.active = false;
    bass.blockName = "Bass";
    snapshot.blocks.push_back (bass);

    PatternBlockState unnamed;
    // Left at its defaults, this block must come out with the full range and a name made from its
    // place in the list, index 1 giving "New Pattern 2".
    snapshot.blocks.push_back (unnamed);

    PatternBlockState saved;
    // The label takes the file name without folder or extension, and having a file is what removes
    // "(unsaved)".
    saved.patchFile = "/tmp/Lead.vlt";
    snapshot.blocks.push_back (saved);

    loader.applyPresetSnapshot (snapshot);

    EXPECT_EQ (loader.getBlockMapLabel (0), "[Off] Bass (unsaved)  C2 - G3");
    EXPECT_EQ (loader.getBlockMapLabel (1), "New Pattern 2 (unsaved)  A0 - C8");
    EXPECT_EQ (loader.getBlockMapLabel (2), "Lead  A0 - C8");
    // An index outside the list yields a fixed text, so callers need no range check of their own.
    EXPECT_EQ (loader.getBlockLabel (7), "No Pattern Selected");

    loader.selectBlock (1);
    loader.setSelectedPatchFile (juce::File ("/tmp/Bass Line.vlt"), true);
    // Block 1 had only a generated name, so the file's name replaces it. Block 0 was named "Bass"
    // in the snapshot and keeps that name below.
    EXPECT_EQ (loader.getBlocks()[1].name, "Bass Line");
    loader.selectBlock (0);
    loader.setSelectedPatchFile (juce::File ("/tmp/Other.vlt"), true);
    EXPECT_EQ (loader.getBlocks()[0].name, "Bass");

    // Surrounding spaces are trimmed from the name, and the range of the selected block stays as
    // it was.
    loader.setSelectedBlockName ("  Pad  ", true);
    EXPECT_EQ (loader.getSelectedDisplayName(), "Pad");
    EXPECT_EQ (loader.getSelectedRangeText(), "C2 - G3");
}

TEST_F (SizedLoader, GettingTheActiveBlocksOfANoteByLane)
{
    // The last block finds lane 0 free again above the first one.
    loader.setRanges ({ { 21, 40 }, { 30, 70 }, { 35, 70 }, { 50, 70 } });
    ASSERT_EQ (lanesOf (loader.getBlocks()), (std::vector<int> { 0, 1, 2, 0 }));

    // The result holds block indices ordered by lane, not by index: block 3 lies in lane 0 and so
    // comes before 1 and 2.
    EXPECT_EQ (loader.getBlocksAtNote (60), (std::vector<int> { 3, 1, 2 }));
    loader.setBlockActive (1, false);
    EXPECT_EQ (loader.getBlocksAtNote (60), (std::vector<int> { 3, 2 }));

    MadrigalState madrigal;
    // Members are held by block id, not by index. Block 3 is still active and covers note 60, yet
    // as a member it drops out of the result.
    madrigal.members = { loader.getBlocks()[3].id };
    loader.getMadrigals().push_back (madrigal);
    EXPECT_EQ (loader.getBlocksAtNote (60), (std::vector<int> { 2 }));
    EXPECT_EQ (loader.getBlocksAtNote (25), (std::vector<int> { 0 }));
}

TEST (XYLoaderFlash, FadesOutOverAFifthOfASecondAndThenStops)
{
    EXPECT_NEAR (BlockFlash::alphaAfter (0.0), 0.62f, 1.0e-6f);
    // The fade is linear over 0.18 s, so half the time leaves half of 0.62.
    EXPECT_NEAR (BlockFlash::alphaAfter (0.09), 0.31f, 1.0e-4f);
    EXPECT_NEAR (BlockFlash::alphaAfter (0.18), 0.0f, 1.0e-6f);
    // The value is not clamped at zero: past the end it turns negative, which tells a finished
    // flash from one that has just reached zero.
    EXPECT_LT (BlockFlash::alphaAfter (0.181), 0.0f);

    TestLoader loader;
    // A new loader has a single block, so index 5 must start nothing and the flash index stays at
    // -1.
    loader.flashBlock (5);
    EXPECT_EQ (loader.getBlockFlash().getIndex(), -1);

    loader.flashBlock (0);
    EXPECT_EQ (loader.getBlockFlash().getIndex(), 0);
    EXPECT_TRUE (loader.getBlockFlash().isRunning());

    // Still flashing while the clock stands; over at the first tick 0.2 s later.
    velto::test::settleMessageLoop (40);
    EXPECT_EQ (loader.getBlockFlash().getIndex(), 0);

    // 0.2 s lies beyond the 0.18 s fade. Moving the clock ends nothing by itself; the message loop
    // has to run afterwards so that a tick can see the new time.
    loader.now = loader.now + juce::RelativeTime::seconds (0.2);
    velto::test::settleMessageLoop (40);
    EXPECT_EQ (loader.getBlockFlash().getIndex(), -1);
    EXPECT_FALSE (loader.getBlockFlash().isRunning());
}

TEST (XYLoaderPreset, BlocksTakeTheirIdsAndTheLoaderItsMode)
{
    TestLoader loader;
    std::vector<juce::String> selections;
    loader.onPatternSelected = [&] (const juce::String& label, const juce::String&, const juce::File&) { selections.push_back (label); };

    PresetSnapshot snapshot;
    PatternBlockState fresh, stored, named;
    stored.blockId = 500;
    stored.blockName = "Lead";
    named.patchName = "From Patch";
    snapshot.blocks = { fresh, stored, named };
    snapshot.focusedBlock = 9;

    loader.applyPresetSnapshot (snapshot);

    const auto& blocks = loader.getBlocks();
    ASSERT_EQ (blocks.size(), 3u);
    EXPECT_NE (blocks[0].id, 0);
    EXPECT_NE (blocks[0].id, 500);
    EXPECT_EQ (blocks[1].id, 500);
    // Loading must push the id counter past every stored id, or a later block could get 500 a
    // second time. The counter may already be higher from other tests, hence "at least".
    EXPECT_GE (takeNextBlockId(), 501);
    // Without a block name, the patch name is used.
    EXPECT_EQ (blocks[2].name, "From Patch");

    // The focus is clamped into the list.
    EXPECT_EQ (loader.getSelectedIndex(), 2);
    EXPECT_EQ (selections.back(), "From Patch");
    EXPECT_EQ (loader.getEditMode(), XYLoader::selectMode);

    // An empty preset does not bring back the Init block: the list stays empty, nothing is
    // selected and the loader changes to draw mode.
    loader.applyPresetSnapshot (PresetSnapshot());
    EXPECT_TRUE (loader.getBlocks().empty());
    EXPECT_EQ (loader.getSelectedIndex(), -1);
    EXPECT_EQ (loader.getEditMode(), XYLoader::drawMode);
}

TEST (XYLoaderMenus, BlockMenuAndTypeMenuItemsAndTheirResults)
{
    using Items = std::vector<std::tuple<int, juce::String, bool>>;

    TestLoader loader;
    loader.setRanges ({ { 21, 60 }, { 61, 80 } });

    // Each tuple is the result id, the text and the tick. Type entries use 101 and 102 here to
    // stay clear of the commands 1 to 6, while the type menu uses plain 1 and 2.
    EXPECT_EQ (itemsOf (loader.getBlockMenus().buildBlockMenu (0)),
               (Items { { 101, "Intervals", true }, { 102, "Void", false }, { 0, "-", false }, { 1, "Copy Pattern", false }, { 2, "Paste Pattern", false }, { 3, "Reset Pattern", false }, { 6, "Rename Pattern", false }, { 4, "Deactivate Pattern", false }, { 0, "-", false }, { 5, "Delete Pattern", false } }));

    std::vector<juce::String> calls;
    loader.onCopyPattern = [&] (int i) { calls.push_back ("copy " + juce::String (i)); };
    loader.onPastePattern = [&] (int i) { calls.push_back ("paste " + juce::String (i)); };
    loader.onResetPatternRequested = [&] (int i) { calls.push_back ("reset " + juce::String (i)); };
    loader.onPatternActiveChanged = [&] (int i, bool on) { calls.push_back ("active " + juce::String (i) + (on ? " on" : " off")); };
    loader.onPatternTypeChanged = [&] (int i, int type) { calls.push_back ("type " + juce::String (i) + " " + juce::String (type)); };

    loader.getBlockMenus().showBlockMenu (1, { 300, 200 });
    ASSERT_EQ (loader.menus.size(), 1u);
    EXPECT_EQ (loader.menus.back().options.getTargetScreenArea(), juce::Rectangle<int> (300, 200, 1, 1));

    // Seven answers give five calls: the second 102 picks the type the block already has, and 0
    // means the menu was dismissed. Result 102 reports type 1.
    for (const auto result : { 1, 2, 3, 4, 102, 102, 0 })
        loader.answerMenu (result);

    EXPECT_EQ (calls, (std::vector<juce::String> { "copy 1", "paste 1", "reset 1", "active 1 off", "type 1 1" }));
    // Entry 7 is the activate item; its text follows the block's state, which answer 4 has just
    // switched off.
    EXPECT_EQ (std::get<1> (itemsOf (loader.getBlockMenus().buildBlockMenu (1))[7]), "Activate Pattern");
    EXPECT_EQ (itemsOf (loader.getBlockMenus().buildTypeMenu (1)), (Items { { 1, "Intervals", false }, { 2, "Void", true } }));

    // This change of type is reported too and is the sixth call counted at the end.
    loader.getBlockMenus().handleTypeMenuResult (1, 1);
    EXPECT_EQ (loader.getBlocks()[1].kind, patternTypeOrdinary);

    // A result for a block that has gone does nothing.
    loader.answerMenu (5);
    // Answer 5 deletes block 1, the one the menu was opened for. The copy request for index 1 that
    // follows finds no block and must leave the count at six.
    EXPECT_EQ (loader.getBlocks().size(), 1u);
    loader.getBlockMenus().handleBlockMenuResult (1, 1);
    EXPECT_EQ (calls.size(), 6u);
}
