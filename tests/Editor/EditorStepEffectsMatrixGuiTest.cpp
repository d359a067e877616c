/*
 * A hosted editor and its processor run together here: a choice made in a combo box is written to
 * the block's stepFx, and the next host blocks show what it does to the notes. The fixture packs
 * each note-on into one integer, so that whole runs can be compared by velocity or channel. Every
 * test first sets the boxes, then checks the stored record, then plays. State carries over between
 * runs of one test: a held key stays held until a note-off is sent.
 */
#include "support/GuiTestSupport.h"

#include "Editor/EditorPanels.h"
#include "Editor/VeltoAudioProcessorEditor.h"
#include "Processor/VeltoAudioProcessor.h"
#include "Model/MatrixVocabulary.h"
#include "State/StateStreams.h"
#include "support/HostedEditor.h"

// The step effects panel's matrix rows and routing boxes on a real processor played
// by a host: what the user sets in the boxes changes what processBlock sends.

using namespace velto::test;

namespace
{
    // The accessors look their target up on each call instead of keeping a reference, so they stay
    // right after a preset load. row() shows the focused block's matrix, while block() takes an
    // index that must exist, because the pointer is dereferenced unchecked.
    struct MatrixEditor : HostedEditor
    {
        /** One host block; returns the note-ons as channel * 100000 + note * 1000 + velocity. */
        std::vector<int> run (const juce::MidiBuffer& input = {})
        {
            const auto midi = runHostBlock (input);
            std::vector<int> notes;

            // JUCE counts a note-on of velocity 0 as a note-off, so such a message never enters
            // the list and every velocity in it is at least 1.
            for (const auto metadata : midi)
                if (const auto m = metadata.getMessage(); m.isNoteOn())
                    notes.push_back (m.getChannel() * 100000 + m.getNoteNumber() * 1000 + m.getVelocity());

            return notes;
        }

        std::vector<int> runFor (int blocks, const juce::MidiBuffer& first = {})
        {
            // Only the first block carries the input; the others are empty, so the pattern runs on
            // from the held key. At least one block is run, even for a count of 0.
            auto all = run (first);

            for (int i = 1; i < blocks; ++i)
            {
                const auto more = run();
                all.insert (all.end(), more.begin(), more.end());
            }

            return all;
        }

        StepEffects& panel() { return editor->getStepEffects(); }
        StepMatrixRowControls& row (int i) { return panel().getPatternMatrix().getMatrixRowControls (i); }
        PatternBlock& block (int i) { return *processor.getBlock (i); }
    };

    juce::MidiBuffer message (const juce::MidiMessage& m)
    {
        juce::MidiBuffer midi;
        midi.addEvent (m, 0);
        return midi;
    }

    /** The controller, then key 60 struck again, so that the pattern plays from its start. */
    juce::MidiBuffer controllerThenKey (int controller, int value)
    {
        // The sample positions 0, 1 and 2 fix the order inside one block: the controller value is
        // in place before the key is struck, and the key still down from an earlier run is
        // released first.
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, value), 0);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), 1);
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 2);
        return midi;
    }

    // The synchronous notification runs the box's listeners before the call returns, so a test may
    // read the stored record on the next line.
    void choose (juce::ComboBox& box, int id) { box.setSelectedId (id, juce::sendNotificationSync); }

    // A velocity is at most 127 and fits the last three digits: key 60 on channel 1 at velocity
    // 100 is 160100, and 160100 % 1000 gives 100.
    int velocityOf (int note) { return note % 1000; }
    int channelOf (int note) { return note / 100000; }
}

TEST (EditorStepEffectsMatrix, AControllerRowSetInTheTabChangesThePlayedVelocities)
{
    MatrixEditor f;
    f.panel().setTab (StepFxTab::patternMatrix);

    // This run without any matrix row is the baseline: the struck velocity 100 comes out
    // unchanged. No note-off follows, so key 60 is still down afterwards.
    const auto plain = f.runFor (60, message (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));
    ASSERT_FALSE (plain.empty());

    for (auto n : plain)
        EXPECT_EQ (velocityOf (n), 100);

    // Row 1: controller 1 to velocity, full amount.
    choose (f.row (0).source, MatrixSource::midiCc);
    // Item ids are the controller number plus one, so id 2 is controller 1, the one
    // controllerThenKey sends below.
    choose (f.row (0).detail2, 2);
    choose (f.row (0).destination, MatrixDestination::velocity);
    f.row (0).amount.setSliderValue (100, juce::sendNotificationSync);
    const auto& stored = f.block (0).stepFx.patternMatrix[0];
    ASSERT_EQ (stored.sourceDetailId, 2);
    ASSERT_EQ (stored.destinationId, MatrixDestination::velocity);
    ASSERT_EQ (stored.amount, 100);

    const auto low = f.runFor (60, controllerThenKey (1, 0));
    // With at least two notes the loop below checks something; it starts at the second, so the
    // first may have any velocity.
    ASSERT_GE (low.size(), 2u);

    for (size_t i = 1; i < low.size(); ++i)
        EXPECT_LE (velocityOf (low[i]), 1) << i;

    const auto high = f.runFor (60, controllerThenKey (1, 127));
    ASSERT_GE (high.size(), 2u);
    // The struck velocity is still 100, so 127 can only come from the controller through the row.
    EXPECT_EQ (velocityOf (high.back()), 127);

    // Deactivated through the row menu's action, the row leaves the velocity alone.
    f.panel().getPatternMatrix().handleMatrixRowMenuResult (0, 1);
    const auto off = f.runFor (60, controllerThenKey (1, 127));
    ASSERT_GE (off.size(), 2u);
    EXPECT_EQ (velocityOf (off.back()), 100);
}

TEST (EditorStepEffectsMatrix, APatternFedByAnotherThroughItsBoxPlaysWhenThatOnePlays)
{
    MatrixEditor f;

    // The second block is a copy of the first with an id of its own, and the key ranges are split
    // at 95/96, so that key 60 lies in the first block's range alone.
    auto snapshot = makePresetSnapshot();
    f.processor.capturePresetSnapshot (*snapshot);
    auto second = snapshot->blocks.front();
    second.blockId = takeNextBlockId();
    second.noteMin = 96;
    second.noteMax = 108;
    second.blockName = "Second";
    snapshot->blocks.front().noteMax = 95;
    snapshot->blocks.push_back (second);
    f.editor->applyPresetSnapshot (*snapshot);
    ASSERT_EQ (f.processor.getNumBlocks(), 2);

    // The routing boxes edit the focused block, so the second one must be focused before anything
    // is chosen in them.
    f.editor->getFocusedPattern().select (1, false);
    ASSERT_EQ (f.processor.getFocusedBlock(), 1);
    // Sending the second pattern out on channel 2 lets count() tell its notes from the first
    // pattern's on channel 1.
    choose (f.panel().getMidiRouting().getMidiOutBox(), 2);
    ASSERT_EQ (f.block (1).stepFx.midiOutChannel, 2);

    const auto count = [] (const std::vector<int>& notes, int channel) {
        return std::count_if (notes.begin(), notes.end(), [channel] (int n) { return channelOf (n) == channel; });
    };

    // Key 60 is the first pattern's: the second stays silent.
    auto heard = f.runFor (80, message (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));
    // Releases the key and lets ten blocks pass unrecorded, so that the next strike does not meet
    // a held key.
    f.runFor (10, message (juce::MidiMessage::noteOff (1, 60)));
    ASSERT_GT (count (heard, 1), 0);
    EXPECT_EQ (count (heard, 2), 0);

    // Its MIDI In set to the first pattern in its box, it plays along.
    ASSERT_EQ (f.panel().getMidiRouting().getMidiInBox().getItemId (f.panel().getMidiRouting().getMidiInBox().getNumItems() - 1), 10000);
    // Item 10000 stands for the block at index 0: the choice is stored as the internalBlock code
    // plus source index 0.
    choose (f.panel().getMidiRouting().getMidiInBox(), 10000);
    EXPECT_EQ (f.block (1).stepFx.midiInChannel, MidiChannelCode::internalBlock);
    EXPECT_EQ (f.block (1).stepFx.internalMidiSourceBlock, 0);
    EXPECT_TRUE (f.panel().getMidiRouting().getClockMultiplierBox().isVisible());

    heard = f.runFor (80, message (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));
    f.runFor (10, message (juce::MidiMessage::noteOff (1, 60)));
    EXPECT_GT (count (heard, 1), 0);
    EXPECT_GT (count (heard, 2), 0);

    // "Off" reaches the pattern as the code -1, shown as "In: Off", never as a channel.
    f.editor->getXYLoader().onPatternIoRouteChanged (1, MidiChannelCode::noInput, -1);
    EXPECT_EQ (f.block (1).stepFx.midiInChannel, MidiChannelCode::noInput);
    EXPECT_EQ (f.panel().getMidiRouting().getMidiInBox().getText(), "In: Off");
}

TEST (EditorStepEffectsMatrix, ALearnedControllerArmsAndFillsTheRow)
{
    MatrixEditor f;
    f.panel().setTab (StepFxTab::patternMatrix);
    choose (f.row (2).source, MatrixSource::midiCc);
    choose (f.row (2).detail2, MatrixSource::ccDetailLearn);
    // Choosing the learn entry arms the row but stores no controller yet: the detail stays
    // ccDetailNone until one arrives.
    ASSERT_EQ (f.panel().getPatternMatrix().getArmedLearnRow(), 2);
    EXPECT_EQ (f.block (0).stepFx.patternMatrix[2].sourceDetailId, MatrixSource::ccDetailNone);

    f.run (message (juce::MidiMessage::controllerEvent (1, 74, 30)));
    // The controller is seen while the block is processed, but the row is filled by the
    // processor's pending asynchronous update. Each turn of the loop delivers that update by hand,
    // until the armed row falls below 0.
    ASSERT_TRUE (runMessageLoopUntil ([&f] { f.processor.handleUpdateNowIfNeeded(); return f.panel().getPatternMatrix().getArmedLearnRow() < 0; }));
    // Controller 74 is stored as 75, the number plus one, while the box shows the controller's own
    // number.
    EXPECT_EQ (f.block (0).stepFx.patternMatrix[2].sourceDetailId, 75);
    EXPECT_EQ (f.row (2).detail2.getText(), "CC74");

    // The next controller finds nothing armed and changes nothing.
    f.run (message (juce::MidiMessage::controllerEvent (1, 20, 30)));
    // Any update still waiting is delivered before the check, so an unwanted change would have
    // happened by then.
    settleMessageLoop();
    EXPECT_EQ (f.block (0).stepFx.patternMatrix[2].sourceDetailId, 75);
}
