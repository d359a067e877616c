/*
 * Renders panels and matrix grids off screen and saves each picture under a fixed name. ShownPanel
 * fills a pattern with varied but deterministic values, wires up the getters and reloads, so
 * repeated runs draw the same content. The tests then switch tabs or modes and call saveShot after
 * each change. They check that a picture could be saved, not how it looks. State set on a panel
 * carries over to its later pictures, so the order of calls within a test matters.
 */
#include "support/GuiTestSupport.h"

#include "Panels/StepEffects/StepEffects.h"
#include "Model/MatrixVocabulary.h"
#include "Widgets/MatrixChoiceGrids.h"

// Pictures of the step-effects panel on each tab with a pattern that uses
// most of what the rows show, and of a Void pattern (build/shots/).

namespace
{
    void saveShot (juce::Component& component, const juce::String& name)
    {
        // ASSERT_TRUE returns from this helper alone, so a failed save is reported and the test
        // goes on to the next picture.
        ASSERT_TRUE (velto::test::saveShotImage (velto::test::paintOn (component, juce::Colour (0xff2a2b30)), name));
    }

    /** Rows with most of what a row can show: controllers, stepping sources with their
        details, a range, the Choose button, a lane amount, a bank target, a dimmed row. */
    void fillMatrixRows (StepFxPattern& pattern)
    {
        namespace Src = MatrixSource;
        namespace Dst = MatrixDestination;

        struct Row
        {
            int source, detail, detail2, amount, destination, bank, lo, hi;
            bool enabled;
        };
        const Row rows[] = {
            { Src::midiCc, 2, 1, 80, Dst::velocity, 0, 20, 120, true },
            { Src::roundRobin, Src::cadenceStepQty, 3, 2, Dst::ratchetCount, 0, 1, 6, true },
            { Src::modWheel, 1, 1, 100, Dst::octShift, 0, -24, 24, true },
            { Src::pendulum, Src::cadenceTrig, 2, 30, Dst::gateLength, 2, 25, 90, true },
            { Src::pitchBend, 1, 1, -40, Dst::firstPatternRowAmount, 0, -100, 100, true },
            { Src::random, Src::cadenceSpecific, 4, 0, Dst::stackBank, 3, 0, 5, true },
            { Src::aftertouch, 1, 1, 2, Dst::duration, 1, 1, 6, false },
        };

        // Each table row lands in the matrix slot of the same index, starting at 0; slots after
        // the seventh keep their defaults.
        for (size_t i = 0; i < std::size (rows); ++i)
        {
            const auto& r = rows[i];
            auto& row = pattern.patternMatrix[i];
            row.sourceId = r.source;
            row.sourceDetailId = r.detail;
            row.sourceDetail2Id = r.detail2;
            row.amount = r.amount;
            row.destinationId = r.destination;
            row.destinationBankTargetId = r.bank;
            row.rangeMin = r.lo;
            row.rangeMax = r.hi;
            row.enabled = r.enabled;
        }

        // Refers to the octShift row by its index in the table above, so the two must move
        // together. Only the first eventChoiceCount entries are set here: -12, 0 and 7.
        auto& octave = pattern.patternMatrix[2];
        octave.eventChoiceCount = 3;
        octave.eventChoices[0] = -12;
        octave.eventChoices[1] = 0;
        octave.eventChoices[2] = 7;
    }

    StepFxPattern demonstrationPattern()
    {
        StepFxPattern pattern;
        // Polyphonic handling makes the bank states below visible: by the bank button rules an
        // inactive bank gets a lower-case letter, and prime adds a star.
        pattern.midiInputHandling = 1;
        pattern.liveBank = 0;
        pattern.cueBank = 0;
        pattern.primeBank = 2;
        pattern.banks[3].patternBankActive = false;

        auto& bank = pattern.banks[0];
        bank.midiCcLaneCount = 3;
        bank.bankCcLanes[0].ccNumber = 74;
        bank.bankCcLanes[1].ccNumber = MidiCcLane::matrixValue;
        bank.bankCcLanes[2].ccNumber = 11;
        // The entries must exist before the loop indexes them; the count here and the loop's limit
        // belong together.
        bank.PatternEntries.resize (10);

        for (int i = 0; i < 10; ++i)
        {
            auto& e = bank.PatternEntries[(size_t) i];
            // Runs from 40 to 121 and so stays within the MIDI range of 0 to 127. More than ten
            // steps would pass the limit at step 10, with 130.
            e.velocity = 40 + 9 * i;
            e.stepRest = i == 6 ? 1 : (i == 9 ? 2 : 0);
            // Steps 0, 3, 6 and 9 get -1, while the others vary with their index, from 0.32 at
            // step 1 to 0.81 at step 8.
            e.noteLengthOverride = i % 3 == 0 ? -1.0f : 0.25f + 0.07f * (float) i;
            e.noteDurationOverride = (float) std::array<double, 10> { 0, 1, 0.5, 1.5, 0, 0.25, 2, 0, 0.375, 4 }[(size_t) i];
            e.ratchetCount = 1 + i % 4;
            e.ratchetTiming = 1 + i % 5;
            e.ratchetDelayMs = 1250;
            // Steps 1, 5 and 9 get -1; the others cycle through 0 to 4.
            e.stackBankA = i % 4 == 1 ? -1 : i % 5;
            e.stepDirection = i % 3 - 1;
            e.alternateActiveMask = i == 2 ? 0b0111 : 1;

            for (int k = 0; k < 3; ++k)
                e.ccLanes[(size_t) k].ccValue = (i * 13 + k * 40) % 128;
        }

        fillMatrixRows (pattern);
        return pattern;
    }

    // The panel points at pattern, so pattern is declared first. The steps getter captures this,
    // so an instance must stay where it was built and not be copied or moved.
    struct ShownPanel
    {
        StepFxPattern pattern = demonstrationPattern();
        std::vector<int> steps { 0, 7, 2, 9, 4, 11, 6, 1, 8, 3 };
        StepEffects panel { &pattern };

        ShownPanel()
        {
            panel.setSize (640, 330);
            panel.setIntervalStepsGetter ([this] { return steps; });
            panel.setStackNoteCountGetter ([] (int row) { return 2 + row % 3; });
            panel.setPatternTitle ("Lydian Walk", "Bank A");
            // Bit 0 stands for bank A, which is also the live and cue bank of this pattern.
            panel.getBankStrip().setLatchedBanksMask (0b0001);
            panel.setPlayingStep (3);
            panel.getPatternChoices = [] { return std::vector<std::pair<int, juce::String>> { { 0, "Bass Line" }, { 2, "MIDI In: Keys" } }; };
            // Comes last, after the getters and choices are assigned, so that the first picture
            // already reflects them.
            panel.reloadFromModel (false);
        }
    };
}

TEST (Shots, StepEffectsTabs)
{
    ShownPanel shown;

    for (auto [tab, name] : { std::pair { StepFxTab::intervals, "step_effects_intervals" },
                              { StepFxTab::steps, "step_effects_steps" },
                              { StepFxTab::stacks, "step_effects_stacks" },
                              { StepFxTab::midi, "step_effects_midi" },
                              { StepFxTab::patternMatrix, "step_effects_matrix" } })
    {
        shown.panel.setTab (tab);
        saveShot (shown.panel, name);
    }

    // Reuses the panel from the loop, so the tab must be set back from the matrix before the
    // direction column and the duration lock are switched on.
    shown.panel.setTab (StepFxTab::steps);
    shown.panel.setPerStepDirectionActive (true);
    shown.panel.setDurationLocked (true);
    saveShot (shown.panel, "step_effects_steps_direction_locked");
}

TEST (Shots, StepEffectsMatrixAndRouting)
{
    ShownPanel shown;
    shown.panel.setTab (StepFxTab::patternMatrix);
    saveShot (shown.panel, "step_effects_matrix_rows");

    // Input from another pattern brings the clock multiplier into the header.
    shown.pattern.midiInChannel = MidiChannelCode::internalBlock;
    // Source 2 matches the second entry of the pattern choices, so the input box has a real
    // pattern to name instead of a missing one.
    shown.pattern.internalMidiSourceBlock = 2;
    shown.pattern.midiOutChannel = 5;
    shown.panel.reloadFromModel (false);
    saveShot (shown.panel, "step_effects_matrix_routing");

    juce::Component host;
    PatternMatrixOctShiftGrid octave ({ -12, 0, 7, 12 }, {});
    PatternMatrixAlternateStepGrid steps ({ 2, 3, 5, 6, 9, 10, 11, 12, 14 }, { 3, 9 }, {});
    GlobalMatrixChoiceGrid values (MatrixDestination::duration, 0, 7, { 1, 4 }, { 100, 35 }, -1, {}, {});

    // The first pair spells out its type because the three grids are different classes and have to
    // convert to one common pointer type.
    for (auto [grid, name] : { std::pair<juce::PopupMenu::CustomComponent*, const char*> { &octave, "matrix_grid_octave" },
                               { &steps, "matrix_grid_alternate_steps" },
                               { &values, "matrix_grid_values" } })
    {
        int w = 0, h = 0;
        // A popup menu would normally size its custom component. No menu is involved here, so the
        // ideal size is asked for and applied before painting.
        grid->getIdealSize (w, h);
        grid->setSize (w, h);
        saveShot (*grid, name);
    }
}

TEST (Shots, StepEffectsVoidPattern)
{
    // A separate instance, so Void mode starts from the plain demonstration state without the
    // direction and lock settings of the other tests.
    ShownPanel shown;
    shown.panel.setTab (StepFxTab::steps);
    shown.panel.setVoidPatternMode (true);
    saveShot (shown.panel, "step_effects_void");
}
