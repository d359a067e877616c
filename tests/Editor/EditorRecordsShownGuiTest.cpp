#include "support/GuiTestSupport.h"
#include "support/HostedEditor.h"
#include "support/MessageLoop.h"
#include "support/StateRoundTrip.h"

#include "Editor/VeltoAudioProcessorEditor.h"
#include "Model/PlaybackModes.h"
#include "Panels/Intervals/IntervalInputComponent.h"
#include "Panels/Loader/BlockMenus.h"
#include "Panels/StepEffects/StepEffects.h"
#include "Processor/VeltoAudioProcessor.h"

// What the window shows of the focused pattern, and what a host keeps of it, stay the
// processor's records through the edits that change them behind a panel's back: a bank
// switch that loads another layer of settings, a change of the pattern's type, an interval
// edit that changes the cycle every bank's cut is counted in.

using namespace velto::test;

namespace
{
    struct EditorInWindow : HostedEditor
    {
        OnDesktop desktop { *editor, editor->getBounds().withPosition (20, 20) };
        MouseDriver mouse { *editor };

        void click (juce::Component& c)
        {
            mouse.click (editor->getLocalPoint (&c, c.getLocalBounds().toFloat().getCentre()));
            settleMessageLoop();
        }

        PatternBlock& focused() { return *processor.getBlock (processor.getFocusedBlock()); }
    };
}

TEST (EditorRecordsShown, ThePlayModeBoxShowsTheLayerABankSwitchLoads)
{
    EditorInWindow f;
    auto& fx = f.editor->getStepEffects();
    auto& playMode = fx.getPlayControls().getPlayModeBox();
    playMode.setSelectedId (2, juce::sendNotificationSync);
    ASSERT_EQ (f.focused().seqSettings.sustainState, SustainState::codeOf (PlayMode::loopOff));

    // Bank C keeps the layer it had, "Loop On"; bank A its own "Loop Off".
    for (const auto& [bank, state, text] : { std::tuple { 2, SustainState::codeOf (PlayMode::loopOn), "Loop On" }, { 0, SustainState::codeOf (PlayMode::loopOff), "Loop Off" } })
    {
        f.click (fx.getBankStrip().getBankButton (bank));
        ASSERT_EQ (f.focused().seqSettings.sustainState, state) << "bank " << bank;
        EXPECT_EQ (playMode.getText(), text) << "bank " << bank;
    }
}

TEST (EditorRecordsShown, TheVelocityButtonShowsTheSettingOfThePatternsNewType)
{
    EditorInWindow f;
    auto& velocity = f.editor->getStepEffects().getPlayControls().getVelocityButton();
    f.click (velocity);
    ASSERT_FALSE (f.focused().seqSettings.midiVelocityEnabled);
    ASSERT_TRUE (f.focused().seqSettings.voidVelocityEnabled);

    // A Void pattern keeps its velocity through in a setting of its own.
    for (const auto& [item, on] : { std::pair { XYLoader::voidTypeItem, true }, { XYLoader::intervalsTypeItem, false } })
    {
        f.editor->getXYLoader().getBlockMenus().handleBlockMenuResult (0, item);
        settleMessageLoop();
        EXPECT_EQ (velocity.getToggleState(), on) << "item " << item;
    }
}

TEST (EditorRecordsShown, AnIntervalEditFitsEveryBanksCutAsAReloadWould)
{
    EditorInWindow f;
    auto& table = f.editor->getIntervalInput();

    // Intervals that change the length of the cycle.
    for (const auto semitones : { 7, 2 })
    {
        f.click (table.getAddButton());
        auto& combo = table.getIntervalCombo (table.getIntervalCount());
        combo.setSelectedId (semitones, juce::sendNotificationSync);
        settleMessageLoop();
        EXPECT_EQ (roundTripDifference (f.processor), "") << "after adding " << semitones;
    }
}
