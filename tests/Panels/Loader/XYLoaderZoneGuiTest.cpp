/*
 * Checks how overlapping block ranges become zones in the strip, how a zone's handling is read
 * from and written to the region map, and how Extrapolate turns a zone into a madrigal. Each test
 * loads ranges through the loader's snapshot path, then reads zones back from the strip or acts on
 * one, with menus and warnings caught by TestLoader. Region keys consist of block ids, so
 * expectations are built from the loader's current ids or from ids numbered by hand. A test that
 * edits the madrigal list directly has to trigger a rebuild before it reads the zones again.
 */
#include "Panels/Loader/XYLoaderTestSupport.h"

// Zones of the block map: how they are found and keyed, their buttons, the
// handling menu and Extrapolate.

using namespace velto::test;

namespace
{
    struct Zones : ::testing::Test
    {
        Zones()
        {
            // The button bounds expected below are in pixels and hold for this size, at which a
            // white key is 20 px wide.
            loader.setSize (loaderWidth, loaderHeight);
            loader.onZonesChanged = [this] { ++zoneChanges; };
            loader.onMadrigalsChanged = [this] (const std::vector<MadrigalState>&) { ++madrigalChanges; };
        }

        /** Zones as "low..high key behaviour". */
        std::vector<juce::String> zoneList() const
        {
            std::vector<juce::String> list;

            for (const auto& zone : loader.getZoneStrip().getZones())
                list.push_back (juce::String (zone.lowNote) + ".." + juce::String (zone.highNote) + " "
                                + zone.regionKey + " " + juce::String (zone.behaviourId));

            return list;
        }

        // Turns block positions into a region key by looking up the ids at the time of the call
        // and joining them in the order given. Call it after setRanges or numberBlocks; with ids
        // 12 and 13, { 0, 1 } gives "12,13".
        juce::String key (std::initializer_list<int> indices) const
        {
            juce::StringArray parts;

            for (auto i : indices)
                parts.add (juce::String (loader.getBlocks()[(size_t) i].id));

            return parts.joinIntoString (",");
        }

        /** Ids 1, 2, ... for the blocks, so that region keys are short. */
        void numberBlocks (juce::int64 first)
        {
            // Counts up from the given id in list order, so numberBlocks (12) on three blocks
            // gives 12, 13 and 14.
            for (int i = 0; i < (int) loader.getBlocks().size(); ++i)
                loader.setBlockId (i, first + i);
        }

        TestLoader loader;
        int zoneChanges = 0, madrigalChanges = 0;
    };

    using Strings = std::vector<juce::String>;
}

TEST_F (Zones, RunsOfTwoOrMoreCoveringBlocksKeyedInListOrder)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, int>> ranges;
        // Each expected zone is its low note, its high note and the positions of the blocks that
        // cover it. Positions are used because the ids are not known until the ranges are loaded.
        std::vector<std::tuple<int, int, std::initializer_list<int>>> zones;
    };

    // Ranges include both ends, and a new zone starts wherever the set of covering blocks changes.
    // With three blocks the set changes at 55 and 61, and from 66 to 70 one block is left, which
    // makes no zone. Ranges ending at 40 and starting at 41 share no note.
    const Case cases[] {
        { "two blocks", { { 21, 60 }, { 50, 70 } }, { { 50, 60, { 0, 1 } } } },
        { "three blocks", { { 21, 60 }, { 50, 70 }, { 55, 65 } }, { { 50, 54, { 0, 1 } }, { 55, 60, { 0, 1, 2 } }, { 61, 65, { 1, 2 } } } },
        { "identical ranges", { { 40, 50 }, { 40, 50 } }, { { 40, 50, { 0, 1 } } } },
        { "touching runs of other sets", { { 21, 40 }, { 30, 50 }, { 41, 60 } }, { { 30, 40, { 0, 1 } }, { 41, 50, { 1, 2 } } } },
        { "no overlap", { { 21, 40 }, { 41, 60 } }, {} },
    };

    for (const auto& c : cases)
    {
        loader.setRanges (c.ranges);
        Strings expected;

        // The trailing 1 is the behaviour of a zone whose key has no entry in the region map.
        for (const auto& [low, high, indices] : c.zones)
            expected.push_back (juce::String (low) + ".." + juce::String (high) + " " + key (indices) + " 1");

        EXPECT_EQ (zoneList(), expected) << c.what;
    }

    // The ids of a zone are also its block indices in list order.
    loader.setRanges ({ { 21, 60 }, { 50, 70 } });
    EXPECT_EQ (loader.getZoneStrip().getZones()[0].blockIndices, (std::vector<int> { 0, 1 }));
}

TEST_F (Zones, InactiveBlocksFormZonesMadrigalMembersDoNot)
{
    loader.setRanges ({ { 21, 60 }, { 50, 70 }, { 55, 65 } });
    // Switching a block off leaves its range in the zone search, so the three zones of these
    // ranges remain.
    loader.setBlockActive (1, false);
    EXPECT_EQ (zoneList().size(), 3u);

    MadrigalState madrigal;
    // With block 1 taken by a madrigal, only 21..60 and 55..65 are left to overlap, which gives
    // the single zone 55..60.
    madrigal.members = { loader.getBlocks()[1].id };
    loader.getMadrigals().push_back (madrigal);
    // The push_back above goes straight into the list and tells nobody, so the loader has to be
    // told before the zones are read.
    loader.madrigalsChanged();

    EXPECT_EQ (zoneList(), (Strings { "55..60 " + key ({ 0, 2 }) + " 1" }));
}

TEST_F (Zones, BehavioursComeFromTheRegionMap)
{
    loader.setRanges ({ { 21, 60 }, { 50, 70 }, { 55, 65 } });
    // Entries are looked up by the whole set of ids. The middle zone, covered by all three blocks,
    // gets no value from the two pairs inside it and stays at 1.
    loader.setRegionBehaviours ({ { key ({ 0, 1 }), 3 }, { key ({ 1, 2 }), 6 }, { "1,2", 2 } });

    EXPECT_EQ (zoneList(), (Strings { "50..54 " + key ({ 0, 1 }) + " 3", "55..60 " + key ({ 0, 1, 2 }) + " 1", "61..65 " + key ({ 1, 2 }) + " 6" }));
    // Note names count from middle C, note 60, as C4: note 50 is D3 and note 54 is F#3.
    EXPECT_EQ (loader.getZoneStrip().getZoneButton (0)->getTooltip(), "Zone 1 - D3 to F#3 - Round Robin (click to change handling)");
}

TEST_F (Zones, ButtonTextsFollowTheirWidth)
{
    // With 20 px white keys: B0 alone is 20 px, B0..C1 40 px, B0..E1 80 px.
    struct Case
    {
        int high;
        const char* text;
        int width;
    };
    // The label shortens with the room it has: the bare number at 20 px, "Z1" at 40 px and the
    // full word at 80 px.
    const Case cases[] { { 23, "1", 20 }, { 24, "Z1", 40 }, { 28, "Zone 1", 80 } };

    for (const auto& c : cases)
    {
        loader.setRanges ({ { 23, c.high }, { 23, c.high } });
        auto* button = loader.getZoneStrip().getZoneButton (0);
        ASSERT_NE (button, nullptr);
        EXPECT_TRUE (button->isVisible());
        EXPECT_EQ (button->getButtonText(), c.text);
        // The left edge is 20 because A0, the white key before B0, fills the first 20 px. A height
        // of 18 from y = 1 leaves one pixel free above and below in the 20 px strip.
        EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (20, 1, c.width, 18));
    }

    // A zone ends where the next one begins; pages hide the buttons.
    loader.setRanges ({ { 21, 41 }, { 30, 50 }, { 42, 60 } });
    // The zones here are 30..41 and 42..50, so the first button has to stop at the left edge of
    // note 42.
    EXPECT_EQ (loader.getZoneStrip().getZoneButton (0)->getRight(), juce::roundToInt (loader.getGeometry().getNoteLeft (42)));
    loader.toggleMatrixPage();
    EXPECT_FALSE (loader.getZoneStrip().getZoneButton (0)->isVisible());
    // Choosing an edit mode leaves the matrix page, which brings the block map and its buttons
    // back.
    loader.setEditMode (XYLoader::selectMode);
    EXPECT_TRUE (loader.getZoneStrip().getZoneButton (0)->isVisible());
}

TEST_F (Zones, TheHandlingMenuWritesTheMapAndASecondPressClosesIt)
{
    using Items = std::vector<std::tuple<int, juce::String, bool>>;

    loader.setRanges ({ { 60, 64 }, { 60, 64 } });
    // The panel needs a desktop window, since the mouse events pass through its peer and the
    // menu's target area is checked in screen coordinates.
    OnDesktop desktop (loader, { 30, 30, loaderWidth, loaderHeight });
    MouseDriver mouse (loader);

    auto* button = loader.getZoneStrip().getZoneButton (0);
    ASSERT_NE (button, nullptr);
    const auto centre = button->getBounds().getCentre().toFloat();

    // The menu opens on the press, under the button's middle.
    mouse.press (centre, juce::ModifierKeys::leftButtonModifier);
    ASSERT_EQ (loader.menus.size(), 1u);
    // The strip remembers the index of the zone whose menu is open, and holds -1 while none is.
    EXPECT_EQ (loader.getZoneStrip().getOpenZoneMenu(), 0);
    EXPECT_EQ (loader.menus.back().options.getTargetScreenArea(),
               juce::Rectangle<int> (button->getScreenX() + button->getWidth() / 2, button->getScreenBounds().getBottom(), 1, 1));
    // The item ids of the four behaviours are the values stored in the region map, which is why
    // they jump from 3 to 6. Extrapolate has an id far away from them because it is an action and
    // not a behaviour.
    EXPECT_EQ (itemsOf (loader.menus.back().menu),
               (Items { { 1, "Combine", true }, { 2, "Ignore", false }, { 3, "Round Robin", false }, { 6, "Random", false }, { 0, "-", false }, { 1000, "Extrapolate", false } }));
    mouse.release (centre);

    // The first menu has not been answered yet, so this press meets an open menu: it closes that
    // one and launches no second.
    mouse.press (centre, juce::ModifierKeys::leftButtonModifier);
    mouse.release (centre);
    EXPECT_EQ (loader.menus.size(), 1u);
    EXPECT_EQ (loader.getZoneStrip().getOpenZoneMenu(), -1);

    // A right click on a zone button does nothing.
    mouse.click (centre, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (loader.menus.size(), 1u);

    loader.getZoneStrip().showZoneHandlingMenu (0, button);
    loader.answerMenu (XYLoader::zoneRandom);

    const auto zoneKey = key ({ 0, 1 });
    EXPECT_EQ (loader.getRegionMap().at (zoneKey), 6);
    EXPECT_EQ (zoneChanges, 1);
    EXPECT_TRUE (loader.getZoneStrip().getZoneButton (0)->getTooltip().endsWith ("Random (click to change handling)"));
    // Random is the fourth entry, at index 3, and a freshly built menu ticks it because the map
    // now holds 6 for this key.
    EXPECT_TRUE (std::get<2> (itemsOf (loader.getZoneStrip().buildZoneHandlingMenu (0))[3]));

    // Dismissed, or for a zone that is gone: nothing.
    loader.getZoneStrip().showZoneHandlingMenu (0, button);
    // A JUCE menu reports 0 when it is dismissed without a choice, so 0 must leave the map alone
    // but still clear the open zone.
    loader.answerMenu (0);
    EXPECT_EQ (loader.getZoneStrip().getOpenZoneMenu(), -1);
    loader.getZoneStrip().showZoneHandlingMenu (0, button);
    // A single block forms no zone, so the answer below refers to an index that no longer exists.
    // The count staying at 1 also shows that loading ranges does not fire onZonesChanged.
    loader.setRanges ({ { 21, 30 } });
    loader.answerMenu (XYLoader::zoneIgnore);
    EXPECT_EQ (zoneChanges, 1);
}

TEST_F (Zones, ExtrapolateMakesAMadrigalOfTheZone)
{
    loader.setRanges ({ { 40, 60 }, { 50, 70 }, { 90, 100 } });
    numberBlocks (12);
    // Three of these keys name block 12 or 13, the members of the new madrigal, and have to go.
    // "1,2" names neither and must survive.
    loader.setRegionBehaviours ({ { "12,13", 2 }, { "5,12", 3 }, { "13,30", 1 }, { "1,2", 6 } });

    std::vector<MadrigalState> announced;
    // Replaces the counting callback of the fixture, so that the list handed over can be
    // inspected.
    loader.onMadrigalsChanged = [&] (const std::vector<MadrigalState>& list) { announced = list; };

    loader.getZoneStrip().applyZoneHandling (0, XYLoader::extrapolateItem);

    ASSERT_EQ (loader.getMadrigals().size(), 1u);
    const auto& madrigal = loader.getMadrigals()[0];
    EXPECT_EQ (madrigal.name, "Madrigal 1");
    EXPECT_EQ (madrigal.members, (std::vector<juce::int64> { 12, 13 }));
    EXPECT_EQ (madrigal.behaviourId, 1);   // Ignore becomes Toggle on the first member
    EXPECT_EQ (madrigal.toggleMemberIndex, 0);
    EXPECT_EQ (madrigal.midiInChannel, -1);
    EXPECT_EQ (madrigal.midiOutChannel, 18);
    EXPECT_EQ (announced.size(), 1u);

    // The zone left the block map with its keys; the other keys stay.
    EXPECT_TRUE (loader.getZoneStrip().getZones().empty());
    EXPECT_EQ (loader.getRegionMap(), (std::map<juce::String, int> { { "1,2", 6 } }));
    EXPECT_EQ (zoneChanges, 1);
    EXPECT_TRUE (loader.isMadrigalPageOpen());
    EXPECT_EQ (loader.getCurrentMadrigal(), 0);
    EXPECT_EQ (loader.getSelectedIndex(), 0);
    EXPECT_EQ (loader.getBlocks()[0].lowNote, 40);
}

TEST_F (Zones, ExtrapolateFindsAMadrigalOrRefuses)
{
    // Builds a madrigal that counts as in use as soon as its member list is not empty. The 90x ids
    // stand for members outside the zone under test.
    const auto madrigalWith = [] (const juce::String& name, std::vector<juce::int64> members) {
        MadrigalState m;
        m.name = name;
        m.members = std::move (members);
        return m;
    };

    // Three in use: a fourth is made.
    loader.setRanges ({ { 40, 60 }, { 50, 70 } });
    loader.getMadrigals() = { madrigalWith ("Madrigal 1", { 901 }), madrigalWith ("Madrigal 2", { 902 }),
                              madrigalWith ("Madrigal 3", { 903 }) };
    // The list was assigned through a reference, so the zones are rebuilt by hand before one is
    // extrapolated.
    loader.getZoneStrip().rebuildZones();
    loader.getZoneStrip().extrapolateZone (0);
    ASSERT_EQ (loader.getMadrigals().size(), 4u);
    EXPECT_EQ (loader.getMadrigals()[3].name, "Madrigal 4");
    EXPECT_NE (loader.getMadrigals()[3].madrigalId, 0);

    // Four in use, the second empty: the second is filled and keeps its name.
    loader.setRanges ({ { 40, 60 }, { 50, 70 } });
    loader.getMadrigals() = { madrigalWith ("Madrigal 1", { 901 }), madrigalWith ("Kept", {}),
                              madrigalWith ("Madrigal 3", { 903 }), madrigalWith ("Madrigal 4", { 904 }) };
    loader.getZoneStrip().rebuildZones();
    loader.getZoneStrip().extrapolateZone (0);
    EXPECT_EQ (loader.getMadrigals()[1].name, "Kept");
    // Both loaded blocks cover the zone, so the filled madrigal holds every id in the loader.
    EXPECT_EQ (loader.getMadrigals()[1].members, loader.ids());
    EXPECT_TRUE (loader.warnings.empty());

    // Four in use and none empty.
    loader.setRanges ({ { 40, 60 }, { 50, 70 } });
    loader.getMadrigals() = { madrigalWith ("1", { 901 }), madrigalWith ("2", { 902 }), madrigalWith ("3", { 903 }),
                              madrigalWith ("4", { 904 }) };
    loader.getZoneStrip().rebuildZones();
    loader.getZoneStrip().extrapolateZone (0);
    ASSERT_EQ (loader.warnings.size(), 1u);
    EXPECT_EQ (loader.warnings[0], std::make_pair (juce::String ("Out of Madrigals"), juce::String ("All four Madrigals are already in use.")));
    // A refusal must leave the zone in the block map, ready for another handling.
    EXPECT_EQ (loader.getZoneStrip().getZones().size(), 1u);

    // Five blocks in one zone (a preset may hold them) do not fit four slots.
    loader.getMadrigals().clear();
    // The list was emptied first so that a lack of free madrigals cannot be the reason for this
    // refusal.
    loader.setRanges ({ { 40, 50 }, { 40, 50 }, { 40, 50 }, { 40, 50 }, { 40, 50 } });
    ASSERT_EQ (loader.getZoneStrip().getZones().size(), 1u);
    loader.getZoneStrip().extrapolateZone (0);
    ASSERT_EQ (loader.warnings.size(), 2u);
    EXPECT_EQ (loader.warnings[1].first, "Cannot Extrapolate");
    EXPECT_EQ (loader.warnings[1].second, "This Zone contains more than four Patterns. A Madrigal has four Pattern slots.");
    EXPECT_TRUE (loader.getMadrigals().empty());
}

TEST_F (Zones, ExtrapolateTakesTheMembersRoutes)
{
    using Route = XYLoader::PatternIoRoute;

    struct Case
    {
        const char* what;
        // In these routes the source is a block index, while the madrigal stores a block id:
        // source 3 in the third case becomes id 15.
        std::vector<Route> routes;
        // Members whose own route differs from the one the madrigal takes over. In the first case
        // block 13 listens to block 12 and has output 18, so it is excluded on both sides, while
        // input 3 and output 5 come from block 12.
        std::vector<juce::int64> inputExcluded, outputExcluded;
        int input;
        juce::int64 source;
        int output;
    };

    // Blocks 0, 1 and 2 form the zone (ids 12, 13 and 14); block 3 (id 15) lies outside it.
    const Case cases[] {
        { "B takes A's notes and sends nowhere", { { 0, 12, {}, 3, -1, 5 }, { 1, 13, {}, 1000, 0, 18 } }, { 13 }, { 13 }, 3, 0, 5 },
        { "all take all MIDI: the first wins", { { 0, 12, {}, 0, -1, 7 }, { 1, 13, {}, 0, -1, 9 }, { 2, 14, {}, 0, -1, 9 } }, {}, {}, 0, 0, 7 },
        { "an input from outside beats one that is off", { { 0, 12, {}, -1, -1, 18 }, { 1, 13, {}, 1000, 3, 4 } }, {}, { 12 }, 1000, 15, 4 },
        { "the member that feeds another wins", { { 0, 12, {}, 2, -1, 1 }, { 1, 13, {}, 4, -1, 1 }, { 2, 14, {}, 1000, 1, 1 } }, { 14 }, {}, 4, 0, 1 },
        { "no routes: input off, output none", {}, {}, {}, -1, 0, 18 },
    };

    for (const auto& c : cases)
    {
        // Loading the ranges anew also drops the madrigal made by the previous case, as the size
        // check of 1 below requires.
        loader.setRanges ({ { 40, 60 }, { 40, 60 }, { 40, 60 }, { 90, 100 } });
        numberBlocks (12);
        loader.getPatternIoRoutes = [&c] { return c.routes; };
        loader.getZoneStrip().extrapolateZone (0);

        ASSERT_EQ (loader.getMadrigals().size(), 1u) << c.what;
        const auto& madrigal = loader.getMadrigals()[0];
        EXPECT_EQ (madrigal.inputExcluded, c.inputExcluded) << c.what;
        EXPECT_EQ (madrigal.outputExcluded, c.outputExcluded) << c.what;
        EXPECT_EQ (madrigal.midiInChannel, c.input) << c.what;
        EXPECT_EQ (madrigal.internalSourceBlockId, c.source) << c.what;
        EXPECT_EQ (madrigal.midiOutChannel, c.output) << c.what;
    }
}
