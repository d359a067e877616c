/*
 * Renders two panels from a made-up pattern block and saves each picture under its own name. Each
 * test builds its own block and hands the panel pointers into it, so the block has to outlive the
 * panel. The tests check only that the pictures are saved, not how they look.
 */
#include "support/GuiTestSupport.h"

#include "Panels/Intervals/IntervalInputComponent.h"
#include "Panels/Sequence/SequenceControls.h"
#include "Model/PatternBlockState.h"
#include "support/MessageLoop.h"

#include <iterator>
#include <tuple>

// Pictures of the interval editor and the sequence controls with a
// demonstration pattern, written to build/shots/ for a person to look at.

namespace
{
    // The assertion returns from this helper only, so a picture that fails to save marks the test
    // as failed while the remaining ones are still made.
    void saveShot (juce::Component& component, const juce::String& name)
    {
        ASSERT_TRUE (velto::test::saveShotImage (velto::test::paintOn (component, juce::Colour (0xff1e1f24)), name));
    }

    PatternBlockState demonstrationBlock()
    {
        PatternBlockState block;
        const int semitones[] = { 7, -5, 4, 0, -19, 3, 12, -2, 14, 5, -27 };

        for (size_t i = 0; i < std::size (semitones); ++i)
        {
            IntervalInputRow row;
            row.semitones = semitones[i];
            // Row 3, the one with 0 semitones, is the single inactive row, so both states appear
            // in the picture.
            row.active = i != 3;
            block.intervalInput.rows.push_back (row);
        }

        auto& s = block.seqSettings;
        s.midiTransposeActive = false;
        s.fundamentalPC = 2;
        s.savedStartingOctave = 4;
        s.savedStartOffsets[4] = 3;
        s.fixedKnobDirBanks[6] = 2;
        s.dirBanks[0].stepKnobCount = 5;
        s.dirBanks[0].stepValues = { { 1, -2, 3, 0, 5, 1, 1, 1 } };
        s.globalDirBankIdx = 1;
        s.clkBanks[0].clockReadValue = 11;
        s.clkBanks[0].clockCircles[3] = false;
        s.clkBanks[0].clockCircles[8] = false;
        s.clkBanks[0].clockRhythmMode = 2;
        s.stkBanks[0].knobCount = 3;
        s.stkBanks[0].entries = { { 4, false }, { 7, true }, { -12, false } };
        s.stkBanks[0].gateCount = 2;
        s.stkBanks[0].arpMs = 120;
        s.globalStkBankIdx = 2;
        block.runtimeState.stepCount = 16;
        return block;
    }
}

TEST (Shots, IntervalEditor)
{
    auto block = demonstrationBlock();

    // Only the first entry names the tuple type; the list's element type is deduced from it and
    // the second entry converts to it.
    for (const auto& [w, h, name] : { std::tuple<int, int, const char*> { 620, 300, "interval_editor" },
                                      { 420, 170, "interval_editor_small" } })
    {
        IntervalInputComponent panel;
        panel.setSize (w, h);
        panel.inputState = &block.intervalInput;
        // loadFromModel takes no argument, so inputState must be set first; the flag is raised by
        // hand for the load and lowered again before painting.
        panel.loadingFromModel = true;
        panel.loadFromModel();
        panel.loadingFromModel = false;
        velto::test::settleMessageLoop (30);
        saveShot (panel, name);
    }
}

TEST (Shots, SequenceControls)
{
    auto block = demonstrationBlock();
    SequenceControls panel (&block.seqSettings, &block.runtimeState);
    panel.setSize (178, 330);
    panel.setPage (SequenceControls::transposePage);
    saveShot (panel, "sequence_controls_fixed");

    // The panel holds pointers to these settings, so they are changed in place and the panel is
    // then told to refresh.
    block.seqSettings.midiTransposeActive = true;
    block.seqSettings.midiTransposeStartOffsets[9] = 5;
    panel.refreshTransposeModeAndSustain();
    saveShot (panel, "sequence_controls_transpose");

    panel.setPage (SequenceControls::stackPage);
    saveShot (panel, "sequence_controls_stacks");
}
