#include "Panels/Loader/XYLoaderTestSupport.h"

// Pictures of the XY loader for a person to look at, written to build/shots/
// with the other pictures of the window's parts (tools/velto.sh shots).

namespace
{
    void saveShot (juce::Component& component, const juce::String& name)
    {
        ASSERT_TRUE (velto::test::saveShotImage (velto::test::paintOn (component, juce::Colours::black), name));
    }

    /** Four lanes taken, zones between them, a file, an inactive block, a Void block and a flash. */
    void fillWithBlocks (velto::test::TestLoader& loader)
    {
        PresetSnapshot snapshot;

        const auto add = [&snapshot] (int low, int high, const juce::String& name, bool active, bool file, PatternType type)
        {
            PatternBlockState state;
            state.noteMin = low;
            state.noteMax = high;
            state.blockName = name;
            state.active = active;
            state.patternType = type;
            state.patchFile = file ? "/tmp/" + name + ".vlt" : juce::String();
            snapshot.blocks.push_back (state);
        };

        add (21, 59, "Bass", true, true, patternTypeOrdinary);
        add (48, 72, "Chords", true, false, patternTypeOrdinary);
        add (55, 66, "Arp", false, false, patternTypeOrdinary);
        add (60, 84, "Lead", true, true, patternTypeVoid);
        add (86, 108, "Bells", true, false, patternTypeOrdinary);
        add (64, 66, "", true, false, patternTypeOrdinary);
        snapshot.focusedBlock = 3;
        loader.applyPresetSnapshot (snapshot);

        loader.setRegionBehaviours ({ { loader.getZones()[0].regionKey, XYLoader::zoneRoundRobin } });
        loader.flashBlock (1);
        loader.now = loader.now + juce::RelativeTime::seconds (0.05);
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

    loader.toggleMatrixPage();
    saveShot (loader, "xy_loader_matrix_page");

    // Two madrigals in the header; their patterns leave the block map.
    loader.setSize (937, 150);
    loader.addMadrigal();
    loader.addMadrigal();
    loader.setEditMode (XYLoader::selectMode);
    saveShot (loader, "xy_loader_madrigals");

    velto::test::TestLoader empty;
    empty.setSize (620, 128);
    empty.applyPresetSnapshot (PresetSnapshot());
    saveShot (empty, "xy_loader_empty");
}
