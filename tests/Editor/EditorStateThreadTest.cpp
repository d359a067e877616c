#include <gtest/gtest.h>

#include "Editor/VeltoAudioProcessorEditor.h"
#include "Processor/VeltoAudioProcessor.h"
#include "Model/PresetSnapshot.h"
#include "Panels/Header/PresetHeader.h"
#include "Panels/Sequence/SequenceControls.h"
#include "Panels/StepEffects/StepEffects.h"
#include "support/FakePlayHead.h"
#include "support/MessageLoop.h"

#include <atomic>
#include <thread>

/*  The three threads of a running plug-in at once, with the window open: the host's thread
    restores states in a loop and saves them, the audio thread plays blocks of which one feeds
    another, and the message thread serves its queue, polls the playback on the window's timer,
    makes edits through the window and the panels' own mouse and key handlers, and paints the
    panels. Under ThreadSanitizer this test is the thread rule's proof: any access to what
    another thread writes without their shared guard is reported. */

namespace
{
    constexpr int numRestores = 24;

    /** A preset of `numBlocks` blocks over the keyboard, the last fed by the first. */
    std::unique_ptr<PresetSnapshot> makeChainedPreset (VeltoAudioProcessor& scratch, int numBlocks,
                                                       const juce::String& name, double tempo)
    {
        auto snapshot = makePresetSnapshot();
        scratch.capturePresetSnapshot (*snapshot);
        const auto first = snapshot->blocks.front();
        snapshot->blocks.clear();

        for (int i = 0; i < numBlocks; ++i)
        {
            auto block = first;
            block.blockId = takeNextBlockId();
            block.noteMin = 21 + i * 88 / numBlocks;
            block.noteMax = 21 + (i + 1) * 88 / numBlocks - 1;
            block.patchName = block.blockName = name + " " + juce::String (i + 1);
            snapshot->blocks.push_back (block);
        }

        auto& fed = snapshot->blocks.back();
        fed.stepFx.midiInChannel = MidiChannelCode::internalBlock;
        fed.stepFx.internalMidiSourceBlock = 0;
        fed.internalMidiSourceBlock = 0;

        for (auto& bank : fed.stepFx.banks)
            bank.midiInChannel = -1;

        snapshot->name = name;
        snapshot->tempo = tempo;
        snapshot->focusedBlock = numBlocks - 1;
        return snapshot;
    }

    /** A press, a drag by `distance` and a release, handed to the component's own mouse
        handlers as its window would hand them (no window is needed). */
    void dragOn (juce::Component& component, juce::Point<float> from, juce::Point<float> distance)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        const auto event = [&] (juce::Point<float> at, juce::ModifierKeys mods, bool dragged) {
            return juce::MouseEvent (source, at, mods, juce::MouseInputSource::defaultPressure,
                                     juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                     juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                                     &component, &component, now, from, now, 1, dragged);
        };

        component.mouseDown (event (from, left, false));
        component.mouseDrag (event (from + distance, left, true));
        component.mouseUp (event (from + distance, {}, true));
    }

    /** One edit through a panel's own handlers, or paints of both panels until the host's
        thread has restored once more (so that a restore meets the paints); which one follows
        the turn. */
    void editThroughThePanels (VeltoAudioProcessorEditor& editor, int turn, const std::atomic<int>& restores,
                               const std::atomic<bool>& hostDone)
    {
        auto& steps = editor.getStepEffects();
        auto& controls = editor.getSequenceControls();

        switch (turn % 4)
        {
            case 0:
            {
                // A step knob dragged up or down.
                auto& knob = steps.getStepKnob (StepEffects::Knob::velocity, 0);
                dragOn (knob, knob.getLocalBounds().getCentre().toFloat(), { 0.0f, turn % 8 < 4 ? -20.0f : 20.0f });
                break;
            }
            case 1:
            {
                // A transpose key's offset dragged; a key in bank mode is first clicked out of it.
                const auto pitchClass = turn % 12;
                const auto key = controls.getKeyBounds (pitchClass).getCentre().withY ((float) controls.getKeyboardBounds().getBottom() - 3.0f);
                // The test reads the panel's records as the panel's own handlers do: under the
                // records' lock, which a restore on the host's thread takes too.
                const auto bankMode = [&] {
                    const StateLock::ScopedLockIfAny records (&static_cast<VeltoAudioProcessor*> (editor.getAudioProcessor())->getStateLock());
                    return controls.isKeyBankMode (pitchClass);
                }();
                const auto distance = bankMode ? 0.0f : (turn % 8 < 4 ? -16.0f : 16.0f);
                dragOn (controls, key, { 0.0f, distance });
                break;
            }
            case 2:
                // Arrow keys on the panels' boxes: the play mode and the sequence's fundamental.
                steps.getPlayControls().getPlayModeBox().keyPressed (juce::KeyPress (turn % 8 < 4 ? juce::KeyPress::downKey : juce::KeyPress::upKey));
                controls.getFundamentalCombo().keyPressed (juce::KeyPress (turn % 8 < 4 ? juce::KeyPress::upKey : juce::KeyPress::downKey));
                break;
            default:
            {
                const auto restoresBefore = restores.load();
                const auto giveUpAt = juce::Time::getMillisecondCounter() + 20000;

                do
                {
                    steps.createComponentSnapshot (steps.getLocalBounds());
                    controls.createComponentSnapshot (controls.getLocalBounds());
                } while (restores.load() == restoresBefore && ! hostDone.load() && juce::Time::getMillisecondCounter() < giveUpAt);

                break;
            }
        }
    }

    juce::MemoryBlock hostStateOf (const PresetSnapshot& snapshot)
    {
        VeltoAudioProcessor scratch;
        scratch.applyPresetSnapshot (snapshot);
        juce::MemoryBlock state;
        scratch.getStateInformation (state);
        return state;
    }
}

TEST (EditorStateThreads, RestoresOnTheHostThreadWhileTheWindowPollsEditsAndTheAudioPlays)
{
    velto::test::FakePlayHead head;
    VeltoAudioProcessor processor;
    processor.setPlayHead (&head);
    processor.prepareToPlay (48000.0, 256);

    // The states the host restores, and the presets the window loads meanwhile.
    std::vector<std::unique_ptr<PresetSnapshot>> presets;
    presets.push_back (makeChainedPreset (processor, 3, "Three", 132.0));
    presets.push_back (makeChainedPreset (processor, 5, "Five", 96.0));
    presets.push_back (makeChainedPreset (processor, 2, "Two", 150.0));
    const juce::MemoryBlock states[] = { hostStateOf (*presets[0]), hostStateOf (*presets[1]) };

    std::unique_ptr<VeltoAudioProcessorEditor> editor (static_cast<VeltoAudioProcessorEditor*> (processor.createEditor()));
    editor->applyPresetSnapshot (*presets[0]);

    // The sequence controls on their keyboard page, laid out though the window is not shown.
    editor->getSequenceControls().setSize (180, 320);
    editor->getSequenceControls().setPage (SequenceControls::transposePage);

    std::atomic<bool> hostDone { false }, keysDone { false }, stopAudio { false };
    std::atomic<int> restores { 0 }, audioBlocks { 0 }, notesOut { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        bool keyDown = false;
        int blocksSinceKey = 0, notesAtKeyDown = 0;
        auto keyDownAt = juce::Time::getMillisecondCounter();

        for (; ! stopAudio.load(); ++blocksSinceKey)
        {
            juce::MidiBuffer midi;

            // The first block's keys, held for a while and released: the fed block answers.
            // Unpaced, this thread plays far faster than real time, and a note the message
            // thread routes after its key's release starts nothing: a key is let go once its
            // pattern answered (or after two seconds). Once the host is done and a note has
            // sounded, it strikes no more keys, so that the message thread can serve every
            // note's builds.
            if (! keyDown && blocksSinceKey >= 24 && (! keysDone.load() || notesOut.load() == 0))
            {
                midi.addEvent (juce::MidiMessage::noteOn (1, 30, (juce::uint8) 100), 0);
                keyDown = true;
                blocksSinceKey = 0;
                notesAtKeyDown = notesOut.load();
                keyDownAt = juce::Time::getMillisecondCounter();
            }
            else if (keyDown && blocksSinceKey >= 40
                     && (notesOut.load() > notesAtKeyDown || juce::Time::getMillisecondCounter() - keyDownAt > 2000))
            {
                midi.addEvent (juce::MidiMessage::noteOff (1, 30), 0);
                keyDown = false;
                blocksSinceKey = 0;
            }

            processor.processBlock (buffer, midi);

            for (const auto m : midi)
                if (m.getMessage().isNoteOn())
                    ++notesOut;

            head.ppq += 256.0 / 48000.0 * 2.0;
            head.timeInSamples += 256;
            ++audioBlocks;
            std::this_thread::yield();
        }
    });

    std::thread host ([&] {
        for (int i = 0; i < numRestores; ++i)
        {
            const auto& state = states[i % 2];
            processor.setStateInformation (state.getData(), (int) state.getSize());

            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            EXPECT_GT (saved.getSize(), 0u);
            ++restores;
            std::this_thread::yield();
        }

        hostDone = true;
    });

    // The message thread: its queue, the window's poll and the user's edits, one of each per
    // turn, for as long as the host restores.
    auto& header = editor->getPresetHeader();

    for (int turn = 0; ! hostDone.load(); ++turn)
    {
        juce::dispatchNextMessageOnSystemQueue (true);
        editor->timerCallback();

        editThroughThePanels (*editor, turn / 4, restores, hostDone);

        switch (turn % 4)
        {
            case 0: header.tempoKnob.setValue (100.0 + turn % 60, juce::sendNotificationSync); break;
            case 1: header.transposeKnob.setValue ((double) (turn % 5), juce::sendNotificationSync); break;
            case 2: editor->getFocusedPattern().select (turn % 5, false); break;   // refused past the last block
            default:
                if (turn % 32 == 3) editor->applyPresetSnapshot (*presets[(size_t) (turn / 32) % presets.size()]);
                break;
        }
    }

    host.join();
    keysDone = true;

    // The audio keeps playing until the message thread has served what the restores and the
    // last keys posted, and a key has sounded (a fast host may be done before the first one).
    const auto& hub = processor.getRequestHub();
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 60000;

    while ((hub.pendingRequests.load() != 0 || hub.updatePosted.load() || notesOut.load() == 0)
           && juce::Time::getMillisecondCounter() < giveUpAt)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::yield();

    editor->timerCallback();
    stopAudio = true;
    audio.join();

    EXPECT_EQ (restores.load(), numRestores);
    EXPECT_GT (audioBlocks.load(), 0);
    EXPECT_GT (notesOut.load(), 0) << "the blocks went on playing through the restores";

    // What the processor holds saves and restores whole.
    auto captured = makePresetSnapshot();
    processor.capturePresetSnapshot (*captured);
    EXPECT_EQ (captured->blocks.size(), (size_t) processor.getNumBlocks());
    EXPECT_GE (captured->focusedBlock, 0);

    editor.reset();
    processor.releaseResources();
}
