/*
 * Drives a complete editor window with seeded random input and checks after each step that the
 * window and the processor still agree. A rig builds the window, standalone or hosted, and lends
 * its processor, editor and top component to a RestlessMusician. The musician draws one weighted
 * action, answers whatever it opened, grants the HostThread some audio blocks, lets the message
 * loop run, and then calls windowDisagreements and a state round trip. The host thread works only
 * on granted blocks, so checks read the processor while no block is being processed. A rig must
 * outlive its musician, and the host thread ends inside RestlessMusician::play before the rig is
 * torn down.
 */
#include "support/FakePlayHead.h"
#include "support/GuiTestSupport.h"
#include "support/LoaderList.h"
#include "support/MessageLoop.h"
#include "support/NoteBalance.h"
#include "support/RandomKeys.h"
#include "support/RunMode.h"
#include "support/StateRoundTrip.h"
#include "support/Waiting.h"

#include "Editor/PatternRoutes.h"
#include "Editor/VeltoAudioProcessorEditor.h"
#include "Model/PlaybackModes.h"
#include "Panels/Displays/KbDisplayPiano.h"
#include "Panels/Intervals/IntervalInputComponent.h"
#include "Panels/Loader/BlockMenus.h"
#include "Panels/Loader/MadrigalPage.h"
#include "Panels/Loader/MidiIoPage.h"
#include "Panels/Loader/MidiPoolsPage.h"
#include "Panels/Loader/GlobalMatrixPage.h"
#include "Panels/Loader/GlobalMatrixRowControls.h"
#include "Panels/Loader/RoutingPageControls.h"
#include "Panels/Loader/RoutingPageLists.h"
#include "Panels/Loader/ZoneStrip.h"
#include "Panels/Sequence/SequenceControls.h"
#include "Panels/Settings/PatternSettings.h"
#include "Panels/StepEffects/StepEffects.h"
#include "Panels/StepEffects/StepMidiRouting.h"
#include "Processor/VeltoAudioProcessor.h"
#include "Standalone/VeltoStandaloneApplication.h"
#include "Standalone/VeltoStandaloneWindow.h"
#include "State/FileLocations.h"
#include "State/TemporaryHome.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <utility>

// A restless musician at the real window: from a seed, thousands of random but valid
// actions on every panel and page, through the mouse, the keys and the menus' and boxes'
// answers, while a host thread plays notes through processBlock. After every action the
// window shows what the processor's records hold and the processor's state survives a
// trip through a fresh instance; at the end, once every key is up and the patterns have
// stopped, no note hangs at the host.
//
// A short run of a few seeds is part of the test command. A long run is one command:
//     VELTO_STRESS_SEEDS=200 VELTO_STRESS_ACTIONS=500 tools/velto.sh stress
// (VELTO_STRESS_FIRST_SEED sets where the seeds start.)

using namespace velto::test;

namespace
{
    constexpr int leftButton = juce::ModifierKeys::leftButtonModifier;
    // The rigs pass this to prepareToPlay and the host thread sizes its buffers with it, so the
    // two have to stay the same number.
    constexpr int blockSize = 512;

    // Reads a whole number without a sign from the environment. An unset or empty variable, or one
    // holding anything but digits, gives the fallback: "200" reads as 200, while "-5" and "2e3"
    // both give the fallback.
    int environmentNumber (const char* name, int fallback)
    {
        const auto* text = std::getenv (name);
        // The null test comes first because a juce::String is built from the pointer right after
        // it. containsOnly is also true of an empty string, hence the separate test for emptiness.
        return text != nullptr && juce::String (text).trim().containsOnly ("0123456789") && juce::String (text).isNotEmpty()
                   ? juce::String (text).getIntValue()
                   : fallback;
    }

    //==============================================================================
    /** A host's audio thread: blocks of random keys through processBlock, the transport
        rolling. It plays the blocks the message thread grants it, between two actions, so
        that what the processor hears, and in what order with the window's work, depends on
        the seed only. */
    class HostThread : private juce::Thread
    {
    public:
        // The play head is set before the thread starts, so the first block already finds it. The
        // thread then has nothing to do until play() grants blocks, because granted and played
        // both start at 0.
        HostThread (VeltoAudioProcessor& p, int seed) : juce::Thread ("Stress host"), processor (p), random (seed)
        {
            processor.setPlayHead (&head);
            startRealtimeThread (juce::Thread::RealtimeOptions{});
        }

        ~HostThread() override
        {
            // The exit flag goes up before the wake, so a thread sleeping in wait() sees it at
            // once instead of after its timeout. Stopping here, and not in the base class, matters
            // because run() uses members that are gone by the time juce::Thread's own destructor
            // runs.
            signalThreadShouldExit();
            wake.signal();
            stopThread (generousTimeoutMs);
        }

        /** Plays `count` blocks on the host thread and returns once they are played. */
        bool play (int count)
        {
            // Grants are running totals, not single requests: with 5 blocks granted so far, play
            // (3) sets the target to 8 and returns once played reaches 8. A count of 0 is met
            // already. A plain load and store is enough because play() is the one place that
            // writes granted.
            const auto target = granted.load() + count;
            // Stored before the signal, so that the woken thread finds the new total and doesn't
            // go back to sleep.
            granted.store (target);
            wake.signal();
            return sleepUntil ([this, target] { return played.load() >= target; });
        }

        /** From the next block on the host lets every key go and plays no more. */
        void letEveryKeyGo() { releasing.store (true); }

        /** The notes the host heard; read it while the thread waits for blocks to play. */
        const velto::test::NoteBalance& notesHeard() const noexcept { return heard; }

    private:
        // The first call returns the releases of the keys still held, later calls an empty buffer.
        // It runs on the host thread alone, which is why `released` needs no atomic.
        juce::MidiBuffer keysLetGo()
        {
            // std::exchange hands back the old value while setting the new one, so exactly one
            // block carries the releases.
            if (std::exchange (released, true))
                return {};

            return keys.releaseAll();
        }

        // One pass of the loop either waits or plays one block. A block is counted as played only
        // after its output is recorded and the transport has moved on.
        void run() override
        {
            juce::AudioBuffer<float> audio (2, blockSize);

            while (! threadShouldExit())
            {
                // Nothing is processed beyond the grant. This is what lets the message thread read
                // the processor and the heard notes without a lock between two calls of play().
                if (played.load() >= granted.load())
                {
                    // The time limit is a fallback: even without a signal the loop looks at the
                    // exit flag and the grant again every 100 ms.
                    wake.wait (100);
                    continue;
                }

                // `keys` and `random` are used by this thread alone once it runs, so the notes
                // depend on the seed and on how many blocks were granted, not on when they were
                // granted.
                auto midi = releasing.load() ? keysLetGo() : keys.nextBlock (random, blockSize);
                audio.clear();
                // The one buffer serves both ways: it goes in with the keys and comes back holding
                // what the processor sends to the host.
                processor.processBlock (audio, midi);

                // Runs after processBlock, so it tracks the output and not the keys that went in.
                // It must also run before the transport advances, because a note's time is the
                // start of this block plus its offset inside it.
                for (const auto m : midi)
                    heard.track (m.getMessage(), head.timeInSamples + m.samplePosition);

                // Samples become seconds, then quarter notes. At 120 bpm a block adds 512 / 48000
                // * 120 / 60, about 0.0213 quarters. The 48000 has to match the rate the rigs
                // prepare the processor with.
                head.ppq += blockSize / 48000.0 * head.bpm / 60.0;
                head.timeInSamples += blockSize;
                // Counted last: play() returns on this store, and by then the notes are recorded
                // and the processor is idle.
                played.store (played.load() + 1);
            }

            // One more block outside the grant lets go of the keys still held, which matters when
            // a run ends early on a failure. Its output isn't tracked, so it has no part in the
            // hanging note check.
            auto release = keys.releaseAll();
            processor.processBlock (audio, release);
        }

        VeltoAudioProcessor& processor;
        FakePlayHead head;
        RandomKeys keys;
        juce::Random random;
        juce::WaitableEvent wake;
        // `granted` is written by the thread that calls play() and `played` by the host thread;
        // both only grow. The host thread has work exactly while played is less than granted.
        std::atomic<int> granted { 0 }, played { 0 };
        // Goes from false to true once and never back. It is read at the start of each block, so a
        // block already under way still plays its keys.
        std::atomic<bool> releasing { false };
        bool released = false;
        velto::test::NoteBalance heard;
    };

    //==============================================================================
    /** The window under test: the editor, its processor and the component that has the peer. */
    struct Rig
    {
        virtual ~Rig() = default;
        // Borrowed pointers that the derived rig's constructor fills in. RestlessMusician
        // dereferences the processor, the editor and the window while it is being built, so none
        // may be null by then.
        VeltoAudioProcessor* processor = nullptr;
        VeltoAudioProcessorEditor* editor = nullptr;
        // All mouse positions are relative to this component, and key presses go through its peer.
        // In the standalone rig it is the main window around the editor, in the hosted rig the
        // editor itself.
        juce::Component* window = nullptr;
        bool standalone = false;
    };

    /** The standalone program as it starts, its own audio stopped: the test's host thread plays. */
    struct StandaloneRig : Rig
    {
        class TestApplication : public VeltoStandaloneApplication
        {
        protected:
            // Does nothing, so that a quit arriving through this hook doesn't end the test process
            // in the middle of a run.
            void quitNow() override {}
        };

        // The program starts first, since its window, editor and processor exist only after
        // initialise(). The processor is then taken over from the audio device and prepared again
        // for the test's own blocks.
        StandaloneRig()
        {
            app.initialise ({});
            auto* main = app.getMainWindow();
            // Must come before the HostThread starts: with the device still running, two threads
            // would call processBlock on the same processor.
            main->getPluginHolder()->stopPlaying();
            editor = app.getPresetEditor();
            processor = dynamic_cast<VeltoAudioProcessor*> (editor->getAudioProcessor());
            // Replaces whatever rate and block size the audio device had with the ones the host
            // thread counts in.
            processor->prepareToPlay (48000.0, blockSize);
            window = main;
            standalone = true;
        }

        // The processor is borrowed from the application, so its resources are released while the
        // application is still up. The host thread is already gone, as it lives inside
        // RestlessMusician::play.
        ~StandaloneRig() override
        {
            processor->releaseResources();
            app.shutdown();
        }

        // The order of declaration matters: home and mode are set up before the application is
        // constructed, and they are taken down only after shutdown() has run in the destructor's
        // body.
        TemporaryHome home;
        ScopedStandaloneMode mode;
        TestApplication app;
    };

    /** The plug-in's editor as a host opens it: created by the processor, in a window of its own. */
    struct HostedRig : Rig
    {
        // The processor is prepared before its editor is created, and the editor is put on the
        // desktop last, at its own size. Without a desktop peer pressKey would refuse every key,
        // because here the editor is the whole window.
        HostedRig()
        {
            own.prepareToPlay (48000.0, blockSize);
            // createEditor passes ownership to the caller, hence the unique_ptr. The cast relies
            // on this processor creating no other kind of editor.
            ownEditor.reset (static_cast<VeltoAudioProcessorEditor*> (own.createEditor()));
            desktop = std::make_unique<OnDesktop> (*ownEditor, ownEditor->getBounds().withPosition (20, 20));
            processor = &own;
            editor = ownEditor.get();
            window = ownEditor.get();
        }

        // Taken down in the reverse order of dependence: the desktop holder refers to the editor,
        // and an editor tells its processor when it is deleted. The message loop then runs for a
        // moment, so that callbacks still queued find the processor alive.
        ~HostedRig() override
        {
            desktop.reset();
            ownEditor.reset();
            settleMessageLoop (20);
            own.releaseResources();
        }

        // Members are built from top to bottom, so home is in place before the processor is
        // constructed and lasts until after it is destroyed.
        TemporaryHome home;
        VeltoAudioProcessor own;
        std::unique_ptr<VeltoAudioProcessorEditor> ownEditor;
        std::unique_ptr<OnDesktop> desktop;
    };

    //==============================================================================
    /** The box's selected id as its items name it, 0 without a selection. */
    int shownId (const juce::ComboBox& box) { return box.getSelectedId(); }

    // Counts from 0, while a combo box's item ids start at 1 because 0 means no selection. The
    // caller adds 1 before it compares.
    int playModeIndexOf (int sustainState) { return SustainState::playModeOf (sustainState); }

    /**
        What the window shows against what the processor's records hold: the loader's blocks,
        every control of the focused pattern, and the rows of the open loader page. Each
        difference is one line.
    */
    juce::StringArray windowDisagreements (VeltoAudioProcessorEditor& editor, VeltoAudioProcessor& processor)
    {
        // One entry for each difference found; an empty array means that window and processor
        // agree. Nothing stops at the first difference, so one failure report shows how far the
        // two have drifted apart.
        juce::StringArray found;
        // The text is built before the call, whether or not the check holds. Each index and
        // pointer used in a message therefore has to be valid even when the values agree.
        const auto expect = [&found] (bool same, const juce::String& what) {
            if (! same)
                found.add (what);
        };
        const auto text = [] (auto value) { return juce::String (value); };

        // The loader's blocks are the processor's. Once the last block is deleted the
        // processor keeps it, while the loader holds none and the window shows no pattern.
        auto& loader = editor.getXYLoader();
        // A local copy, so that it can be emptied below without touching the processor.
        auto records = loaderListOf (processor);
        const auto& shown = loader.getBlocks();

        // All three conditions are needed. An empty loader beside two records, or one with a
        // pattern still on show, is reported as a disagreement.
        if (shown.empty() && editor.isShowingNoPattern() && records.size() == 1)
            records.clear();

        expect (shown.size() == records.size(), "loader shows " + text ((int) shown.size()) + " blocks of " + text ((int) records.size()));

        // Compares only the entries that both lists have. With 3 blocks shown and 2 held, the line
        // above has reported the counts, and this loop looks at blocks 0 and 1.
        for (size_t i = 0; i < juce::jmin (shown.size(), records.size()); ++i)
        {
            const auto& a = shown[i];
            const auto& b = records[i];
            expect (a.id == b.id && a.lowNote == b.lowNote && a.highNote == b.highNote && a.active == b.active && a.kind == b.kind,
                    "loader block " + text ((int) i) + " shows " + text (a.id) + " " + text (a.lowNote) + ".." + text (a.highNote)
                        + " active " + text ((int) a.active) + " kind " + text (a.kind) + ", the processor holds " + text (b.id) + " "
                        + text (b.lowNote) + ".." + text (b.highNote) + " active " + text ((int) b.active) + " kind " + text (b.kind));
        }

        // The focused pattern's controls.
        const auto focused = processor.getFocusedBlock();
        // Without a valid focus the pointer is null and the whole check of the pattern's controls
        // is skipped.
        auto* block = processor.isValidBlockIndex (focused) ? processor.getBlock (focused) : nullptr;

        if (block != nullptr && ! editor.isShowingNoPattern())
        {
            auto& fx = editor.getStepEffects();
            auto& play = fx.getPlayControls();
            const auto& settings = block->seqSettings;
            // "Trig Cycle" is offered only to a pattern that takes another's notes; elsewhere
            // the box shows it as "Trig Free".
            auto playModeId = playModeIndexOf (settings.sustainState) + 1;

            // Play mode index 3 becomes item id 4. If the box has no such item, indexOfItemId
            // gives -1 and the expected id moves on to 5.
            if (playModeId == 4 && play.getPlayModeBox().indexOfItemId (4) < 0)
                playModeId = 5;

            expect (shownId (play.getPlayModeBox()) == playModeId,
                    "play mode box shows " + play.getPlayModeBox().getText() + ", the pattern's sustain state is " + text (settings.sustainState));
            // Item ids 1 to 3 stand for modes 0 to 2. The stored value is limited to that range
            // first, so a stored 7 expects the third item. A box without a selection gives -1 and
            // never matches.
            expect (shownId (play.getSyncBox()) - 1 == juce::jlimit (0, 2, settings.clockSyncMode),
                    "sync box shows " + play.getSyncBox().getText() + ", the pattern's sync is " + text (settings.clockSyncMode));
            // The same setting is shown a second time in the sequence controls. Checking both
            // catches a change made in one box that never reached the other.
            expect (shownId (editor.getSequenceControls().getSyncCombo()) - 1 == juce::jlimit (0, 2, settings.clockSyncMode),
                    "sequence sync shows " + editor.getSequenceControls().getSyncCombo().getText() + ", the pattern's sync is "
                        + text (settings.clockSyncMode));
            // Compares two yes-or-no answers: item 2 has to be selected exactly when the pattern
            // is in bank mode. Whatever else the box shows counts as the other mode.
            expect ((shownId (fx.getMonoPolyBox()) == 2) == block->isInBankMode(),
                    "mono/poly box shows " + fx.getMonoPolyBox().getText() + ", the pattern's input handling is "
                        + text (block->stepFx.midiInputHandling));

            // The MIDI In and Out boxes show the pattern's routing as the MIDI I/O page reads it
            // (inside a madrigal they offer the madrigal's choices instead).
            const auto inMadrigal = std::any_of (processor.madrigals.begin(), processor.madrigals.end(), [&] (const auto& m) {
                return std::find (m.members.begin(), m.members.end(), block->blockId) != m.members.end();
            });

            // The routes are indexed by pattern, so the focused index is checked against their
            // number before it is used.
            if (const auto ioRoutes = editor.getPatternRoutes().getIoRoutes(); ! inMadrigal && juce::isPositiveAndBelow (focused, (int) ioRoutes.size()))
            {
                const auto& route = ioRoutes[(size_t) focused];
                auto& midiIn = fx.getMidiRouting().getMidiInBox();
                // The two stored values, input code and source pattern, are turned into one item
                // id here. The output below goes the other way, from item id to channel.
                expect (shownId (midiIn) == StepMidiRouting::midiInItemId (route.inputCode, route.sourcePatternIndex),
                        "MIDI In box shows " + midiIn.getText() + ", the pattern's input is " + text (route.inputCode) + "/"
                            + text (route.sourcePatternIndex));
                auto& midiOut = fx.getMidiRouting().getMidiOutBox();
                expect (RoutingPageLists::outputFor (shownId (midiOut)) == route.outputChannel,
                        "MIDI Out box shows " + midiOut.getText() + ", the pattern's output is " + text (route.outputChannel));
            }

            // A Void pattern keeps this switch in a field of its own, so the kind of the pattern
            // decides which of the two the button has to show.
            const auto velocityThrough = block->isVoidPattern() ? settings.voidVelocityEnabled : settings.midiVelocityEnabled;
            expect (play.getVelocityButton().getToggleState() == velocityThrough,
                    "velocity button shows " + text ((int) play.getVelocityButton().getToggleState()) + ", the pattern's velocity through is "
                        + text ((int) velocityThrough));

            auto& sequence = editor.getSequenceControls();
            // Shift and range each store a semitone value and an octave value side by side, and a
            // mode flag says which one the knob stands for. In semitone mode, with 7 semitones and
            // 1 octave stored, the knob has to read 7.
            const auto shift = settings.midiShiftSemitoneMode ? settings.midiSemitoneShift : settings.midiOctaveShift;
            const auto range = settings.rangeSemitoneMode ? settings.rangeSemitones : settings.rangeOctaves;
            expect ((int) sequence.getShiftKnob().getValue() == shift && (int) sequence.getRangeKnob().getValue() == range,
                    "sequence knobs show shift " + text (sequence.getShiftKnob().getValue()) + " range "
                        + text (sequence.getRangeKnob().getValue()) + ", the pattern holds shift " + text (shift) + " range " + text (range));

            if (! block->isVoidPattern())
            {
                const auto table = editor.getIntervalInput().buildIntervalInputState();
                const auto& rows = block->intervalInput.rows;
                // A block without rows shows one row, as it was last shown.
                auto same = table.rows.size() == rows.size() || (rows.empty() && table.rows.size() == 1);

                // `same` in the loop's condition does two jobs: it stops at the first differing
                // row, and it keeps the index inside table.rows when the row counts already
                // differ. For a pattern without rows the loop doesn't run at all.
                for (size_t i = 0; same && i < rows.size(); ++i)
                    same = table.rows[i].active == rows[i].active && table.rows[i].semitones == rows[i].semitones;

                // The two lists serve the message only. An inactive row is written as 999 in place
                // of its semitones, so it can be told from an active one.
                juce::StringArray a, b;

                for (const auto& row : table.rows)
                    a.add (text (row.active ? row.semitones : 999));

                for (const auto& row : rows)
                    b.add (text (row.active ? row.semitones : 999));

                expect (same, "interval table shows " + a.joinIntoString (" ") + ", the pattern holds " + b.joinIntoString (" "));
            }
        }

        // The open loader page's rows.
        if (loader.isMidiIoPageOpen())
        {
            const auto routes = editor.getPatternRoutes().getIoRoutes();

            for (int r = 0; r < RoutingPageLists::rowsPerPage; ++r)
            {
                auto* row = loader.getMidiIoPage().getMidiIoRowControls (r);

                // A negative pattern means that the row lists none. A row left over from a deleted
                // pattern would name an index past the end of the loader's list.
                if (row != nullptr && row->pattern >= 0)
                    expect (row->pattern < (int) loader.getBlocks().size(),
                            "MIDI I/O row " + text (r + 1) + " lists pattern " + text (row->pattern + 1) + ", the loader shows "
                                + text ((int) loader.getBlocks().size()));

                // A madrigal row's input reads back, through its own choice, as the madrigal's input;
                // "Missing Pattern" stands only for a source the page cannot list.
                if (row != nullptr && juce::isPositiveAndBelow (row->madrigal, (int) processor.madrigals.size()) && row->inputBox.isVisible())
                {
                    const auto& held = processor.madrigals[(size_t) row->madrigal];
                    const auto listed = RoutingPageLists::listedRoutes (RoutingPageLists::sortedRoutes (routes), processor.madrigals);
                    const auto read = RoutingPageLists::madrigalInputFor (shownId (row->inputBox), held, listed);
                    // If the choice changes something, the channel codes must agree, and the
                    // source block counts only when the input is another block. If it changes
                    // nothing, the row is right only when the madrigal does take its input from a
                    // block.
                    const auto sameInput = read.changes ? read.input == held.midiInChannel
                                                              && (read.input != MidiChannelCode::internalBlock || read.sourceBlockId == held.internalSourceBlockId)
                                                        : held.midiInChannel == MidiChannelCode::internalBlock;
                    expect (sameInput && RoutingPageLists::outputFor (shownId (row->outputBox)) == held.midiOutChannel,
                            "MIDI I/O row of madrigal " + text (row->madrigal + 1) + " shows " + row->inputBox.getText() + "/"
                                + row->outputBox.getText() + ", the madrigal holds " + text (held.midiInChannel) + " from "
                                + text (held.internalSourceBlockId) + "/" + text (held.midiOutChannel));
                }

                // Rows without a pattern and rows with a hidden input box have nothing to compare.
                // The upper bound protects the lookup in routes just below.
                if (row == nullptr || row->pattern < 0 || row->pattern >= (int) routes.size() || ! row->inputBox.isVisible())
                    continue;

                const auto& route = routes[(size_t) row->pattern];
                const auto [code, source] = RoutingPageLists::patternInputFor (shownId (row->inputBox));
                // The source matters only for an input from another pattern; for any other code it
                // is ignored, so a leftover source index is no disagreement.
                const auto sameInput = code == route.inputCode && (code != MidiChannelCode::internalBlock || source == route.sourcePatternIndex);
                expect (sameInput,
                        "MIDI I/O row of pattern " + text (row->pattern + 1) + " shows input " + row->inputBox.getText() + ", the pattern's input is "
                            + text (route.inputCode) + "/" + text (route.sourcePatternIndex));
                expect (RoutingPageLists::outputFor (shownId (row->outputBox)) == route.outputChannel,
                        "MIDI I/O row of pattern " + text (row->pattern + 1) + " shows output " + row->outputBox.getText()
                            + ", the pattern's output is " + text (route.outputChannel));
            }
        }

        if (loader.isPoolsPageOpen())
        {
            for (int p = 0; p < numMidiPools; ++p)
            {
                auto* row = loader.getMidiPoolsPage().getPoolRowControls (p);

                if (row == nullptr)
                    continue;

                const auto& pool = processor.midiPools[(size_t) p];
                // The first three boxes use the stored value plus 1 as item id, so an empty
                // selection gives -1. The output box numbers its items differently and goes
                // through outputFor.
                expect (shownId (row->ruleBox) - 1 == pool.inputRule && shownId (row->behaviourBox) - 1 == pool.outputBehaviour
                            && shownId (row->evaluationBox) - 1 == pool.evaluation
                            && RoutingPageLists::outputFor (shownId (row->outputBox)) == pool.midiOutChannel,
                        "pool " + text (p + 1) + " shows " + row->ruleBox.getText() + "/" + row->behaviourBox.getText() + "/"
                            + row->evaluationBox.getText() + "/" + row->outputBox.getText() + ", the processor holds " + text (pool.inputRule)
                            + "/" + text (pool.outputBehaviour) + "/" + text (pool.evaluation) + "/" + text (pool.midiOutChannel));
            }
        }

        if (loader.isMatrixPageOpen())
        {
            constexpr int rowsShown = 8;
            // Index of the first record on the open page. On page 2, counted from 0, that is 16;
            // with 20 records the loop below ends after k = 3.
            const auto first = loader.getGlobalMatrixPage().getMatrixPage() * rowsShown;

            for (int k = 0; k < rowsShown && first + k < (int) processor.globalMatrixRows.size(); ++k)
            {
                auto* row = loader.getGlobalMatrixPage().getMatrixRowControls (k);

                if (row == nullptr)
                    continue;

                // The boxes' item ids are the codes the rows store. A row that chooses its values
                // (an "Oct Shift" route, "Alternate Knob") shows a button where the range knobs go.
                const auto& held = processor.globalMatrixRows[(size_t) (first + k)];
                // While the range knobs are hidden their values mean nothing to the user, so they
                // take no part in the comparison.
                const auto showsRange = row->rangeMinKnob.isVisible();
                // Source and destination ids are compared as they are, without the 1 taken off
                // elsewhere. The last box does count from 1, and its stored value is limited to
                // 0..3 first.
                expect (shownId (row->sourceBox) == held.sourceId && shownId (row->destinationBox) == held.destinationId
                            && (! showsRange || ((int) row->rangeMinKnob.getValue() == held.rangeMin && (int) row->rangeMaxKnob.getValue() == held.rangeMax))
                            && shownId (row->sourceDetail2Box) - 1 == juce::jlimit (0, 3, held.eventBehaviorId),
                        "global matrix row " + text (first + k + 1) + " shows " + row->sourceBox.getText() + " -> "
                            + row->destinationBox.getText() + " " + text (row->rangeMinKnob.getValue()) + ".."
                            + text (row->rangeMaxKnob.getValue()) + " " + row->sourceDetail2Box.getText() + ", the processor holds "
                            + text (held.sourceId) + " -> " + text (held.destinationId) + " " + text (held.rangeMin) + ".."
                            + text (held.rangeMax) + " " + text (held.eventBehaviorId));
            }
        }

        if (loader.isMadrigalPageOpen())
        {
            // A negative index turns into a huge number in the cast, so the single bounds check
            // below covers "no madrigal" as well.
            const auto index = (size_t) loader.getCurrentMadrigal();
            auto* controls = loader.getMadrigalPage().getMadrigalPageControls();

            if (index < processor.madrigals.size() && controls != nullptr)
            {
                const auto& held = processor.madrigals[index];
                const auto& shownMadrigal = loader.getMadrigals()[index];
                expect (shownId (controls->modeBox) - 1 == held.behaviourId
                            && RoutingPageLists::outputFor (shownId (controls->outputBox)) == held.midiOutChannel,
                        "madrigal " + text ((int) index + 1) + " shows " + controls->modeBox.getText() + "/" + controls->outputBox.getText()
                            + ", the processor holds " + text (held.behaviourId) + "/" + text (held.midiOutChannel));
                // The boxes were checked above. This compares the loader's own copy of the
                // madrigal with the processor's, which can go stale even while the boxes look
                // right.
                expect (shownMadrigal.members == held.members && shownMadrigal.midiInChannel == held.midiInChannel
                            && shownMadrigal.internalSourceBlockId == held.internalSourceBlockId,
                        "madrigal " + text ((int) index + 1) + " shows " + text ((int) shownMadrigal.members.size()) + " members and input "
                            + text (shownMadrigal.midiInChannel) + ", the processor holds " + text ((int) held.members.size())
                            + " members and input " + text (held.midiInChannel));
            }
        }

        return found;
    }

    //==============================================================================
    /**
        Plays the window from a seed. Each action is valid where the window is: it clicks
        what is showing, answers the menus it opens through their builders and handlers, and
        closes the boxes it opens with a random answer.
    */
    class RestlessMusician
    {
    public:
        // Dereferences the rig's pointers and replaces the editor's two dialogue hooks, so that
        // questions are answered from the seed and no box waits for a person.
        RestlessMusician (Rig& r, int s)
            : rig (r), editor (*r.editor), processor (*r.processor), seed (s), random (s), mouse (*r.window)
        {
            editor.showMessageBox = [this] (juce::MessageBoxIconType, const juce::String& title, const juce::String&) {
                log.add ("  box: " + title);
            };
            // Says yes half of the time. The answer comes from the same random source as the
            // actions, so it repeats with the seed.
            editor.askToReplace = [this] (const juce::String&, const juce::String&, std::function<void()> replace) {
                if (random.nextBool())
                    replace();
            };

            // Where the save actions write and the load actions look for files. Creating a folder
            // that exists already does nothing.
            presets = getPresetsFolder();
            patterns = getPatternsFolder();
            presets.createDirectory();
            patterns.createDirectory();
        }

        /** Runs `count` actions; false (with the test failed) at the first that breaks the window. */
        bool play (int count)
        {
            // Lives on this stack frame, so every return below, including the failing ones, first
            // stops the audio thread. Nothing calls processBlock any more once play() has
            // returned.
            HostThread host (processor, seed);
            takeKeyboardFocus (*rig.window);

            // One step is: act, answer the boxes, play blocks, let the window catch up, compare,
            // round trip. Action 5 of seed 3 draws from 3 * 1000003 + 5 = 3000014, so neighbouring
            // seeds share no numbers until a run passes a million actions.
            for (int i = 0; i < count; ++i)
            {
                // Stays in place if act() throws before it returns a name, so the failure message
                // still has something to say.
                juce::String name = "nothing yet";

                // Each action draws from its own seed: one that finds the window otherwise than
                // in an earlier run draws differently without moving every later action.
                random.setSeed ((juce::int64) seed * 1000003 + i);

                try
                {
                    name = act();
                    log.add (juce::String (i) + ": " + name);
                    // Once here for what the action opened directly, and again after the message
                    // loop has run, for boxes that opened through a delayed callback.
                    closeWhatOpened();

                    // Grants 0 to 16 blocks, at most 8192 samples or about 171 ms of music. With 0
                    // the window is checked without any audio in between.
                    if (! host.play (random.nextInt (17)))
                        return fail ("the host thread did not play its blocks after " + name);

                    settleMessageLoop (1 + random.nextInt (12));
                    closeWhatOpened();
                }
                catch (const std::exception& e)
                {
                    return fail (juce::String ("the window threw ") + e.what() + " after " + name);
                }

                // Compared only after the message loop has run, so that updates the window makes
                // asynchronously have had their chance.
                const auto disagreements = windowDisagreements (editor, processor);

                if (! disagreements.isEmpty())
                    return fail ("the window does not show the records after " + name + ":\n  " + disagreements.joinIntoString ("\n  "));

                // With the value 1 this holds for every action. With 10 it would hold for actions
                // 0, 10, 20 and so on, and for the last one in any case.
                if (i % roundTripEvery == 0 || i == count - 1)
                {
                    const auto difference = roundTrip();

                    if (difference.isNotEmpty())
                        return fail ("the state does not survive a round trip after " + name + ": " + difference);
                }
            }

            // Reached only if no action failed. It needs the host thread still running, because
            // the releases go through processBlock as well.
            return nothingHangsOnceTheKeysAreUp (host);
        }

        // How many actions lie between two round trips. It is used as a divisor, so it must not be
        // 0.
        int roundTripEvery = 1;

        /** The actions played so far, with what each chose, and the boxes they answered. */
        const juce::StringArray& getLog() const noexcept { return log; }

    private:
        /** Once every key is up and no pattern plays any more, the host hears no note. A
            pattern the window left playing on without a key leaves nothing to check. */
        bool nothingHangsOnceTheKeysAreUp (HostThread& host)
        {
            // From here on the host sends the releases once and then empty blocks, so whatever
            // still sounds comes from the patterns themselves.
            host.letEveryKeyGo();
            constexpr int quietBlocksNeeded = 8;
            int quietBlocks = 0;

            // Plays one block at a time until 8 in a row pass with no pattern playing. The limit
            // of 600 blocks, 6.4 seconds of music, ends the wait for a pattern that keeps going by
            // itself.
            for (int b = 0; b < 600 && quietBlocks < quietBlocksNeeded; ++b)
            {
                if (! host.play (1))
                    return fail ("the host thread did not play its blocks once the keys were up");

                settleMessageLoop();
                // One playing engine sets the count back to 0, so a gap between two notes of a
                // pattern isn't taken for its end.
                quietBlocks = anyPatternPlays() ? 0 : quietBlocks + 1;
            }

            // The notes are judged only if the quiet stretch was reached. When the loop ran into
            // its limit instead, a sounding note is legitimate.
            if (quietBlocks >= quietBlocksNeeded && host.notesHeard().sounding() != 0)
                return fail ("notes hang at the host once every key is up and no pattern plays:" + host.notesHeard().describeSounding());

            return true;
        }

        // Asks every engine of every block. It is called between two grants, while the host thread
        // is waiting.
        bool anyPatternPlays()
        {
            bool playing = false;

            for (int i = 0; i < processor.getNumBlocks(); ++i)
                if (auto* block = processor.getBlock (i))
                    block->forEachEngine ([&playing] (PlaybackEngine& engine) { playing = playing || engine.isPlaying(); });

            return playing;
        }

        // Records a failure without ending the test and returns false, so that callers can write
        // `return fail (...)`. The seed and the last log lines are what is needed to play the run
        // again.
        bool fail (const juce::String& what)
        {
            // Prints at most the last 25 log entries: with 40 of them it starts at entry 15. Lines
            // about answered boxes count as entries too.
            ADD_FAILURE() << (rig.standalone ? "standalone" : "hosted") << " seed " << seed << ": " << what
                          << "\nlast actions:\n" << log.joinIntoString ("\n", juce::jmax (0, log.size() - 25)).toStdString();
            return false;
        }

        // Returns the first difference as text, or an empty string when the state came back
        // unchanged.
        juce::String roundTrip()
        {
            // A hosted rig already runs as a plug-in, so nothing has to be switched.
            if (! rig.standalone)
                return roundTripDifference (processor);

            // The standalone program never takes a host's state: the fresh instance is a
            // plug-in's, made while the host thread waits for its next blocks.
            const auto previous = juce::JUCEApplicationBase::createInstance;
            // JUCE takes the process for a standalone program as long as this function pointer is
            // set. Clearing it makes the fresh instance start as a plug-in.
            juce::JUCEApplicationBase::createInstance = nullptr;
            const auto difference = roundTripDifference (processor);
            // Put back straight after the comparison, before the message loop runs again, so that
            // the window under test goes on as a standalone program.
            juce::JUCEApplicationBase::createInstance = previous;
            return difference;
        }

        //==============================================================================
        // Pointer and keys.

        /** Whether the point of `c` is where the window's hit test finds `c` (or a child of it). */
        bool reachable (juce::Component& c, juce::Point<float> local, juce::Point<float>& inWindow)
        {
            // Nothing counts as reachable while a modal component is up, since it would take the
            // input. In that case inWindow is left unset, and callers may use it only after a true
            // result.
            if (! c.isShowing() || juce::Component::getCurrentlyModalComponent() != nullptr)
                return false;

            inWindow = rig.window->getLocalPoint (&c, local);
            // Finds the topmost component at the point, so a control that is covered, or scrolled
            // out of view, is refused. A hit on a child is accepted, such as the label inside a
            // combo box.
            auto* hit = rig.window->getComponentAt (inWindow.roundToInt());
            return hit == &c || c.isParentOf (hit);
        }

        // Returns false without touching the mouse when the point can't be reached; act() then
        // draws another action.
        bool click (juce::Component& c, juce::Point<float> local, int buttons = leftButton, int keys = 0)
        {
            juce::Point<float> p;

            if (! reachable (c, local, p))
                return false;

            mouse.click (p, buttons, keys);
            return true;
        }

        bool click (juce::Component& c) { return click (c, c.getLocalBounds().toFloat().getCentre()); }

        // Only the starting point has to be reachable. The end may lie outside the component, just
        // as a real drag can leave it.
        bool drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
        {
            juce::Point<float> a;

            if (! reachable (c, from, a))
                return false;

            // Worked out before the press: if the drag moves or resizes the component, its local
            // coordinates no longer lead to the same place in the window.
            const auto b = rig.window->getLocalPoint (&c, to);
            mouse.press (a, leftButton);
            // A stop halfway gives the component more than one drag event. A drag from x = 10 to x
            // = 50 passes through x = 30.
            mouse.drag ((a + b) / 2.0f);
            mouse.drag (b);
            mouse.release (b);
            return true;
        }

        bool wheel (juce::Component& c)
        {
            juce::Point<float> p;

            if (! reachable (c, c.getLocalBounds().toFloat().getCentre(), p))
                return false;

            // Turns up or down by 0.05 to 0.35, so the movement is never zero.
            mouse.wheel (p, (random.nextBool() ? 1.0f : -1.0f) * (0.05f + random.nextFloat() * 0.3f));
            return true;
        }

        // Goes through the peer, so the key takes the normal route by keyboard focus and
        // shortcuts. True means only that the key was sent, not that something used it.
        bool pressKey (const juce::KeyPress& key)
        {
            auto* peer = rig.window->getPeer();

            if (peer == nullptr || juce::Component::getCurrentlyModalComponent() != nullptr)
                return false;

            // Some code reads the modifiers from this global instead of the KeyPress, so both have
            // to agree while the key is handled.
            juce::ModifierKeys::currentModifiers = key.getModifiers();
            peer->handleKeyPress (key);
            juce::ModifierKeys::currentModifiers = {};
            // Reports the key as up, after the modifiers are cleared. Without it, components that
            // follow held keys would not hear of the release.
            peer->handleKeyUpOrDown (false);
            return true;
        }

        /** A random item of the box, chosen as a user picks it from the list. */
        bool choose (juce::ComboBox& box)
        {
            if (! box.isShowing() || ! box.isEnabled() || box.getNumItems() == 0)
                return false;

            const auto index = random.nextInt (box.getNumItems());

            // A disabled item isn't swapped for another one; the action is refused and act() draws
            // again.
            if (! box.isItemEnabled (box.getItemId (index)))
                return false;

            // The synchronous notification runs the box's handlers before this returns, so the
            // change has been passed on by the time the action is logged.
            box.setSelectedId (box.getItemId (index), juce::sendNotificationSync);
            return true;
        }

        /** A random item of the menu, answered through `handle` as the menu's callback would. */
        bool answer (const juce::PopupMenu& menu, const std::function<void (int)>& handle)
        {
            // Starts with 0, the result JUCE gives for a menu dismissed without a choice. With
            // three enabled items there is a 1 in 4 chance of dismissal.
            std::vector<int> ids { 0 };

            // The iterator also walks through submenus. The entry that opens a submenu is left
            // out, since a user can't choose it as an answer.
            for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
                if (it.getItem().itemID != 0 && it.getItem().isEnabled && it.getItem().subMenu == nullptr)
                    ids.push_back (it.getItem().itemID);

            handle (ids[(size_t) random.nextInt ((int) ids.size())]);
            return true;
        }

        /** Closes the menus, boxes and choosers an action opened, each with a random answer. */
        void closeWhatOpened()
        {
            // Several rounds, because closing one box can open the next. The limit keeps a box
            // that comes back each time from holding up the run for ever.
            for (int round = 0; round < 8; ++round)
            {
                // Lets queued callbacks run first, so that boxes about to open are counted and
                // those closed in the last round are gone.
                drainMessageQueue();
                juce::PopupMenu::dismissAllActiveMenus();
                auto& manager = *juce::ModalComponentManager::getInstance();

                if (manager.getNumModalComponents() == 0)
                    return;

                auto* modal = manager.getModalComponent (manager.getNumModalComponents() - 1);

                if (auto* box = dynamic_cast<juce::AlertWindow*> (modal))
                {
                    // One time in four the name is blank, made of two spaces. Otherwise it is one
                    // of "Take 0" to "Take 5", few enough for names to collide often.
                    if (auto* field = box->getTextEditor ("name"))
                        field->setText (random.nextInt (4) == 0 ? juce::String ("  ") : "Take " + juce::String (random.nextInt (6)));

                    log.add ("  answered " + box->getName());
                    // The answer runs from 0 up to the number of buttons: a box with two buttons
                    // gets 0, 1 or 2. nextInt needs a positive bound, which jmax guarantees.
                    box->exitModalState (random.nextInt (juce::jmax (1, box->getNumButtons() + 1)));
                }
                else if (modal != nullptr)
                {
                    log.add ("  closed " + modal->getName());
                    modal->exitModalState (0);
                }
            }
        }

        //==============================================================================
        // The actions.

        juce::String act()
        {
            // `run` returns false when the action isn't possible at the moment. `weight` is a
            // share of the table's total and not a percentage.
            struct Action
            {
                const char* name;
                int weight;
                bool (RestlessMusician::*run)();
            };

            // Order and weights are part of what a seed means. Adding, moving or reweighting an
            // entry gives every seed a different run, including the ones listed in the last test.
            static const Action actions[] {
                { "draw a block", 8, &RestlessMusician::drawBlock },
                { "select a block", 6, &RestlessMusician::selectBlock },
                { "move a block", 5, &RestlessMusician::moveBlock },
                { "resize a block", 5, &RestlessMusician::resizeBlock },
                { "delete a block with the key", 4, &RestlessMusician::deleteBlockWithKey },
                { "undo", 6, &RestlessMusician::undo },
                { "block menu", 5, &RestlessMusician::blockMenu },
                { "type menu", 2, &RestlessMusician::typeMenu },
                { "zone menu", 2, &RestlessMusician::zoneMenu },
                { "loader page", 6, &RestlessMusician::loaderPage },
                { "madrigal pattern", 2, &RestlessMusician::madrigalPattern },
                { "routing row", 6, &RestlessMusician::routingRow },
                { "pool row", 5, &RestlessMusician::poolRow },
                { "matrix row", 4, &RestlessMusician::matrixRow },
                { "step tab", 4, &RestlessMusician::stepTab },
                { "bank button", 4, &RestlessMusician::bankButton },
                { "pattern box", 6, &RestlessMusician::patternBox },
                { "pattern button", 3, &RestlessMusician::patternButton },
                { "step knob", 5, &RestlessMusician::stepKnob },
                { "interval row", 6, &RestlessMusician::intervalRow },
                { "sequence control", 5, &RestlessMusician::sequenceControl },
                { "settings", 3, &RestlessMusician::settings },
                { "save preset", 2, &RestlessMusician::savePreset },
                { "load preset", 2, &RestlessMusician::loadPreset },
                { "initialise preset", 1, &RestlessMusician::initialisePreset },
                { "save pattern", 2, &RestlessMusician::savePattern },
                { "load pattern", 2, &RestlessMusician::loadPattern },
                { "computer keys", 3, &RestlessMusician::computerKeys },
                { "piano", 3, &RestlessMusician::piano },
                { "header knob", 2, &RestlessMusician::headerKnob },
            };

            detail = {};
            int total = 0;

            for (const auto& a : actions)
                total += a.weight;

            // The limit keeps a window that refuses nearly everything from looping for ever.
            for (int attempt = 0; attempt < 20; ++attempt)
            {
                // Cleared for each attempt, so that text left by a refused action doesn't end up
                // behind the name of the next one.
                detail = {};
                auto pick = random.nextInt (total);

                // Walks the table and takes off each weight until the number fits. A pick of 9
                // passes "draw a block" (9 - 8 = 1), and since 1 is below 6 it lands on "select a
                // block".
                for (const auto& a : actions)
                {
                    if (pick < a.weight)
                    {
                        if ((this->*a.run)())
                            return a.name + detail;

                        // Leaves only the walk through the table; the next attempt draws a new
                        // number.
                        break;
                    }

                    pick -= a.weight;
                }
            }

            // The step still counts: blocks are played and the window is checked even when no
            // action was found.
            return "nothing";
        }

        // What the current action chose, with a leading space because it is appended to the name.
        // An action sets it before it acts, unless the choice is known only afterwards.
        juce::String detail;

        XYLoader& loader() { return editor.getXYLoader(); }

        // The middle of a lane above the centre of a note's key, in the loader's coordinates. If
        // lanes were 20 high, lane 2 would lie 50 below the top of the lane area.
        juce::Point<float> laneAt (int note, int lane)
        {
            return { loader().getGeometry().getKeyBounds (note).getCentreX(),
                     (float) (loader().getGeometry().getLaneAreaBounds().getY() + XYLoader::laneHeight * lane + XYLoader::laneHeight / 2) };
        }

        // nextInt leaves out its bound, so the 1 is needed for the highest note to come up.
        int randomNote() { return XYLoader::lowestNote + random.nextInt (XYLoader::highestNote - XYLoader::lowestNote + 1); }

        // Gives -1 when there are no blocks, which each caller has to check before it uses the
        // index.
        int randomBlock()
        {
            const auto count = (int) loader().getBlocks().size();
            return count > 0 ? random.nextInt (count) : -1;
        }

        bool onBlockMap() { return ! loader().isAnyPageOpen(); }

        // Empty bounds mean that the button isn't there at present, and the action is refused.
        bool clickHeader (XYLoader::HeaderButton button, int madrigal = 0)
        {
            const auto area = loader().getHeaderButtonBounds (button, madrigal);
            return ! area.isEmpty() && click (loader(), area.toFloat().getCentre());
        }

        bool drawBlock()
        {
            // The draw button is clicked first, so that the drag below draws a block instead of
            // moving one.
            if (! onBlockMap() || ! clickHeader (XYLoader::HeaderButton::draw))
                return false;

            const auto from = randomNote();
            // The other end lies up to 12 notes to either side and is held inside the keyboard.
            // From note 60 the drag ends between 48 and 72, so drawing from right to left is
            // covered too.
            const auto to = juce::jlimit ((int) XYLoader::lowestNote, (int) XYLoader::highestNote, from + random.nextInt (25) - 12);
            const auto lane = random.nextInt (XYLoader::numLanes);
            detail = " " + juce::String (from) + ".." + juce::String (to) + " lane " + juce::String (lane);
            return drag (loader(), laneAt (from, lane), laneAt (to, lane));
        }

        bool selectBlock()
        {
            const auto index = randomBlock();

            if (! onBlockMap() || index < 0)
                return false;

            detail = " " + juce::String (index);
            return click (loader(), loader().getBlockBounds (index).getCentre());
        }

        bool moveBlock()
        {
            const auto index = randomBlock();

            if (! onBlockMap() || index < 0)
                return false;

            const auto area = loader().getBlockBounds (index);
            // Up to 80 pixels sideways and at most one lane up or down. The move may be zero, or
            // lead beyond the edge of the map.
            const auto by = juce::Point<float> ((float) (random.nextInt (161) - 80), (float) (random.nextInt (3) - 1) * XYLoader::laneHeight);
            detail = " " + juce::String (index) + " by " + by.toString();
            return drag (loader(), area.getCentre(), area.getCentre() + by);
        }

        bool resizeBlock()
        {
            const auto index = randomBlock();

            if (! onBlockMap() || index < 0)
                return false;

            const auto area = loader().getBlockBounds (index);
            const auto high = random.nextBool();
            // Starts 2 pixels inside the block's edge, since a drag from the centre is what
            // moveBlock uses to move it.
            const auto edge = juce::Point<float> (high ? area.getRight() - 2.0f : area.getX() + 2.0f, area.getCentreY());
            const auto to = edge + juce::Point<float> ((float) (random.nextInt (121) - 60), 0.0f);
            detail = " " + juce::String (index) + (high ? " high edge to " : " low edge to ") + juce::String (to.x);
            return drag (loader(), edge, to);
        }

        bool deleteBlockWithKey()
        {
            // Selects by a real click, which also sets the detail for the log. The key below then
            // applies to that selection.
            if (! selectBlock())
                return false;

            // The key press follows the keyboard focus, so the loader needs it first; the last
            // click or box may have left it elsewhere.
            loader().grabKeyboardFocus();
            return pressKey (juce::KeyPress (random.nextBool() ? juce::KeyPress::deleteKey : juce::KeyPress::backspaceKey));
        }

        bool undo()
        {
            if (! onBlockMap())
                return false;

            // As with deleting, the shortcut goes the way of the keyboard, and the loader must
            // hold the focus to receive it.
            loader().grabKeyboardFocus();
            return pressKey (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 'z'));
        }

        bool blockMenu()
        {
            const auto index = randomBlock();

            if (! onBlockMap() || index < 0)
                return false;

            // Builds the real menu but never opens it: the drawn id goes straight to the handler.
            // The builder and the handler have to be given the same index.
            return answer (loader().getBlockMenus().buildBlockMenu (index), [this, index] (int id) {
                detail = " " + juce::String (index) + " item " + juce::String (id);
                loader().getBlockMenus().handleBlockMenuResult (index, id);
            });
        }

        bool typeMenu()
        {
            const auto index = randomBlock();

            if (! onBlockMap() || index < 0)
                return false;

            return answer (loader().getBlockMenus().buildTypeMenu (index), [this, index] (int id) {
                detail = " " + juce::String (index) + " item " + juce::String (id);
                loader().getBlockMenus().handleTypeMenuResult (index, id);
            });
        }

        bool zoneMenu()
        {
            const auto zones = (int) loader().getZoneStrip().getZones().size();

            if (! onBlockMap() || zones == 0)
                return false;

            // Drawn only after the count is known not to be 0, because nextInt needs a positive
            // bound.
            const auto zone = random.nextInt (zones);
            return answer (loader().getZoneStrip().buildZoneHandlingMenu (zone), [this, zone] (int id) {
                detail = " " + juce::String (zone) + " item " + juce::String (id);
                loader().getZoneStrip().applyZoneHandling (zone, id);
            });
        }

        bool loaderPage()
        {
            using B = XYLoader::HeaderButton;
            const auto madrigals = (int) loader().getMadrigals().size();
            // Draw is missing here because drawBlock presses it itself. The select button is one
            // of the choices, so pages get closed as well as opened.
            const B choices[] { B::matrix, B::midiIo, B::pools, B::madrigal, B::addMadrigal, B::removeMadrigal, B::select };
            const auto button = choices[random.nextInt ((int) std::size (choices))];
            // Used by the madrigal button. Without madrigals it is 0, and the click is refused if
            // the header shows no button for it.
            const auto madrigal = madrigals > 0 ? random.nextInt (madrigals) : 0;
            detail = " " + juce::String ((int) button) + " " + juce::String (madrigal);
            return clickHeader (button, madrigal);
        }

        bool madrigalPattern()
        {
            if (! loader().isMadrigalPageOpen())
                return false;

            const auto slot = random.nextInt (4);
            detail = " slot " + juce::String (slot);
            return click (loader(), loader().getMadrigalPage().getMadrigalSlotBounds (slot).toFloat().getCentre());
        }

        // Does a different thing depending on what is open: a row of the MIDI I/O page, the
        // madrigal page's boxes, or the route selectors on the block map. On the other pages it is
        // refused.
        bool routingRow()
        {
            if (loader().isMidiIoPageOpen())
            {
                auto* row = loader().getMidiIoPage().getMidiIoRowControls (random.nextInt (RoutingPageLists::rowsPerPage));

                if (row == nullptr || ! row->showsSomething())
                    return false;

                detail = " MIDI I/O pattern " + juce::String (row->pattern) + " madrigal " + juce::String (row->madrigal);
                return choose (random.nextBool() ? row->inputBox : row->outputBox);
            }

            if (loader().isMadrigalPageOpen())
            {
                auto* controls = loader().getMadrigalPage().getMadrigalPageControls();

                if (controls == nullptr)
                    return false;

                juce::ComboBox* boxes[] { &controls->inputBox, &controls->modeBox, &controls->outputBox };
                return choose (*boxes[random.nextInt (3)]);
            }

            if (onBlockMap())
            {
                const auto index = randomBlock();
                // randomBlock may give -1, so the selectors are looked up only for a real index.
                auto* selectors = index >= 0 ? loader().getMidiIoPage().getBlockRouteSelectors (index) : nullptr;

                if (selectors == nullptr)
                    return false;

                detail = " selectors of " + juce::String (index);
                return choose (random.nextBool() ? selectors->inputBox : selectors->outputBox);
            }

            return false;
        }

        bool poolRow()
        {
            if (! loader().isPoolsPageOpen())
                return false;

            const auto pool = random.nextInt (numMidiPools);
            auto* row = loader().getMidiPoolsPage().getPoolRowControls (pool);

            if (row == nullptr)
                return false;

            detail = " " + juce::String (pool);

            // One time in three the sources menu is answered, otherwise one of the row's four
            // boxes. The menu's handler appends to the detail, because the pool's number is
            // already in it.
            if (random.nextInt (3) == 0)
                return answer (loader().getMidiPoolsPage().buildPoolSourcesMenu (pool), [this, pool] (int id) {
                    detail << " sources item " << id;
                    loader().getMidiPoolsPage().applyPoolSourcesChoice (pool, id);
                });

            juce::ComboBox* boxes[] { &row->ruleBox, &row->behaviourBox, &row->evaluationBox, &row->outputBox };
            return choose (*boxes[random.nextInt (4)]);
        }

        bool matrixRow()
        {
            if (! loader().isMatrixPageOpen())
                return false;

            // One time in four it turns the page. If there is no such button, it goes on to a row
            // instead of giving up.
            if (random.nextInt (4) == 0)
                if (auto* page = loader().getGlobalMatrixPage().getMatrixPageButton (random.nextBool()))
                    return click (*page);

            const auto shown = random.nextInt (8);
            auto* row = loader().getGlobalMatrixPage().getMatrixRowControls (shown);

            if (row == nullptr)
                return false;

            juce::ComboBox* boxes[] { &row->sourceBox, &row->sourceDetailBox, &row->sourceDetail1Box, &row->destinationBox,
                                      &row->targetBox, &row->selectionMethodBox, &row->sourceDetail2Box };
            CircleKnob* knobs[] { &row->amountKnob, &row->rangeMinKnob, &row->rangeMaxKnob };
            // The row's number counted from 1 across all pages: page 1, row 2, both counted from
            // 0, is logged as 11.
            detail = " " + juce::String (loader().getGlobalMatrixPage().getMatrixPage() * 8 + shown + 1);

            if (random.nextInt (4) == 0)
            {
                const auto knob = random.nextInt (3);
                detail << " knob " << knob;
                return wheel (*knobs[knob]);
            }

            const auto which = random.nextInt ((int) std::size (boxes));
            // Chosen before the detail is completed, so that the log shows the new item and not
            // the old one.
            const auto chosen = choose (*boxes[which]);
            detail << " box " << which << " " << boxes[which]->getText();
            return chosen;
        }

        bool stepTab()
        {
            const auto tab = random.nextInt (5);
            detail = " " + juce::String (tab);
            return click (editor.getStepEffects().getTabStrip().getTabButton (tab));
        }

        bool bankButton()
        {
            const auto bank = random.nextInt (4);
            detail = " " + juce::String (bank);
            return click (editor.getStepEffects().getBankStrip().getBankButton (bank));
        }

        bool patternBox()
        {
            auto& fx = editor.getStepEffects();
            auto& routing = fx.getMidiRouting();
            auto& play = fx.getPlayControls();
            // The first five are boxes that windowDisagreements compares with the pattern's
            // records. The clock multiplier is not compared there.
            juce::ComboBox* boxes[] { &play.getPlayModeBox(), &play.getSyncBox(), &fx.getMonoPolyBox(), &routing.getMidiInBox(),
                                      &routing.getMidiOutBox(), &routing.getClockMultiplierBox() };
            auto& box = *boxes[random.nextInt ((int) std::size (boxes))];
            detail = " " + box.getTooltip();
            return choose (box);
        }

        bool patternButton()
        {
            auto& fx = editor.getStepEffects();
            auto& play = fx.getPlayControls();
            auto& lanes = fx.getLaneControls();
            juce::Button* buttons[] { &play.getVelocityButton(), &play.getStepResetButton(), &lanes.getAddLaneButton(), &lanes.getRemoveLaneButton() };
            auto& button = *buttons[random.nextInt ((int) std::size (buttons))];
            detail = " " + button.getTooltip();
            return click (button);
        }

        bool stepKnob()
        {
            auto& fx = editor.getStepEffects();

            if (fx.getStepCount() <= 0)
                return false;

            // Covers the knob kinds from the first up to and including lane1. A kind added to the
            // enum after lane1 would not be drawn.
            const auto kind = (StepEffects::Knob) random.nextInt ((int) StepEffects::Knob::lane1 + 1);
            // Only the first 16 steps are used: a pattern with 40 steps gives 0 to 15, one with 5
            // steps gives 0 to 4.
            const auto step = random.nextInt (juce::jmin (fx.getStepCount(), 16));
            auto& knob = fx.getStepKnob (kind, step);
            detail = " " + juce::String ((int) kind) + " of step " + juce::String (step);

            if (random.nextBool())
                return wheel (knob);

            return click (knob);
        }

        bool intervalRow()
        {
            auto& table = editor.getIntervalInput();
            const auto count = table.getIntervalCount();

            // Two draws in five go to the add and remove buttons, which can be tried even with an
            // empty table. The other three need a row.
            switch (random.nextInt (5))
            {
                case 0: return click (table.getAddButton());
                case 1: return click (table.getRemoveButton());
                default: break;
            }

            if (count == 0)
                return false;

            // The table's slots count from 1, unlike the rows in the pattern's record: with 3 rows
            // this gives 1, 2 or 3.
            const auto slot = 1 + random.nextInt (count);
            detail = " row " + juce::String (slot);

            switch (random.nextInt (3))
            {
                case 0: return choose (table.getIntervalCombo (slot));
                case 1: return choose (table.getOttavaCombo (slot));
                default: return click (table.getDirectionButton (slot));
            }
        }

        bool sequenceControl()
        {
            auto& controls = editor.getSequenceControls();
            juce::Component* wheeled[] { &controls.getOctaveKnob(), &controls.getShiftKnob(), &controls.getRangeKnob(),
                                         &controls.getSwingKnob(), &controls.getArpKnob(), &controls.getGateKnob() };
            juce::Button* clicked[] { &controls.getLoopButton(), &controls.getSustainButton(), &controls.getTransposeButton(),
                                      &controls.getVelocityButton(), &controls.getDirectionPlus(), &controls.getDirectionMinus(),
                                      &controls.getStackPlus(), &controls.getStackMinus(), &controls.getClockPlus(),
                                      &controls.getClockMinus(), &controls.getRatchetButton(), &controls.getMethodButton() };
            juce::ComboBox* chosen[] { &controls.getSyncCombo(), &controls.getFundamentalCombo(), &controls.getRhythmCombo() };

            // The kind of control is drawn first and then one of that kind, so the chances differ:
            // each of the 3 boxes comes up 1 time in 9, each of the 6 knobs 1 in 18, each of the
            // 12 buttons 1 in 36.
            switch (random.nextInt (3))
            {
                case 0: return wheel (*wheeled[random.nextInt ((int) std::size (wheeled))]);
                case 1:
                {
                    auto& button = *clicked[random.nextInt ((int) std::size (clicked))];
                    detail = " " + button.getTooltip();
                    return click (button);
                }
                default: return choose (*chosen[random.nextInt ((int) std::size (chosen))]);
            }
        }

        bool settings()
        {
            auto& pane = editor.getPatternSettings();

            // A hidden pane is always opened first, as nothing in it could be clicked. An open one
            // is closed again about one time in four.
            if (! pane.isShowing() || random.nextInt (4) == 0)
            {
                editor.toggleSection (VeltoAudioProcessorEditor::settingsPane);
                detail = " pane";
                return true;
            }

            switch (random.nextInt (3))
            {
                case 0: return click (pane.getTabButton (random.nextInt (2)));
                case 1: return click (pane.getResetButton());
                default:
                {
                    const auto index = random.nextInt (4);
                    detail = " switch " + juce::String (index);
                    return click (pane.getSwitch (index));
                }
            }
        }

        juce::File randomFile (const juce::File& folder, const juce::String& pattern)
        {
            // Gives an empty juce::File when the folder holds no match, which the callers test
            // for.
            auto files = folder.findChildFiles (juce::File::findFiles, false, pattern);
            files.sort();   // in the same order on every run, whatever order the folder lists them in
            return files.isEmpty() ? juce::File() : files[random.nextInt (files.size())];
        }

        bool savePreset()
        {
            // Four names only, so later saves overwrite earlier ones and loads often find a file
            // that has changed.
            const auto file = presets.getChildFile ("Stress " + juce::String (random.nextInt (4)) + ".vltp");
            detail = " " + file.getFileName();
            editor.savePresetToFile (file);
            return true;
        }

        bool loadPreset()
        {
            // Half of the time it steps with the header's buttons. The cast gives both sides of
            // the conditional one common type.
            if (random.nextBool())
            {
                auto& header = editor.getPresetHeader();
                return click (random.nextBool() ? static_cast<juce::Component&> (header.nextButton) : header.previousButton);
            }

            const auto file = randomFile (presets, "*.vltp");

            // Nothing has been saved in this run yet, so there is nothing to load.
            if (file == juce::File())
                return false;

            detail = " " + file.getFileName();
            editor.loadPresetFromBrowser (file);
            return true;
        }

        bool initialisePreset()
        {
            editor.initialisePreset();
            return true;
        }

        bool savePattern()
        {
            // There is no pattern to write, and the load below is refused in the same state.
            if (editor.isShowingNoPattern())
                return false;

            const auto file = patterns.getChildFile ("Riff " + juce::String (random.nextInt (4)) + ".vlt");
            detail = " " + file.getFileName();
            editor.writePatternToFile (file);
            return true;
        }

        bool loadPattern()
        {
            const auto file = randomFile (patterns, "*.vlt");

            if (file == juce::File() || editor.isShowingNoPattern())
                return false;

            detail = " " + file.getFileName();
            editor.loadPatternFile (file);
            return true;
        }

        bool computerKeys()
        {
            if (random.nextInt (4) == 0)
                return click (editor.getPresetHeader().keyboardButton);

            static const char keys[] = "zsxdcvgbhnjmq2w3er5t6y7uiZX";
            // sizeof counts the string's closing zero; taking off 1 leaves the 27 keys.
            const auto key = keys[random.nextInt ((int) sizeof (keys) - 1)];
            detail = juce::String (" ") + key;
            // The capital Z and X go out with Shift held, as a keyboard would send them; the
            // others carry no modifier.
            return pressKey (juce::KeyPress (key, juce::CharacterFunctions::isUpperCase (key) ? juce::ModifierKeys::shiftModifier : 0, key));
        }

        bool piano()
        {
            auto& keys = editor.getPianoDisplay();
            juce::Point<float> p;
            const auto local = juce::Point<float> (random.nextFloat() * (float) keys.getWidth(), random.nextFloat() * (float) keys.getHeight());

            if (! reachable (keys, local, p))
                return false;

            // Presses directly instead of calling drag(), so that the note is held while the
            // message loop runs. The pointer then slides up to 20 pixels sideways and is released
            // where it started.
            mouse.press (p, leftButton);
            settleMessageLoop (random.nextInt (20));
            mouse.drag (p + juce::Point<float> ((float) (random.nextInt (41) - 20), 0.0f));
            mouse.release (p);
            return true;
        }

        bool headerKnob()
        {
            auto& header = editor.getPresetHeader();
            return random.nextBool() ? wheel (header.tempoKnob) : wheel (header.transposeKnob);
        }

        // Only referred to, so the rig has to be declared before the musician wherever the two are
        // used together.
        Rig& rig;
        VeltoAudioProcessorEditor& editor;
        VeltoAudioProcessor& processor;
        const int seed;
        // Belongs to the message thread and is seeded anew before every action. The host thread
        // has a separate source, so the two never disturb each other's draws.
        juce::Random random;
        MouseDriver mouse;
        juce::StringArray log;
        juce::File presets, patterns;
    };

    //==============================================================================
    struct Run
    {
        // `seeds` is a count starting at firstSeed, while `actions` applies to each seed.
        int firstSeed, seeds, actions;
    };

    // The arguments are the defaults of a short run; the environment variables override each of
    // them separately.
    Run runFromEnvironment (int seeds, int actions)
    {
        return { environmentNumber ("VELTO_STRESS_FIRST_SEED", 1), environmentNumber ("VELTO_STRESS_SEEDS", seeds),
                 environmentNumber ("VELTO_STRESS_ACTIONS", actions) };
    }

    // Plays each seed on a new rig, so that no preset, pattern or window state passes from one
    // seed to the next.
    template <typename RigType>
    void playSeeds (const std::vector<int>& seeds, int actions)
    {
        for (const auto seed : seeds)
        {
            SCOPED_TRACE ("seed " + std::to_string (seed));
            // Declared before the musician and therefore destroyed after it.
            RigType rig;
            RestlessMusician musician (rig, seed);
            musician.play (actions);   // a seed that breaks the window fails the test; the next seeds still play
        }
    }

    // Consecutive seeds: from 5 with a count of 3 it gives 5, 6 and 7. A count of 0 gives an empty
    // list and plays nothing.
    std::vector<int> seedRange (const Run& run)
    {
        std::vector<int> seeds;

        for (int i = 0; i < run.seeds; ++i)
            seeds.push_back (run.firstSeed + i);

        return seeds;
    }
}

TEST (WindowStress, ARestlessMusicianCannotBreakTheStandaloneWindow)
{
    const auto run = runFromEnvironment (2, 120);
    playSeeds<StandaloneRig> (seedRange (run), run.actions);
}

TEST (WindowStress, ARestlessMusicianCannotBreakTheHostedEditor)
{
    const auto run = runFromEnvironment (2, 120);
    playSeeds<HostedRig> (seedRange (run), run.actions);
}

TEST (WindowStress, ASeedPlaysTheSameActionsEveryTime)
{
    // Whatever the host thread and the timers did meanwhile: a failing seed shows its fault again.
    const auto actionsOf = [] (int seed) {
        // Each call builds its own rig, so files saved in the first run can't be found by the
        // second and change its draws.
        StandaloneRig rig;
        RestlessMusician musician (rig, seed);
        musician.play (60);
        // The whole log is compared, including what each action chose and how the boxes were
        // answered, not just the names of the actions.
        return musician.getLog().joinIntoString ("\n").toStdString();
    };

    for (const auto seed : { 3, 4 })
        EXPECT_EQ (actionsOf (seed), actionsOf (seed)) << "seed " << seed;
}

TEST (WindowStress, TheSeedsThatOnceBrokeTheWindowPlayThroughNow)
{
    // Each broke the window once, in its shell, within that many actions.
    const struct
    {
        // Picks the kind of rig. A seed plays differently in the two, so an entry is meaningful
        // only together with its shell.
        bool standalone;
        int seed, actions;
    } found[] {
        { true, 1, 100 },    // an interval edit left the other banks' cut counted in the old cycle
        { false, 1, 100 },   // a bank switch left the play mode box on the other layer's mode
        { true, 2, 150 },    // a wheel over a knob without a range ran the stack out
        { true, 11, 200 },   // a pattern turned Void kept the ordinary velocity button
        { true, 20, 120 },   // undo after a load brought back a block deleted before it, with records made anew
        { false, 8, 120 },
        { false, 10, 120 },
        { false, 20, 120 },
        { true, 119, 500 },  // the same fault, seen as a drawn block's cut reading back another count
        { true, 120, 500 },
        { true, 33, 40 },    // a block without rows took the cut counts of the row the table kept showing
        { true, 37, 40 },
        { true, 40, 40 },
        { false, 121751, 140 },   // the MIDI I/O page showed "All" for a pattern whose source was deleted
    };

    // Uses the listed numbers whatever the environment says. One failing entry doesn't keep the
    // following ones from being played.
    for (const auto& f : found)
    {
        // The rig is a template argument, fixed when the test is compiled, so the flag has to
        // choose between two calls.
        if (f.standalone)
            playSeeds<StandaloneRig> ({ f.seed }, f.actions);
        else
            playSeeds<HostedRig> ({ f.seed }, f.actions);
    }
}
