/*
 * Splits a preset into two blocks, plays a held note through 40 audio buffers and saves a snapshot
 * of the editor. Each pass processes audio, advances the fake play head, delivers pending updates
 * and ticks the editor by hand, so the picture shows playback without waiting for a real timer.
 */
#include "support/GuiTestSupport.h"

#include "Editor/EditorPanels.h"
#include "Editor/VeltoAudioProcessorEditor.h"
#include "Processor/VeltoAudioProcessor.h"
#include "State/TemporaryHome.h"
#include "support/FakePlayHead.h"
#include "support/MessageLoop.h"

// The whole editor on a small demonstration preset while it plays, written to
// build/shots/editor.png (tools/velto.sh shots).

TEST (Shots, EditorPlayingADemonstrationPreset)
{
    TemporaryHome home;
    velto::test::FakePlayHead head;
    VeltoAudioProcessor processor;
    processor.setPlayHead (&head);
    processor.prepareToPlay (48000.0, 512);

    auto snapshot = makePresetSnapshot();
    processor.capturePresetSnapshot (*snapshot);
    ASSERT_FALSE (snapshot->blocks.empty());
    snapshot->name = "Demonstration";
    auto& low = snapshot->blocks.front();
    low.intervalInput.rows.clear();

    for (const auto semitones : { 4, 3, 5, -7, 2, -5 })
    {
        IntervalInputRow row;
        row.semitones = semitones;
        low.intervalInput.rows.push_back (row);
    }

    // Set before the copy, so the second block inherits the rows and then overrides its range,
    // giving 60 to 108 with no overlap.
    low.noteMax = 59;
    low.blockName = "Bass line";
    auto high = low;
    high.blockId = takeNextBlockId();
    high.noteMin = 60;
    high.noteMax = 108;
    high.laneIndex = 1;
    high.blockName = "Melody";
    high.userComment = "Plays from middle C up.";
    snapshot->blocks.push_back (high);
    snapshot->focusedBlock = 1;

    std::unique_ptr<VeltoAudioProcessorEditor> editor (static_cast<VeltoAudioProcessorEditor*> (processor.createEditor()));
    editor->applyPresetSnapshot (*snapshot);
    velto::test::OnDesktop onDesktop (*editor, { 0, 0, 937, 659 });

    juce::AudioBuffer<float> audio (2, 512);

    for (int i = 0; i < 40; ++i)
    {
        juce::MidiBuffer midi;

        // Note 64 falls in the upper block's range, the one in focus. It is never released, so it
        // is still held when the picture is taken.
        if (i == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);

        processor.processBlock (audio, midi);
        // One buffer in quarter notes at two per second: about 0.0213, or 0.85 after 40 buffers.
        head.ppq += 512.0 / 48000.0 * 2.0;
        processor.handleUpdateNowIfNeeded();
        editor->timerCallback();
    }

    velto::test::settleMessageLoop (50);

    ASSERT_TRUE (velto::test::saveShotImage (editor->createComponentSnapshot (editor->getLocalBounds()), "editor"));

    editor.reset();
    processor.releaseResources();
}
