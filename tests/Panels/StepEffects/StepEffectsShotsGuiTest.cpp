#include "support/GuiTestSupport.h"

#include "Panels/StepEffects/StepEffects.h"

// Pictures of the step-effects panel on each tab with a pattern that uses
// most of what the rows show, and of a Void pattern (build/shots/).

namespace
{
    void saveShot (juce::Component& component, const juce::String& name)
    {
        ASSERT_TRUE (velto::test::saveShotImage (velto::test::paintOn (component, juce::Colour (0xff2a2b30)), name));
    }

    StepFxPattern demonstrationPattern()
    {
        StepFxPattern pattern;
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
        bank.PatternEntries.resize (10);

        for (int i = 0; i < 10; ++i)
        {
            auto& e = bank.PatternEntries[(size_t) i];
            e.velocity = 40 + 9 * i;
            e.stepRest = i == 6 ? 1 : (i == 9 ? 2 : 0);
            e.noteLengthOverride = i % 3 == 0 ? -1.0f : 0.25f + 0.07f * (float) i;
            e.noteDurationOverride = (float) std::array<double, 10> { 0, 1, 0.5, 1.5, 0, 0.25, 2, 0, 0.375, 4 }[(size_t) i];
            e.ratchetCount = 1 + i % 4;
            e.ratchetTiming = 1 + i % 5;
            e.ratchetDelayMs = 1250;
            e.stackBankA = i % 4 == 1 ? -1 : i % 5;
            e.stepDirection = i % 3 - 1;
            e.alternateActiveMask = i == 2 ? 0b0111 : 1;

            for (int k = 0; k < 3; ++k)
                e.ccLanes[(size_t) k].ccValue = (i * 13 + k * 40) % 128;
        }

        return pattern;
    }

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
            panel.setLatchedBanksMask (0b0001);
            panel.setPlayingStep (3);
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

    shown.panel.setTab (StepFxTab::steps);
    shown.panel.setPerStepDirectionActive (true);
    shown.panel.setDurationLocked (true);
    saveShot (shown.panel, "step_effects_steps_direction_locked");
}

TEST (Shots, StepEffectsVoidPattern)
{
    ShownPanel shown;
    shown.panel.setTab (StepFxTab::steps);
    shown.panel.setVoidPatternMode (true);
    saveShot (shown.panel, "step_effects_void");
}
