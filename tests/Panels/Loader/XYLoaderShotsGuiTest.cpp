/*
 * Paints the loader in a series of states, most of them at 937 by 150 or 620 by 128 pixels, and
 * saves each as a named image. One loader goes through the whole series, so a picture also shows
 * the blocks, matrix rows, madrigals and pools set up for earlier ones, and moving a step changes
 * those after it. The empty loader at the end is a separate object. The one thing asserted is that
 * an image was saved; its contents are left to the viewer.
 */
#include "Panels/Loader/XYLoaderTestSupport.h"

// Pictures of the XY loader for a person to look at, written to build/shots/
// with the other pictures of the window's parts (tools/velto.sh shots).

namespace
{
    void saveShot (juce::Component& component, const juce::String& name)
    {
        // ASSERT_TRUE returns from this helper only, so after a failed save the test still goes on
        // to the next picture.
        ASSERT_TRUE (velto::test::saveShotImage (velto::test::paintOn (component, juce::Colours::black), name));
    }

    /** Four lanes taken, zones between them, a file, an inactive block, a Void block and a flash. */
    void fillWithBlocks (velto::test::TestLoader& loader)
    {
        PresetSnapshot snapshot;

        const auto add = [&snapshot] (int low, int high, const juce::String& name, bool active, bool file, PatternType type) {
            PatternBlockState state;
            state.noteMin = low;
            state.noteMax = high;
            state.blockName = name;
            state.active = active;
            state.patternType = type;
            // A block with a file gets a path made from its name, so "Bass" becomes /tmp/Bass.vlt;
            // the others get an empty path.
            state.patchFile = file ? "/tmp/" + name + ".vlt" : juce::String();
            snapshot.blocks.push_back (state);
        };

        // The order fixes the indices used later: 0 is "Bass", 1 is "Chords", which flashes, and 3
        // is "Lead", which has the focus. On keys 64 to 66 "Chords", "Arp", "Lead" and the unnamed
        // block overlap, which is what takes four lanes.
        add (21, 59, "Bass", true, true, patternTypeOrdinary);
        add (48, 72, "Chords", true, false, patternTypeOrdinary);
        add (55, 66, "Arp", false, false, patternTypeOrdinary);
        add (60, 84, "Lead", true, true, patternTypeVoid);
        add (86, 108, "Bells", true, false, patternTypeOrdinary);
        add (64, 66, "", true, false, patternTypeOrdinary);
        snapshot.focusedBlock = 3;
        loader.applyPresetSnapshot (snapshot);

        // Has to follow applyPresetSnapshot, since the zones come from the blocks and the region
        // key is read from the first of them.
        loader.setRegionBehaviours ({ { loader.getZoneStrip().getZones()[0].regionKey, XYLoader::zoneRoundRobin } });
        loader.flashBlock (1);
        // Stops part of the way through the flash, while it can still be seen.
        loader.now = loader.now + juce::RelativeTime::seconds (0.05);
    }

    /** Rows of each kind on the first page of the global matrix, one of them switched off. */
    std::array<MatrixRow, PresetSnapshot::numGlobalRows> matrixRows (const XYLoader& loader)
    {
        // The braces give the rows not set below their default values.
        std::array<MatrixRow, PresetSnapshot::numGlobalRows> rows {};
        rows[0].sourceId = 8;   // mod wheel to velocity, 60..110
        rows[0].destinationId = 4;
        rows[0].amount = 75;
        rows[0].rangeMin = 60;
        rows[0].rangeMax = 110;
        rows[1].sourceId = 10;   // round robin over stack banks
        rows[1].destinationId = 11;
        rows[1].amount = 1;
        rows[2].sourceId = 10001;   // notes of "Chords" choose gate lengths
        rows[2].sourceDetailId = 1;
        rows[2].destinationId = 5;
        rows[2].eventSelectionMethodId = 1;
        // Three choices are in use, matching the three entries filled in below.
        rows[2].eventChoiceCount = 3;
        rows[2].eventChoices[0] = 20;
        rows[2].eventChoices[1] = 50;
        rows[2].eventChoices[2] = 90;
        rows[3].sourceId = 2;   // controller 1 shifts "Bass" by octaves
        rows[3].sourceDetailId = 2;
        rows[3].destinationId = 15;
        rows[3].targetTypeId = 1;
        // The target is a block id, so the blocks must be in the loader before the rows are built.
        rows[3].targetBlockId = loader.getBlocks()[0].id;
        rows[4].sourceId = 9;
        rows[4].destinationId = 13;
        rows[4].enabled = false;
        return rows;
    }
}

TEST (Shots, XYLoader)
{
    velto::test::TestLoader loader;
    loader.setSize (937, 150);
    fillWithBlocks (loader);
    saveShot (loader, "xy_loader");

    loader.setSize (620, 128);
    saveShot (loader, "xy_loader_narrow");

    loader.setSize (937, 150);
    // Set before the matrix page opens, so that the page can label blocks by name. The list is
    // made anew on each call and follows the blocks of that moment.
    loader.getMatrixPorts = [&loader] {
        std::vector<MatrixPort> ports;

        for (const auto& block : loader.getBlocks())
        {
            MatrixPort port;
            // Read before the push, so the ports are numbered 0, 1, 2 in block order.
            port.index = (int) ports.size();
            port.blockId = block.id;
            port.label = block.name;
            ports.push_back (port);
        }

        return ports;
    };
    loader.setGlobalMatrixRows (matrixRows (loader));
    loader.toggleMatrixPage();
    saveShot (loader, "xy_loader_matrix_page");
    loader.setSize (620, 128);
    saveShot (loader, "xy_loader_matrix_page_narrow");

    // Two madrigals in the header; their patterns leave the block map.
    loader.setSize (937, 150);
    loader.addMadrigal();
    loader.addMadrigal();
    // Adding a madrigal opens its page; going to select mode brings the block map back for the
    // picture.
    loader.setEditMode (XYLoader::selectMode);
    saveShot (loader, "xy_loader_madrigals");

    // The routing pages, filled: routes of every kind, pools with sources, a madrigal in Toggle mode.
    std::array<MidiPoolState, numMidiPools> pools = makeDefaultMidiPools();
    pools[0].name = "Low Keys";
    pools[0].sources = { loader.getBlocks()[0].id, loader.getBlocks()[1].id };
    // A single bit is one external channel, while 0xffff below ticks all sixteen.
    pools[0].sourceExternalChannelMask = 1u << 9;
    pools[0].inputRule = 3;
    // Counts from 0, so Toggle starts on the second of the two sources.
    pools[0].toggleSourceIndex = 1;
    pools[1].sourceExternalChannelMask = 0xffff;
    pools[1].outputBehaviour = 2;
    pools[1].evaluation = 1;
    pools[1].midiOutChannel = 12;
    pools[5].inputRule = 2;
    loader.getMidiPools = [&pools] { return pools; };
    loader.getPatternIoRoutes = [&loader] {
        std::vector<XYLoader::PatternIoRoute> routes;
        const auto& blocks = loader.getBlocks();

        for (int i = 0; i < (int) blocks.size(); ++i)
        {
            XYLoader::PatternIoRoute route;
            route.patternIndex = i;
            route.blockId = blocks[(size_t) i].id;
            route.name = blocks[(size_t) i].name;
            // The six codes repeat along the block list: block 7 gives 7 % 6 = 1 and so 1000, like
            // block 1.
            route.inputCode = std::array<int, 6> { 0, 1000, 5, 17, 1100, -1 }[(size_t) (i % 6)];
            // Only code 1000 names a source pattern; the others carry -1.
            route.sourcePatternIndex = route.inputCode == 1000 ? 0 : -1;
            // Block 4 shows 18, the "None" output. The rest count up from channel 1, and with six
            // blocks and eight members the last index, 13, gives channel 14.
            route.outputChannel = i == 4 ? 18 : 1 + i;
            routes.push_back (route);
        }

        return routes;
    };

    auto& madrigal = loader.getMadrigals()[0];
    madrigal.behaviourId = 1;
    madrigal.toggleMemberIndex = 1;
    madrigal.midiInChannel = 5;
    madrigal.midiOutChannel = 3;
    loader.setBlockActive (loader.getLookup().findBlockIndexById (madrigal.members[0]), true);
    loader.setBlockActive (loader.getLookup().findBlockIndexById (madrigal.members[1]), true);
    loader.setBlockType (loader.getLookup().findBlockIndexById (madrigal.members[2]), patternTypeVoid);
    // Leaves three members, so the page also shows an empty slot.
    loader.deleteBlock (loader.getLookup().findBlockIndexById (madrigal.members[3]), false);
    loader.showMadrigal (0);
    // Selects the member that toggleMemberIndex points at, so both marks fall on one slot.
    loader.selectBlock (loader.getLookup().findBlockIndexById (loader.getMadrigals()[0].members[1]));
    saveShot (loader, "xy_loader_madrigal_page");

    loader.togglePoolsPage();
    saveShot (loader, "xy_loader_pools_page");

    loader.toggleMidiIoPage();
    saveShot (loader, "xy_loader_midi_io_page");

    loader.setSize (620, 128);
    loader.showMadrigal (0);
    saveShot (loader, "xy_loader_madrigal_page_narrow");
    loader.togglePoolsPage();
    saveShot (loader, "xy_loader_pools_page_narrow");
    loader.setSize (937, 150);
    // Closes the pools page, so the route selectors appear on the blocks wide enough for them.
    loader.setEditMode (XYLoader::selectMode);
    saveShot (loader, "xy_loader_route_selectors");

    // A new loader, free of the madrigals and callbacks given to the first one.
    velto::test::TestLoader empty;
    empty.setSize (620, 128);
    empty.applyPresetSnapshot (PresetSnapshot());
    saveShot (empty, "xy_loader_empty");
}
