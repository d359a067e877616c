/*
 * Checks the madrigal, MIDI pools and MIDI I/O pages through header clicks, box choices, menu
 * answers and painted pixels. A change made on a page leaves through a loader callback to
 * FakeRouting, which stores or refuses it and then calls rebuildRoutingPages. The rebuild reads
 * routes and pools back through getPatternIoRoutes and getMidiPools, so a page shows what was kept
 * and not what was clicked. Madrigals are held by the loader itself, and FakeRouting only counts
 * their announcements.
 */
#include "Panels/Loader/MadrigalPage.h"
#include "Panels/Loader/MidiIoPage.h"
#include "Panels/Loader/MidiPoolsPage.h"
#include "Panels/Loader/XYLoaderTestSupport.h"

#include "Model/StepFxRecords.h"
#include "Panels/Loader/RoutingPageControls.h"
#include "Widgets/Palette.h"

#include <gtest/gtest.h>

using namespace velto::test;

namespace
{
    /** What the editor and the processor do for the routing pages: keep each block's route,
        take pools (refusing a pool that would feed a pattern back into itself) and hand the
        pages a rebuild after every change, as the editor does. */
    struct FakeRouting
    {
        XYLoader& loader;
        // Keyed by id because a block's index changes when others are deleted or moved; the
        // callbacks speak in indices, which are turned into ids on arrival.
        std::map<juce::int64, XYLoader::PatternIoRoute> routes;   // by block id
        std::array<MidiPoolState, numMidiPools> pools = makeDefaultMidiPools();
        // Pattern, input code and source pattern as they arrived, oldest first; the tests read the
        // last entry.
        std::vector<std::tuple<int, int, int>> routeChanges;
        int madrigalAnnouncements = 0;
        int poolChanges = 0;
        int outputChanges = 0;

        // The callbacks capture this, so the object must stay where it was built and cannot be
        // copied or moved afterwards.
        explicit FakeRouting (XYLoader& l) : loader (l)
        {
            loader.getPatternIoRoutes = [this] {
                std::vector<XYLoader::PatternIoRoute> list;
                const auto& blocks = loader.getBlocks();

                for (int i = (int) blocks.size(); --i >= 0;)   // unordered, as a host might
                {
                    // A copy: a block without a route gets a default entry in the map, and the
                    // index, id and name are filled in anew on each call, so they follow the
                    // current block order.
                    auto route = routes[blocks[(size_t) i].id];
                    route.patternIndex = i;
                    route.blockId = blocks[(size_t) i].id;
                    route.name = blocks[(size_t) i].name;
                    list.push_back (route);
                }

                return list;
            };
            loader.getMidiPools = [this] { return pools; };
            loader.onPatternIoRouteChanged = [this] (int pattern, int code, int source) {
                routeChanges.emplace_back (pattern, code, source);
                auto& route = routes[loader.getBlocks()[(size_t) pattern].id];
                route.inputCode = code;
                route.sourcePatternIndex = source;
                // Comes after the store, because the rebuild calls getPatternIoRoutes and would
                // otherwise show the old route.
                loader.rebuildRoutingPages();
            };
            loader.onPatternMidiOutChanged = [this] (int pattern, int channel) {
                ++outputChanges;
                routes[loader.getBlocks()[(size_t) pattern].id].outputChannel = channel;
                loader.rebuildRoutingPages();
            };
            loader.onMidiPoolChanged = [this] (int pool, const MidiPoolState& state) {
                ++poolChanges;

                // A pattern that takes this pool as its input cannot also feed it.
                const auto refused = std::any_of (state.sources.begin(), state.sources.end(), [this, pool] (juce::int64 id) { return routes[id].inputCode == MidiChannelCode::firstPool + pool; });

                if (! refused)
                    pools[(size_t) pool] = state;

                // Needed after a refusal too: the old state is still in pools, and the rebuild
                // puts the page back to it.
                loader.rebuildRoutingPages();
            };
            loader.onMadrigalsChanged = [this] (const std::vector<MadrigalState>&) {
                // The list is not stored, as the tests read madrigals from the loader.
                ++madrigalAnnouncements;
                loader.rebuildRoutingPages();
            };
        }

        // Creates a default route for a block that has none. The index is resolved now, so the
        // reference keeps to that block even if its index changes later.
        XYLoader::PatternIoRoute& routeOf (int block) { return routes[loader.getBlocks()[(size_t) block].id]; }
    };

    /** A loader on the desktop with four patterns over the keys and the fake routing. */
    struct RoutingPages : ::testing::Test
    {
        // Declared first, since the members below take the loader in their initialisers.
        TestLoader loader;
        OnDesktop desktop { loader, { 40, 40, loaderWidth, loaderHeight } };
        FakeRouting routing { loader };
        MouseDriver mouse { loader };

        RoutingPages()
        {
            // The fourth pattern overlaps the first on keys 21 to 40; the others share no key with
            // one another.
            loader.setRanges ({ { 21, 50 }, { 52, 80 }, { 82, 108 }, { 21, 40 } });
            // Without this, the button that removes a madrigal would ask first and the test would
            // have to answer.
            loader.warnDeleteMadrigals = false;
        }

        juce::Point<float> centreOf (juce::Rectangle<int> area) const { return area.getCentre().toFloat(); }
        juce::Point<float> centreOf (const juce::Component& c) const { return c.getBounds().getCentre().toFloat(); }

        // The madrigal index matters for the buttons that exist once per madrigal and is left at 0
        // for the others.
        void clickHeader (XYLoader::HeaderButton button, int madrigal = 0)
        {
            mouse.click (centreOf (loader.getHeaderButtonBounds (button, madrigal)));
        }

        juce::Colour pixelAt (juce::Point<int> p)
        {
            // Paints the whole loader for each probe, so a pixel shows the state at the time of
            // the call, in the loader's own coordinates.
            return paintOn (loader, juce::Colours::black).getPixelAt (p.x, p.y);
        }

        MadrigalPageControls& madrigalPage() { return *loader.getMadrigalPage().getMadrigalPageControls(); }
    };
}

//==============================================================================
TEST_F (RoutingPages, TheMadrigalPageShowsItsMembersAndEveryClickReachesThem)
{
    clickHeader (XYLoader::HeaderButton::addMadrigal);

    ASSERT_TRUE (loader.isMadrigalPageOpen());
    ASSERT_EQ (loader.getMadrigals().size(), 1u);
    // A copy, because the ids are still needed after one of the members is deleted below.
    const auto members = loader.getMadrigals()[0].members;
    ASSERT_EQ (members.size(), 4u);
    EXPECT_TRUE (madrigalPage().inputBox.isVisible());
    // A box's item ids are not the stored values: "Off" has id 1 here and is stored as -1.
    EXPECT_EQ (madrigalPage().inputBox.getSelectedId(), 1);    // "Off"
    EXPECT_EQ (madrigalPage().outputBox.getSelectedId(), 1);   // channel 1
    EXPECT_FALSE (madrigalPage().toggleKnob.isVisible());
    EXPECT_EQ (loader.getMadrigals()[0].name, "Madrigal 1");
    EXPECT_EQ (loader.getMadrigals()[0].midiInChannel, -1);

    for (auto id : members)
    {
        // Members are blocks in the common list, so they are found by id. A new one is inactive
        // and spans keys 21 to 108.
        const auto& block = loader.getBlocks()[(size_t) loader.getLookup().findBlockIndexById (id)];
        EXPECT_EQ (block.name, "Init");
        EXPECT_FALSE (block.active);
        EXPECT_EQ (block.lowNote, 21);
        EXPECT_EQ (block.highNote, 108);
    }

    // Adding a madrigal leaves its last member selected.
    EXPECT_EQ (loader.getSelectedIndex(), loader.getLookup().findBlockIndexById (members[3]));

    // Leave the page and select a block of the map; the members are reached through their page again.
    clickHeader (XYLoader::HeaderButton::select);
    mouse.click (loader.getBlockBounds (1).getCentre());
    ASSERT_EQ (loader.getSelectedIndex(), 1);
    clickHeader (XYLoader::HeaderButton::madrigal, 0);
    ASSERT_TRUE (loader.isMadrigalPageOpen());

    const auto slot = loader.getMadrigalPage().getMadrigalSlotBounds (2);
    const auto member = loader.getLookup().findBlockIndexById (members[2]);
    // 70 pixels in from the left is past the pill, so the click selects the member and does not
    // switch it.
    mouse.click ({ (float) slot.getX() + 70.0f, (float) slot.getCentreY() });
    EXPECT_EQ (loader.getSelectedIndex(), member);

    // The pill switches the member on, and it is painted so.
    const juce::Point<int> pill { slot.getX() + 6, slot.getY() + 3 };
    // The expected colour is the member's colour at 58 percent opacity laid over the slot's fill.
    // Switching on changes both the colour and the opacity, to 78 percent, so the two states
    // cannot be taken for each other.
    EXPECT_TRUE (coloursMatch (pixelAt (pill), over (Palette::madrigalSlot, Palette::madrigalMemberOff.withAlpha (0.58f))));
    mouse.click (pill.toFloat());
    EXPECT_TRUE (loader.getBlocks()[(size_t) member].active);
    EXPECT_TRUE (coloursMatch (pixelAt (pill), over (Palette::madrigalSlot, Palette::madrigalMemberOn.withAlpha (0.78f))));

    // The type text opens the type menu for that member.
    mouse.click ({ (float) slot.getRight() - 10.0f, (float) slot.getCentreY() });
    ASSERT_FALSE (loader.menus.empty());
    EXPECT_EQ (std::get<1> (itemsOf (loader.menus.back().menu)[1]), "Void");
    loader.answerMenu (XYLoader::typeMenuVoid);
    EXPECT_EQ (loader.getBlocks()[(size_t) member].kind, patternTypeVoid);

    // A right click offers the member's block menu.
    mouse.click ({ (float) slot.getX() + 70.0f, (float) slot.getCentreY() }, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (std::get<1> (itemsOf (loader.menus.back().menu)[3]), "Copy Pattern");

    // A member gone leaves an empty slot; a click there adds one.
    loader.deleteBlock (loader.getLookup().findBlockIndexById (members[3]), false);
    // Slots are filled in member order, so with three members left it is slot 3 that is empty, and
    // there the pill's place shows the bare slot colour.
    ASSERT_EQ (loader.getMadrigals()[0].members.size(), 3u);
    const auto empty = loader.getMadrigalPage().getMadrigalSlotBounds (3);
    EXPECT_TRUE (coloursMatch (pixelAt ({ empty.getX() + 6, empty.getY() + 3 }), Palette::madrigalSlot));
    mouse.click (centreOf (empty));
    EXPECT_EQ (loader.getMadrigals()[0].members.size(), 4u);
}

TEST_F (RoutingPages, AMemberFlashesInItsSlotAndABlockOfTheMapNotOnTheMadrigalPage)
{
    loader.addMadrigal();
    ASSERT_TRUE (loader.isMadrigalPageOpen());
    // Slot numbers count members of the madrigal, while flashBlock takes an index into all blocks;
    // the id links the two.
    const auto member = loader.getLookup().findBlockIndexById (loader.getMadrigals()[0].members[1]);
    const auto slot = loader.getMadrigalPage().getMadrigalSlotBounds (1);
    const juce::Point<int> probe { slot.getX() + 46, slot.getY() + 3 };   // between the pill and the name
    ASSERT_TRUE (coloursMatch (pixelAt (probe), Palette::madrigalSlot));

    // A block of the map is hidden under the page: its flash leaves the page as it was.
    const auto mapProbe = loader.getBlockBounds (0).getCentre().toInt();
    // Taken before the flash, so the comparison needs no knowledge of what the page paints at that
    // point.
    const auto before = pixelAt (mapProbe);
    loader.flashBlock (0);
    // The test moves the loader's time by hand, so no real waiting is involved. 0.09 seconds is
    // well inside the flash, as the member's slot shows below.
    loader.now = loader.now + juce::RelativeTime::seconds (0.09);
    EXPECT_EQ (pixelAt (mapProbe), before);

    loader.flashBlock (member);
    loader.now = loader.now + juce::RelativeTime::seconds (0.09);
    EXPECT_TRUE (coloursMatch (pixelAt (probe), over (Palette::madrigalSlot, juce::Colours::white.withAlpha (0.31f))));

    // The two steps add up to 0.19 seconds since the member's flash began. By then the slot is
    // plain again and no block counts as flashing, which the index -1 says.
    loader.now = loader.now + juce::RelativeTime::seconds (0.1);
    EXPECT_TRUE (coloursMatch (pixelAt (probe), Palette::madrigalSlot));
    EXPECT_EQ (loader.getBlockFlash().getIndex(), -1);
}

TEST_F (RoutingPages, TheMadrigalPageWritesItsRoutingAndRefusesAFeedbackPool)
{
    loader.addMadrigal();
    const auto member = loader.getMadrigals()[0].members[1];

    // Box ids are mapped to stored codes: 105 becomes channel 5, while 1001 becomes the code 1000
    // together with the source, block 1.
    madrigalPage().inputBox.setSelectedId (105, juce::sendNotificationSync);
    EXPECT_EQ (loader.getMadrigals()[0].midiInChannel, 5);
    madrigalPage().inputBox.setSelectedId (1001, juce::sendNotificationSync);   // pattern 1 of the map
    EXPECT_EQ (loader.getMadrigals()[0].midiInChannel, 1000);
    // The source is kept as a block id, so it still names the same pattern when indices shift.
    EXPECT_EQ (loader.getMadrigals()[0].internalSourceBlockId, loader.getBlocks()[1].id);

    // Pool 3 takes a member: refused, said so, nothing announced, the pattern source stays shown.
    routing.pools[2].sources = { member };
    const auto announced = routing.madrigalAnnouncements;
    madrigalPage().inputBox.setSelectedId (2002, juce::sendNotificationSync);
    ASSERT_EQ (loader.warnings.size(), 1u);
    EXPECT_EQ (loader.warnings[0].first, "Madrigal Feedback");
    EXPECT_EQ (routing.madrigalAnnouncements, announced);
    EXPECT_EQ (loader.getMadrigals()[0].midiInChannel, 1000);
    // The box had already moved to 2002, so the refusal must also set it back to the source still
    // in force.
    EXPECT_EQ (madrigalPage().inputBox.getSelectedId(), 1001);

    madrigalPage().outputBox.setSelectedId (18, juce::sendNotificationSync);
    EXPECT_EQ (loader.getMadrigals()[0].midiOutChannel, 18);

    // Toggle mode shows the knob over 1..4, and it chooses the member.
    madrigalPage().modeBox.setSelectedId (2, juce::sendNotificationSync);
    ASSERT_TRUE (madrigalPage().toggleKnob.isVisible());
    EXPECT_EQ (madrigalPage().toggleKnob.getSlider().getMaximum(), 4.0);
    madrigalPage().toggleKnob.setSliderValue (3, juce::sendNotificationSync);
    EXPECT_EQ (loader.getMadrigals()[0].toggleMemberIndex, 2);
    EXPECT_EQ (loader.getMadrigals()[0].behaviourId, 1);

    // An input of 17 (Extrapolate's) is shown as what it is, here and on the MIDI I/O page.
    loader.getMadrigals()[0].midiInChannel = MidiChannelCode::globalMatrix;
    loader.rebuildRoutingPages();
    EXPECT_EQ (madrigalPage().inputBox.getText(), "Global Matrix");
    clickHeader (XYLoader::HeaderButton::midiIo);
    // Row 0 is the madrigal's, because madrigals are listed before patterns.
    EXPECT_EQ (loader.getMidiIoPage().getMidiIoRowControls (0)->inputBox.getText(), "Global Matrix");
}

TEST_F (RoutingPages, FourMadrigalsAtMostAndAShortBodyHidesTheRoutingColumn)
{
    // Each click adds one madrigal; after the fourth the button has empty bounds and can no longer
    // be hit.
    for (int i = 0; i < 4; ++i)
        clickHeader (XYLoader::HeaderButton::addMadrigal);

    ASSERT_EQ (loader.getMadrigals().size(), 4u);
    EXPECT_TRUE (loader.getHeaderButtonBounds (XYLoader::HeaderButton::addMadrigal).isEmpty());
    const auto blocks = loader.getBlocks().size();
    // The limit holds for a direct call too, and the block count shows that no members were
    // created for a madrigal that was turned down.
    loader.addMadrigal();
    EXPECT_EQ (loader.getMadrigals().size(), 4u);
    EXPECT_EQ (loader.getBlocks().size(), blocks);

    // A full madrigal's slots take no more patterns.
    loader.addMadrigalPattern (3);
    EXPECT_EQ (loader.getBlocks().size(), blocks);

    EXPECT_TRUE (madrigalPage().inputBox.isVisible());
    // The limit is exact: with 101 pixels below the header the routing boxes are hidden and the
    // slots stay, with 102 the boxes are back.
    loader.setSize (loaderWidth, 101 + XYLoader::headerHeight);
    EXPECT_FALSE (madrigalPage().inputBox.isVisible());
    EXPECT_FALSE (loader.getMadrigalPage().getMadrigalSlotBounds (0).isEmpty());
    loader.setSize (loaderWidth, 102 + XYLoader::headerHeight);
    EXPECT_TRUE (madrigalPage().inputBox.isVisible());
}

TEST_F (RoutingPages, DeletingAMadrigalKeepsTheOthersNamesAndMovesTheirRows)
{
    for (int i = 0; i < 3; ++i)
        loader.addMadrigal();

    ASSERT_EQ (loader.getMadrigals().size(), 3u);
    // Copied, since the madrigal that owns the list is about to go.
    const auto secondMembers = loader.getMadrigals()[1].members;
    auto& rows = loader.getGlobalMatrixRows();
    // A matrix row names a madrigal as 51000 plus its index, so row 0 aims at the third madrigal
    // and row 1 at the second, the one to be deleted. The range of row 1 is changed to show that
    // the row is reset.
    rows[0].destinationId = 51002;
    rows[1].destinationId = 51001;
    rows[1].rangeMin = 3;

    int matrixChanges = 0;
    loader.onGlobalMatrixChanged = [&matrixChanges] { ++matrixChanges; };
    // The remove button acts on the madrigal shown, so index 1 is opened first.
    loader.showMadrigal (1);
    clickHeader (XYLoader::HeaderButton::removeMadrigal);

    ASSERT_EQ (loader.getMadrigals().size(), 2u);
    EXPECT_EQ (loader.getMadrigals()[1].name, "Madrigal 3");
    for (auto id : secondMembers)
        EXPECT_LT (loader.getLookup().findBlockIndexById (id), 0);

    // The third madrigal moved from index 2 to 1, so its row went from 51002 to 51001. The row of
    // the deleted madrigal is back at destination 1 and range minimum 0.
    EXPECT_EQ (rows[0].destinationId, 51001);
    EXPECT_EQ (rows[1].destinationId, 1);
    EXPECT_EQ (rows[1].rangeMin, 0);
    // Two rows changed, but the change is announced once.
    EXPECT_EQ (matrixChanges, 1);
    EXPECT_TRUE (loader.isMadrigalPageOpen());
    // Index 1 now belongs to the former third madrigal, which takes the deleted one's place on the
    // page.
    EXPECT_EQ (loader.getCurrentMadrigal(), 1);
}

TEST_F (RoutingPages, AMembersSelectorsSitInItsSlotAndRouteIt)
{
    loader.addMadrigal();
    const auto& members = loader.getMadrigals()[0].members;
    // Indices into all blocks, as the selectors and the route callback use them; they differ from
    // the slot numbers 0 and 2.
    const auto first = loader.getLookup().findBlockIndexById (members[0]);
    const auto third = loader.getLookup().findBlockIndexById (members[2]);
    auto* selectors = loader.getMidiIoPage().getBlockRouteSelectors (third);
    ASSERT_NE (selectors, nullptr);

    const auto slot = loader.getMadrigalPage().getMadrigalSlotBounds (2);
    ASSERT_TRUE (selectors->inputBox.isVisible());
    EXPECT_TRUE (slot.contains (selectors->inputBox.getBounds()));
    EXPECT_TRUE (slot.contains (selectors->outputBox.getBounds()));
    // The selectors end 69 pixels before the slot's right edge, which leaves the type text at that
    // end free to be clicked.
    EXPECT_EQ (selectors->outputBox.getRight(), slot.getRight() - 4 - 62 - 3);

    // Madrigal + Pattern 1: keeps the madrigal's input, takes the first member's notes.
    selectors->inputBox.setSelectedId (8000 + first, juce::sendNotificationSync);
    // The id 8000 plus a block index is split on its way out into the code 1000 and the source
    // index, and the box must find the combined id again after the rebuild.
    EXPECT_EQ (routing.routeChanges.back(), std::make_tuple (third, 1000, first));
    EXPECT_TRUE (loader.getMadrigals()[0].inputExcluded.empty());
    EXPECT_EQ (loader.getMidiIoPage().getBlockRouteSelectors (third)->inputBox.getSelectedId(), 8000 + first);

    // This choice drops the pattern source, so code and source both go out as -1.
    selectors->inputBox.setSelectedId (3000, juce::sendNotificationSync);
    EXPECT_EQ (routing.routeChanges.back(), std::make_tuple (third, -1, -1));

    EXPECT_FALSE (loader.setMadrigalMemberInput (0, true, -1));   // not a member
    // Passing false takes the member off the madrigal's input, which is recorded by listing its id
    // in inputExcluded.
    ASSERT_TRUE (loader.setMadrigalMemberInput (third, false, first));
    EXPECT_EQ (loader.getMadrigals()[0].inputExcluded, (std::vector<juce::int64> { members[2] }));

    // The output works in the same way: 18 puts the member on the excluded list and 1 takes it off
    // again.
    selectors->outputBox.setSelectedId (18, juce::sendNotificationSync);
    EXPECT_EQ (loader.getMadrigals()[0].outputExcluded, (std::vector<juce::int64> { members[2] }));
    selectors->outputBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_TRUE (loader.getMadrigals()[0].outputExcluded.empty());

    // On the block map the members show no selectors; blocks wide enough show theirs inside the block.
    loader.setEditMode (XYLoader::selectMode);
    EXPECT_FALSE (loader.getMidiIoPage().getBlockRouteSelectors (third)->inputBox.isVisible());
    auto* mapped = loader.getMidiIoPage().getBlockRouteSelectors (1);
    ASSERT_TRUE (mapped->inputBox.isVisible());
    // Block bounds are fractional, so they are widened to whole pixels before the selectors are
    // placed; the expected places must start from the same rectangle.
    const auto [input, output] = LoaderGeometry::getRouteSelectorBounds (loader.getBlockBounds (1).getSmallestIntegerContainer());
    EXPECT_EQ (mapped->inputBox.getBounds(), input);
    EXPECT_EQ (mapped->outputBox.getBounds(), output);
}

//==============================================================================
TEST_F (RoutingPages, ThePoolsPageEditsThePoolsAndShowsWhatTheProcessorKept)
{
    clickHeader (XYLoader::HeaderButton::pools);
    ASSERT_TRUE (loader.isPoolsPageOpen());

    auto& first = *loader.getMidiPoolsPage().getPoolRowControls (0);
    // The number in brackets counts the sources, so it becomes 16 below once every external
    // channel is ticked.
    EXPECT_EQ (first.sourcesButton.getButtonText(), "Pool 1  [0]");
    EXPECT_TRUE (first.sourcesButton.isVisible());

    // Its cells are painted; the sources button opens the menu.
    const auto cell = first.sourcesButton.getBounds();
    // Two pixels left of the button is the cell's own fill, which shows that the cell is painted
    // around the control.
    EXPECT_TRUE (coloursMatch (pixelAt ({ cell.getX() - 2, cell.getCentreY() }), Palette::routingListFill));
    mouse.click (centreOf (first.sourcesButton));
    ASSERT_EQ (loader.menus.size(), 1u);
    EXPECT_FALSE (itemsOf (loader.menus.back().menu).empty());

    // Three of the sixteen channels are ticked. Answer 900 then ticks all of them, 0xffff, and
    // does not clear the partial choice.
    routing.pools[0].sourceExternalChannelMask = 0b111;
    loader.rebuildRoutingPages();
    loader.answerMenu (900);
    EXPECT_EQ (routing.pools[0].sourceExternalChannelMask, 0xffff);
    EXPECT_EQ (loader.getMidiPoolsPage().getPoolRowControls (0)->sourcesButton.getButtonText(), "Pool 1  [16]");

    // A pattern that takes pool 1 as its input cannot feed it: refused, and the page shows the pool unticked.
    routing.routeOf (1).inputCode = MidiChannelCode::firstPool;
    loader.getMidiPoolsPage().applyPoolSourcesChoice (0, 101);
    // Checked in three places: the pool that was kept, the loader's copy of it and the tick in the
    // menu. A page that updated itself before asking would fail the last two.
    EXPECT_TRUE (routing.pools[0].sources.empty());
    EXPECT_TRUE (loader.getPoolStates()[0].sources.empty());
    EXPECT_FALSE (std::get<2> (itemsOf (loader.getMidiPoolsPage().buildPoolSourcesMenu (0))[3]));

    // Toggle rule shows the knob; the output box stores "None" as 18.
    first.ruleBox.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (routing.pools[0].inputRule, 3);
    EXPECT_TRUE (first.toggleKnob.isVisible());
    EXPECT_EQ (first.toggleKnob.getSlider().getMaximum(), 16.0);
    // A JUCE combo box sends nothing when its selected id does not change. Going to 5 first makes
    // 18 a real change, whatever the pool started with.
    first.outputBox.setSelectedId (5, juce::sendNotificationSync);
    first.outputBox.setSelectedId (18, juce::sendNotificationSync);
    EXPECT_EQ (routing.pools[0].midiOutChannel, 18);
}

//==============================================================================
TEST_F (RoutingPages, TheMidiIoPageListsMadrigalsAndPatternsInPages)
{
    // Nine patterns at eight rows a page: patterns 0 to 7 fill the first page and pattern 8 is
    // alone on the second.
    loader.setRanges ({ { 21, 30 }, { 31, 40 }, { 41, 50 }, { 51, 60 }, { 61, 70 }, { 71, 80 }, { 81, 90 }, { 91, 100 }, { 101, 108 } });
    clickHeader (XYLoader::HeaderButton::midiIo);
    ASSERT_TRUE (loader.isMidiIoPageOpen());
    EXPECT_EQ (loader.getMidiIoPage().getMidiIoPageCount(), 2);
    // The back button is off on the first page, as the forward button is on the last.
    EXPECT_FALSE (loader.getMidiIoPage().getMidiIoPageButton (false)->isEnabled());

    // Bounds are returned by value, so this rectangle can be used again further down, where row 0
    // holds a madrigal in the same place.
    const auto cell = loader.getMidiIoPage().getMidiIoRowControls (0)->label.getBounds();
    EXPECT_TRUE (coloursMatch (pixelAt ({ cell.getX() - 3, cell.getCentreY() }), Palette::routingListFill));

    mouse.click (centreOf (*loader.getMidiIoPage().getMidiIoPageButton (true)));
    EXPECT_EQ (loader.getMidiIoPage().getShownPage(), 1);
    EXPECT_FALSE (loader.getMidiIoPage().getMidiIoPageButton (true)->isEnabled());
    EXPECT_TRUE (loader.getMidiIoPage().getMidiIoRowControls (0)->inputBox.isVisible());
    // Rows past the end of the list stay in existence but hide their boxes.
    EXPECT_FALSE (loader.getMidiIoPage().getMidiIoRowControls (1)->inputBox.isVisible());
    EXPECT_EQ (loader.getMidiIoPage().getMidiIoRowControls (0)->pattern, 8);

    // "Off" reaches the editor as -1.
    loader.getMidiIoPage().getMidiIoRowControls (0)->inputBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (routing.routeChanges.back(), std::make_tuple (8, -1, -1));
    EXPECT_EQ (loader.getMidiIoPage().getMidiIoRowControls (0)->inputBox.getSelectedId(), 1);
    loader.getMidiIoPage().getMidiIoRowControls (0)->outputBox.setSelectedId (7, juce::sendNotificationSync);
    EXPECT_EQ (routing.routeOf (8).outputChannel, 7);

    // A madrigal comes first, in its own colour; the page shown is kept while it exists.
    loader.addMadrigal();
    clickHeader (XYLoader::HeaderButton::midiIo);
    EXPECT_EQ (loader.getMidiIoPage().getShownPage(), 1);
    // The madrigal takes row 0 and the patterns start at row 4, so 4 + 9 = 13 rows still fit on
    // two pages of eight. Its members are not listed here, or there would be a third page.
    EXPECT_EQ (loader.getMidiIoPage().getMidiIoPageCount(), 2);
    mouse.click (centreOf (*loader.getMidiIoPage().getMidiIoPageButton (false)));
    ASSERT_EQ (loader.getMidiIoPage().getShownPage(), 0);
    EXPECT_EQ (loader.getMidiIoPage().getMidiIoRowControls (0)->madrigal, 0);
    EXPECT_FALSE (loader.getMidiIoPage().getMidiIoRowControls (1)->inputBox.isVisible());
    EXPECT_EQ (loader.getMidiIoPage().getMidiIoRowControls (4)->pattern, 0);
    EXPECT_TRUE (coloursMatch (pixelAt ({ cell.getX() - 3, cell.getCentreY() }), Palette::routingMadrigalCell));

    // Ids are offset here as well: 1 stands for -1 and 2 for 0.
    loader.getMidiIoPage().getMidiIoRowControls (0)->inputBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (loader.getMadrigals()[0].midiInChannel, 0);
}

TEST_F (RoutingPages, OneHeaderButtonAtATimeOpensItsPage)
{
    clickHeader (XYLoader::HeaderButton::matrix);
    EXPECT_TRUE (loader.isMatrixPageOpen());
    // A second click on the same button closes the page, while a click on another button swaps the
    // pages.
    clickHeader (XYLoader::HeaderButton::matrix);
    EXPECT_FALSE (loader.isAnyPageOpen());

    clickHeader (XYLoader::HeaderButton::matrix);
    clickHeader (XYLoader::HeaderButton::midiIo);
    EXPECT_FALSE (loader.isMatrixPageOpen());
    EXPECT_TRUE (loader.isMidiIoPageOpen());
    EXPECT_TRUE (loader.getMidiIoPage().getMidiIoRowControls (0)->inputBox.isVisible());
    // The selectors on the blocks belong to the map and stay hidden while a page covers it.
    EXPECT_FALSE (loader.getMidiIoPage().getBlockRouteSelectors (1)->inputBox.isVisible());

    clickHeader (XYLoader::HeaderButton::pools);
    EXPECT_FALSE (loader.getMidiIoPage().getMidiIoRowControls (0)->inputBox.isVisible());
    EXPECT_TRUE (loader.getMidiPoolsPage().getPoolRowControls (0)->sourcesButton.isVisible());

    // Adding a madrigal opens its page, which closes the pools page.
    clickHeader (XYLoader::HeaderButton::addMadrigal);
    EXPECT_FALSE (loader.getMidiPoolsPage().getPoolRowControls (0)->sourcesButton.isVisible());
    EXPECT_TRUE (madrigalPage().inputBox.isVisible());

    // Choosing an edit mode leaves whichever page is open.
    clickHeader (XYLoader::HeaderButton::draw);
    EXPECT_FALSE (madrigalPage().inputBox.isVisible());
    EXPECT_FALSE (loader.isAnyPageOpen());
}

TEST_F (RoutingPages, AnEditRebuildsEachPageOnce)
{
    // The fake editor asks for a rebuild after every change it is told of, as the real one does.
    loader.addMadrigal();

    struct Edit
    {
        const char* name;
        // open brings up the right page before the counts are taken, so rebuilds caused by opening
        // are left out; run is the edit that is measured.
        std::function<void()> open, run;
    };
    // The order matters: an entry with an empty open works on the page that the entry before it
    // left showing.
    const Edit edits[] = {
        { "pool rule", [this] { loader.togglePoolsPage(); },
          [this] { loader.getMidiPoolsPage().getPoolRowControls (1)->ruleBox.setSelectedId (2, juce::sendNotificationSync); } },
        { "pool sources", [] {}, [this] { loader.getMidiPoolsPage().applyPoolSourcesChoice (1, 1003); } },
        { "madrigal mode", [this] { loader.showMadrigal (0); },
          [this] { madrigalPage().modeBox.setSelectedId (3, juce::sendNotificationSync); } },
        { "member input", [] {},
          [this] {
        // The indices are looked up when the edit runs and not when the table is built, because
        // the blocks may have changed by then.
        const auto& members = loader.getMadrigals()[0].members;
        loader.getMidiIoPage().getBlockRouteSelectors (loader.getLookup().findBlockIndexById (members[1]))
            ->inputBox.setSelectedId (4000 + loader.getLookup().findBlockIndexById (members[0]), juce::sendNotificationSync);
         } },
        { "pattern route", [this] { loader.toggleMidiIoPage(); },
          [this] { loader.getMidiIoPage().getMidiIoRowControls (4)->inputBox.setSelectedId (103, juce::sendNotificationSync); } },
        { "member deleted", [this] { loader.showMadrigal (0); },
          [this] { loader.deleteBlock (loader.getLookup().findBlockIndexById (loader.getMadrigals()[0].members[3]), true); } },
        { "block selector", [this] { loader.setEditMode (XYLoader::selectMode); },
          [this] { loader.getMidiIoPage().getBlockRouteSelectors (1)->outputBox.setSelectedId (9, juce::sendNotificationSync); } },
    };

    for (const auto& edit : edits)
    {
        SCOPED_TRACE (edit.name);
        edit.open();
        const auto before = loader.getPageBuildCounts();
        // Adds up everything FakeRouting was told, so one check fits edits that arrive through
        // different callbacks.
        const auto told = [this] { return routing.routeChanges.size() + (size_t) (routing.poolChanges + routing.madrigalAnnouncements + routing.outputChanges); };
        const auto changes = told();
        edit.run();
        const auto after = loader.getPageBuildCounts();
        // Shows that the edit really reached FakeRouting; without this, a rebuild made by the
        // loader alone would pass.
        EXPECT_GT (told(), changes);
        // Exactly one build for each page, hidden pages included. None would leave old contents on
        // a page, and two would mean that the loader rebuilt on top of the rebuild asked for in
        // the callback.
        EXPECT_EQ (after.madrigal - before.madrigal, 1);
        EXPECT_EQ (after.pools - before.pools, 1);
        EXPECT_EQ (after.midiIo - before.midiIo, 1);
    }
}
