#include "support/GuiTestSupport.h"

#include "Editor/EditorPanels.h"
#include "Editor/VeltoAudioProcessorEditor.h"
#include "Processor/VeltoAudioProcessor.h"
#include "Model/CompiledPattern.h"
#include "support/AllocationCounter.h"
#include "support/FakePlayHead.h"
#include "support/MessageLoop.h"

#include <functional>

// What the editor's poll and the processor's hooks show on the piano and the
// panels: the focused pattern's steps, the rows of the patterns around it and
// the note lists of a polyphonic or Void pattern.

using namespace velto::test;

namespace
{
    struct FeedsFixture
    {
        using Configure = std::function<void (std::vector<PatternBlockState>&)>;

        explicit FeedsFixture (int numBlocks, const Configure& configure = {})
        {
            processor.setPlayHead (&head);
            processor.prepareToPlay (48000.0, 512);
            editor.reset (static_cast<VeltoAudioProcessorEditor*> (processor.createEditor()));

            auto snapshot = makePresetSnapshot();
            processor.capturePresetSnapshot (*snapshot);
            const auto first = snapshot->blocks.front();
            snapshot->blocks.clear();

            for (int i = 0; i < numBlocks; ++i)
            {
                auto block = first;
                block.blockId = takeNextBlockId();
                block.laneIndex = i % 4;
                block.blockName = "Pattern " + juce::String (i + 1);
                snapshot->blocks.push_back (block);
            }

            if (configure)
                configure (snapshot->blocks);

            editor->applyPresetSnapshot (*snapshot);
            settle();
        }

        ~FeedsFixture()
        {
            editor.reset();
            processor.releaseResources();
        }

        /** One audio block with these MIDI messages (it also installs the built patterns in the
            engines), then the message thread's work. */
        template <typename... Messages>
        void settle (const Messages&... messages)
        {
            juce::AudioBuffer<float> audio (2, 512);
            juce::MidiBuffer midi;
            (midi.addEvent (messages, 0), ...);
            processor.processBlock (audio, midi);
            processor.handleUpdateNowIfNeeded();
            settleMessageLoop (5);
            editor->timerCallback();
        }

        PlaybackEngine& engine (int block) { return *processor.getBlock (block)->primaryEngine; }
        KbDisplayPiano& piano() { return editor->getPianoDisplay(); }

        /** The notes of the piano's row of one kind; empty when there is none. */
        std::vector<int> rowNotes (int kind, bool past = false)
        {
            for (const auto& row : piano().getRows())
                if (row.kind == kind)
                    return past ? row.pastNotes : row.soundingNotes;

            return {};
        }

        int countRows (int kind)
        {
            const auto& rows = piano().getRows();
            return (int) std::count_if (rows.begin(), rows.end(), [kind] (const PianoRow& r) { return r.kind == kind; });
        }

        FakePlayHead head;
        VeltoAudioProcessor processor;
        std::unique_ptr<VeltoAudioProcessorEditor> editor;
    };

    void listenToBlock (PatternBlockState& block, int source)
    {
        block.stepFx.midiInChannel = MidiChannelCode::internalBlock;
        block.stepFx.internalMidiSourceBlock = source;
        block.internalMidiSourceBlock = source;
    }

    using Ints = std::vector<int>;
}

TEST (EditorDisplayFeeds, ThePollShowsTheFocusedPatternsStepsClockReadsAndStops)
{
    FeedsFixture f (2);
    auto& steps = f.editor->getStepEffects();
    auto& controls = f.editor->getSequenceControls();

    // A pattern built for a bank that its matrix chose marks that bank as playing.
    CompiledPattern compiled;
    ASSERT_TRUE (f.processor.recompileBlockPattern (0, true, PatternBuildRequest(), &compiled, false));
    EXPECT_EQ (steps.playingBank, -1);
    compiled.matrixBankIndex = 2;
    f.processor.onPatternCompiled (0, compiled);
    EXPECT_EQ (steps.playingBank, 2);
    EXPECT_FALSE (f.editor->isCompiledViewActive());
    EXPECT_FALSE (f.piano().getNoteList().empty()) << "the piano shows the built pattern";

    struct Case
    {
        const char* what;
        std::function<void (PlaybackEngine&)> report;
        int note, clockRead, pianoStep;
        juce::int64 stepsCounted;
        int playingBank;
    };

    const Case cases[] = {
        { "a step", [] (PlaybackEngine& e) { e.reportStep (62, 1, 1); }, 62, 1, 1, 1, 2 },
        { "the clock read alone", [] (PlaybackEngine& e) { e.reportSilentStep (0); }, 62, 0, 1, 1, 2 },
        { "a stop", [] (PlaybackEngine& e) { e.reportStep (-1, -1, -1); }, -1, -1, -1, 1, -1 },
        { "a tick without news", [] (PlaybackEngine&) {}, -1, -1, -1, 1, -1 },
        { "a step again", [] (PlaybackEngine& e) { e.reportStep (64, 0, 0); }, 64, 0, 0, 2, -1 },
    };

    const auto counted = f.editor->getFocusedStepCount();

    for (const auto& c : cases)
    {
        c.report (f.engine (0));
        f.editor->timerCallback();

        EXPECT_EQ (f.editor->getPlayingNotes()[0], c.note) << c.what;
        EXPECT_EQ (f.editor->getPlayingClockReads()[0], c.clockRead) << c.what;
        EXPECT_EQ (controls.getPlayingClockRead(), c.clockRead) << c.what;
        EXPECT_EQ (f.piano().getCurrentStep(), c.pianoStep) << c.what;
        EXPECT_EQ (steps.getPlayingStep() >= 0, c.pianoStep >= 0) << c.what;
        EXPECT_EQ (f.editor->getFocusedStepCount() - counted, c.stepsCounted) << c.what;
        EXPECT_EQ (steps.playingBank, c.playingBank) << c.what;
    }

    // Another pattern's steps are kept for it and leave the focused pattern's display alone.
    f.engine (1).reportStep (70, 3, 3);
    f.editor->timerCallback();
    EXPECT_EQ (f.editor->getPlayingNotes()[1], 70);
    EXPECT_EQ (f.piano().getCurrentStep(), 0);
}

TEST (EditorDisplayFeeds, APatternFedByTheFocusedOneShowsWhatItPlaysSinceTheLastStep)
{
    FeedsFixture f (2, [] (auto& blocks) { listenToBlock (blocks[1], 0); });
    constexpr int fed = PianoRow::fed;

    struct Case
    {
        const char* what;
        int block, note, step;
        Ints sounding, past;
        int fedRows;
    };

    const Case cases[] = {
        { "the feeder steps, the fed one is silent", 0, 60, 0, {}, {}, 0 },
        { "the fed pattern answers", 1, 64, 0, { 64 }, {}, 1 },
        { "it moves on: the first note is past", 1, 67, 1, { 67 }, { 64 }, 1 },
        { "it stops: everything is past", 1, -1, -1, {}, { 64, 67 }, 1 },
        { "the feeder steps again: all cleared", 0, 62, 1, {}, {}, 0 },
        { "the answer to the new step", 1, 65, 0, { 65 }, {}, 1 },
    };

    for (const auto& c : cases)
    {
        f.engine (c.block).reportStep (c.note, c.step, juce::jmax (0, c.step));
        f.editor->timerCallback();

        EXPECT_EQ (f.countRows (fed), c.fedRows) << c.what;
        EXPECT_EQ (f.rowNotes (fed), c.sounding) << c.what;
        EXPECT_EQ (f.rowNotes (fed, true), c.past) << c.what;
    }

    EXPECT_EQ (f.countRows (PianoRow::feeding), 0);
    EXPECT_EQ (f.countRows (PianoRow::sharing), 0);

    // Seen from the fed pattern, the feeder's notes make one row.
    f.editor->getFocusedPattern().select (1, false);
    f.engine (0).reportStep (61, 2, 2);
    f.editor->timerCallback();
    EXPECT_EQ (f.rowNotes (PianoRow::feeding), Ints ({ 61 }));
    EXPECT_EQ (f.countRows (fed), 0);
}

TEST (EditorDisplayFeeds, AHeldKeyShowsTheOtherPatternsThatListenOnItsChannel)
{
    FeedsFixture f (2, [] (auto& blocks) { blocks[1].stepFx.midiInChannel = 5; });

    struct Case
    {
        int channel;
        int rows;
    };

    for (const auto& c : { Case { 1, 0 }, Case { 5, 1 }, Case { 0, 1 } })
    {
        f.processor.onInputNoteChanged (true, 60, c.channel);
        EXPECT_EQ (f.countRows (PianoRow::sharing), c.rows) << "channel " << c.channel;
        EXPECT_TRUE (f.piano().getHeldNotes().count (60) == 1);

        if (c.rows > 0)
        {
            EXPECT_FALSE (f.piano().getRows().front().notes.empty()) << "the other pattern's compiled notes";
            f.engine (1).reportStep (66, 0, 0);
            f.editor->timerCallback();
            EXPECT_EQ (f.piano().getRows().front().soundingNotes, Ints ({ 66 }));
            f.engine (1).reportStep (-1, -1, -1);
            f.editor->timerCallback();
        }

        f.processor.onInputNoteChanged (false, 60, c.channel);
        EXPECT_TRUE (f.piano().getRows().empty());
        EXPECT_TRUE (f.piano().getHeldNotes().empty());
    }
}

TEST (EditorDisplayFeeds, APolyphonicPatternKeepsShowingTheLatestNoteUntilTheFocusMoves)
{
    FeedsFixture f (2, [] (auto& blocks) { blocks[0].stepFx.midiInputHandling = 1; });
    auto* dynamic = dynamic_cast<KbDisplayDynamic*> (f.editor->getDynamicDisplayViewport().getViewedComponent());
    ASSERT_NE (dynamic, nullptr);

    // The notes come from the host, as in a plug-in.
    f.settle (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100));
    EXPECT_EQ (f.editor->getPolyphonicInputNotes(), Ints ({ 60, 64 }));
    EXPECT_EQ (f.editor->getLastPolyphonicNote(), 64);
    EXPECT_TRUE (f.piano().isPolyphonicMode());
    EXPECT_EQ (f.piano().getPolyphonicNotes(), Ints ({ 60, 64 }));
    EXPECT_EQ (f.editor->getStepEffects().getBankStrip().getLatchedBanksMask(), 3);
    ASSERT_FALSE (dynamic->getNotes().empty());
    EXPECT_EQ (dynamic->getNotes().front(), 64);

    // Releasing the latest note keeps its note list on show.
    f.settle (juce::MidiMessage::noteOff (1, 64));
    EXPECT_EQ (f.editor->getPolyphonicInputNotes(), Ints ({ 60 }));
    EXPECT_EQ (f.editor->getLastPolyphonicNote(), 64);
    EXPECT_EQ (dynamic->getNotes().front(), 64);

    // An interval edit rebuilds the list from the same note.
    const auto before = dynamic->getNotes();
    f.editor->getIntervalInput().getIntervalCombo (1).setSelectedId (7, juce::sendNotificationSync);
    f.settle();
    EXPECT_NE (dynamic->getNotes(), before);
    EXPECT_EQ (dynamic->getNotes().front(), 64);

    // After a focus change the list starts again from the notes still held.
    f.editor->getFocusedPattern().select (1, false);
    f.editor->getFocusedPattern().select (0, false);
    f.settle();
    EXPECT_EQ (f.editor->getLastPolyphonicNote(), 60);
    EXPECT_EQ (dynamic->getNotes().front(), 60);
}

TEST (EditorDisplayFeeds, AVoidPatternListsEverySoundingNoteEvenWhenTwoInputsSoundTheSame)
{
    FeedsFixture f (1, [] (auto& blocks) { blocks[0].patternType = patternTypeVoid; });
    auto& block = *f.processor.getBlock (0);
    const auto counted = f.editor->getFocusedStepCount();

    block.voidNoteQueues[60] = { { 64, 1 } };
    block.voidNoteQueues[62] = { { 64, 1 }, { 66, 1 } };
    f.processor.onVoidPatternNote (0);
    EXPECT_EQ (f.piano().getVoidPatternNotes(), Ints ({ 64, 64, 66 }));
    EXPECT_EQ (f.editor->getFocusedStepCount(), counted + 1);

    for (auto& queue : block.voidNoteQueues)
        queue.clear();

    f.processor.onVoidPatternNote (0);
    EXPECT_TRUE (f.piano().getVoidPatternNotes().empty());
}

TEST (EditorDisplayFeeds, IdleTicksOverSeveralPlayingBlocksAllocateNothing)
{
    FeedsFixture f (4, [] (auto& blocks) { listenToBlock (blocks[2], 0); });
    f.processor.onInputNoteChanged (true, 60, 1);

    for (int i = 0; i < 4; ++i)
        f.engine (i).reportStep (60 + i, 0, 0);

    f.editor->timerCallback();
    ASSERT_EQ (f.editor->getPlayingNotes().size(), 4u);

    AllocationCounter counter;

    for (int i = 0; i < 50; ++i)
        f.editor->timerCallback();

    EXPECT_EQ (counter.count(), 0u);
}

// Waking every millisecond costs the message thread even when nothing plays: a quiet poll
// slows to a frame's pace while a pattern still plays (its steps may come far apart), the
// first step speeds it up, and it rests once nothing plays; what may start playback wakes it.
TEST (EditorDisplayFeeds, AQuietPollSlowsWhilePatternsPlayRestsWhenNoneDoesAndWakesOnANote)
{
    FeedsFixture f (2);
    const auto quietFor = [&] (int ticks) { for (int i = 0; i < ticks; ++i) f.editor->timerCallback(); };
    const auto anyPlays = [&] { return f.engine (0).isPlaying() || f.engine (1).isPlaying(); };

    f.settle (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    ASSERT_TRUE (anyPlays());
    f.engine (1).reportStep (60, 0, 0);
    f.editor->timerCallback();
    EXPECT_EQ (f.editor->getPollInterval(), 1);

    quietFor (500);
    const auto slow = f.editor->getPollInterval();
    EXPECT_GT (slow, 1);
    EXPECT_LE (slow, 20) << "a frame's pace at most";

    f.engine (1).reportStep (62, 1, 1);
    f.editor->timerCallback();
    EXPECT_EQ (f.editor->getPollInterval(), 1);
    EXPECT_EQ (f.editor->getPlayingNotes()[1], 62);

    f.settle (juce::MidiMessage::noteOff (1, 60));
    ASSERT_TRUE (runMessageLoopUntil ([&] { f.settle(); return ! anyPlays(); }));
    quietFor (500);
    EXPECT_EQ (f.editor->getPollInterval(), 0) << "nothing plays: the poll rests";

    // The note that starts playback reaches the window through the processor's hook, which
    // wakes the poll before the first step is played.
    f.processor.onInputNoteChanged (true, 60, 1);
    EXPECT_EQ (f.editor->getPollInterval(), 1);
}

// A resting poll also serves the hover help: the pointer moving over the window wakes it.
TEST (EditorDisplayFeeds, ThePointerOverTheWindowWakesARestingPoll)
{
    FeedsFixture f (1);
    OnDesktop onDesktop (*f.editor, { 0, 0, 937, 659 });
    f.editor->getPatternSettings().onManualToggled (false);   // no hover help to wait for

    for (int i = 0; i < 500 && f.editor->getPollInterval() != 0; ++i)
        f.editor->timerCallback();

    ASSERT_EQ (f.editor->getPollInterval(), 0);

    MouseDriver mouse (*f.editor);
    mouse.move ({ 300.0f, 300.0f });
    EXPECT_GT (f.editor->getPollInterval(), 0);
}

// The piano with the rows of the patterns around the focused one: a pattern that
// shares the held key, and one fed by the focused pattern with its current and past notes.
TEST (Shots, EditorPianoWithTheRowsOfRelatedPatterns)
{
    FeedsFixture f (3, [] (auto& blocks) {
        listenToBlock (blocks[2], 0);
        blocks[1].noteMin = 48;
        blocks[1].noteMax = 72;
    });
    OnDesktop onDesktop (*f.editor, { 0, 0, 937, 659 });

    f.processor.onInputNoteChanged (true, 60, 1);
    f.engine (0).reportStep (64, 1, 1);
    f.engine (1).reportStep (55, 0, 0);
    f.editor->timerCallback();
    f.engine (2).reportStep (76, 0, 0);
    f.editor->timerCallback();
    f.engine (2).reportStep (79, 1, 1);
    f.editor->timerCallback();
    ASSERT_EQ (f.countRows (PianoRow::sharing), 1);
    ASSERT_EQ (f.rowNotes (PianoRow::fed, true), Ints ({ 76 }));

    EXPECT_TRUE (velto::test::saveShotImage (f.editor->createComponentSnapshot (f.editor->getLocalBounds()), "editor_piano_rows"));
}
