#include <gtest/gtest.h>

#include "Engine/EngineTestSupport.h"
#include "Model/XYLoaderBlock.h"
#include "Processor/VeltoAudioProcessor.h"
#include "State/StateStreams.h"
#include "support/FakePlayHead.h"

#include "State/StateTestData.h"
#include "State/TreeCompare.h"

namespace
{
    juce::MemoryBlock stateOf (VeltoAudioProcessor& processor)
    {
        juce::MemoryBlock bytes;
        processor.getStateInformation (bytes);
        return bytes;
    }

    juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
    {
        juce::MemoryBlock bytes;
        valueTreeToBinary (tree, bytes);
        return bytes;
    }

    void setState (VeltoAudioProcessor& processor, const juce::MemoryBlock& bytes)
    {
        processor.setStateInformation (bytes.getData(), (int) bytes.getSize());
    }

    /** Get, set, get: the two results must be the same bytes. */
    void expectStableState (VeltoAudioProcessor& processor, const char* what)
    {
        const auto first = stateOf (processor);
        setState (processor, first);
        const auto second = stateOf (processor);

        EXPECT_EQ (first, second) << what << ": "
                                  << TreeCompare::firstDifference (valueTreeFromBinary (first.getData(), (int) first.getSize()),
                                                                   valueTreeFromBinary (second.getData(), (int) second.getSize()));
    }

    struct PlayingProcessor
    {
        PlayingProcessor()
        {
            processor.setPlayHead (&head);
            processor.prepareToPlay (48000.0, 512);
        }

        juce::MidiBuffer run (const juce::MidiBuffer& input = {})
        {
            juce::MidiBuffer midi (input);
            processor.processBlock (audio, midi);
            head.ppq += 512.0 / 24000.0;
            processor.handleUpdateNowIfNeeded();
            return midi;
        }

        VeltoAudioProcessor processor;
        velto::test::FakePlayHead head;
        juce::AudioBuffer<float> audio { 2, 512 };
    };
}

TEST (ProcessorState, GetSetGetGivesTheSameBytes)
{
    VeltoAudioProcessor processor;

    // A fresh instance is stable from its first save, and so are blocks added to it, by
    // the loader or by the processor.
    expectStableState (processor, "fresh");
    EXPECT_TRUE (processor.getBlock (0)->stepFx.banks[1].patternBankInitialised);

    {
        VeltoAudioProcessor grown;
        std::vector<XYLoaderBlock> loaderBlocks (2);
        loaderBlocks[0].id = grown.getBlock (0)->blockId;
        loaderBlocks[0].lowNote = 21;
        loaderBlocks[0].highNote = 59;
        loaderBlocks[1].lowNote = 60;
        loaderBlocks[1].highNote = 108;
        grown.syncBlocksFromLoader (loaderBlocks);
        ASSERT_EQ (grown.getNumBlocks(), 2);
        grown.addBlock (40, 50);
        expectStableState (grown, "grown");
    }

    setState (processor, bytesOf (writePresetTree (*StateTestData::makeSnapshot (3, 1))));
    ASSERT_EQ (processor.getNumBlocks(), 3);
    expectStableState (processor, "rich preset");

    // Live values that saving normalises.
    auto& block = *processor.getBlock (1);
    block.stepFx.primeBank = 9;
    block.stepFx.banks[3].midiInChannel = 12;
    block.stepFx.banks[0].internalMidiSourceBlock = 4;
    block.stepFx.banks[1].PatternEntries[0].midiCcLaneCount = 0;
    block.stepFx.banks[1].PatternEntries[0].alternateActiveMask = 40;
    block.seqSettings.fundamentalPC = 11;   // shown for the cued bank, saved into its layer
    processor.globalMatrixRows[5].destinationId = 10;
    processor.midiPools[2].midiOutChannel = 0;
    expectStableState (processor, "edited");

    // Cut steps beyond the interval cycle are saved as held and fitted when they are read:
    // the state is stable from the first reload on.
    block.stepFx.banks[2].patternCutStepCount = 7;
    const auto asHeld = stateOf (processor);
    setState (processor, asHeld);
    EXPECT_EQ (processor.getBlock (1)->stepFx.banks[2].patternCutStepCount, 3);
    EXPECT_NE (stateOf (processor), asHeld);
    expectStableState (processor, "fitted");

    // The state without blocks.
    auto empty = makePresetSnapshot();
    processor.applyPresetSnapshot (*empty);
    expectStableState (processor, "no blocks");

    auto captured = makePresetSnapshot();
    processor.capturePresetSnapshot (*captured);
    EXPECT_TRUE (captured->blocks.empty());
    EXPECT_EQ (captured->focusedBlock, -1);
    EXPECT_EQ (processor.getNumBlocks(), 1);
}

TEST (ProcessorState, TheHostStateIsTheCaptureWritten)
{
    // The host state is written from the live records as a capture would copy and adjust them:
    // both ways must give the same bytes.
    const auto expectCaptureWritten = [] (VeltoAudioProcessor& processor, const char* what) {
        // Saved first: a save gives a preset without a uuid one.
        const auto state = stateOf (processor);
        auto captured = makePresetSnapshot();
        processor.capturePresetSnapshot (*captured);
        juce::MemoryBlock written;
        writeHostState (*captured, written);

        EXPECT_EQ (state, written) << what << ": "
                                   << TreeCompare::firstDifference (valueTreeFromBinary (state.getData(), (int) state.getSize()),
                                                                    valueTreeFromBinary (written.getData(), (int) written.getSize()));
    };

    VeltoAudioProcessor processor;
    expectCaptureWritten (processor, "fresh");

    setState (processor, bytesOf (writePresetTree (*StateTestData::makeSnapshot (3, 1))));
    ASSERT_EQ (processor.getNumBlocks(), 3);
    expectCaptureWritten (processor, "rich preset");

    // What a capture adjusts: an internal feed (its source and snapped multiplier from the
    // step effects, or none), the cued bank's layer taken from the main settings, layers never
    // set up, and the focused block's pattern name and uuid.
    auto& fed = *processor.getBlock (0);
    fed.stepFx.midiInChannel = MidiChannelCode::internalBlock;
    fed.stepFx.internalMidiSourceBlock = 2;
    fed.stepFx.internalMidiClockMultiplier = 3;
    fed.internalMidiSourceBlock = -1;

    auto& cued = *processor.getBlock (1);
    cued.stepFx.cueBank = 2;
    cued.seqSettings.fundamentalPC = 7;
    cued.internalMidiSourceBlock = 1;

    auto& unset = *processor.getBlock (2);
    unset.stepFxBankSequenceLayersInitialised = false;
    unset.seqSettings.fundamentalPC = 5;

    processor.setFocusedBlock (1);
    processor.setPatternName ("Focused Name");
    processor.setPatternUuid ("00112233445566778899aabbccddeeff");
    expectCaptureWritten (processor, "adjusted");

    fed.stepFx.internalMidiSourceBlock = -1;
    processor.setPatternName ({});
    processor.setPatternUuid ({});
    expectCaptureWritten (processor, "no feed, no focused name");

    auto empty = makePresetSnapshot();
    processor.applyPresetSnapshot (*empty);
    expectCaptureWritten (processor, "no blocks");
}

TEST (ProcessorState, RefusedStatesChangeNothing)
{
    VeltoAudioProcessor processor;
    processor.setPresetName ("Kept");
    const auto before = stateOf (processor);

    const juce::uint8 three[] = { 'P', 0, 0 };
    processor.setStateInformation (three, 3);
    processor.setStateInformation (nullptr, 100);
    setState (processor, bytesOf (juce::ValueTree ("Other")));

    juce::MemoryBlock junk (4096);
    juce::Random (7).fillBitsRandomly (junk.getData(), junk.getSize());
    setState (processor, junk);

    EXPECT_EQ (stateOf (processor), before);
    EXPECT_EQ (processor.getNumBlocks(), 1);
}

TEST (ProcessorState, AHostStateOfOnePatternLoadsIntoTheFirstBlock)
{
    VeltoAudioProcessor processor;
    processor.addBlock (40, 60);

    auto pattern = StateTestData::makeBlock (0, 0);
    pattern.stepFx.cueBank = 2;
    pattern.sequenceLayers[2].fundamentalPC = 9;
    setState (processor, bytesOf (writePatchTree ("Bassline", "u-1", pattern.intervalInput, pattern.stepFx, pattern.seqSettings, "comment", pattern.sequenceLayers.data(), true)));

    ASSERT_EQ (processor.getNumBlocks(), 2);
    const auto& first = *processor.getBlock (0);
    EXPECT_EQ (processor.getPresetName(), "Bassline");
    EXPECT_EQ (processor.getPatternName(), "Bassline");
    EXPECT_EQ (processor.getPatternUuid(), "u-1");
    EXPECT_EQ (first.blockName, "Bassline");
    EXPECT_EQ (first.intervalInput.rows.size(), pattern.intervalInput.rows.size());
    EXPECT_EQ (first.seqSettings.fundamentalPC, 9);   // the cued bank's layer is shown
    EXPECT_EQ (first.seqSettings.clockSyncMode, 2);   // permanent fields stay the pattern's
    EXPECT_TRUE (first.userComment.isEmpty());        // the host state's pattern brings no comment
    EXPECT_EQ (processor.getFocusedBlock(), 0);
}

TEST (ProcessorState, ApplyRules)
{
    VeltoAudioProcessor processor;

    struct Tempo
    {
        double stored;
        double expected;
    };

    for (const auto& t : { Tempo { 140.7, 140.0 }, Tempo { 0.5, 1.0 }, Tempo { 2000.0, 999.0 } })
    {
        auto snapshot = makePresetSnapshot();
        snapshot->blocks.resize (1);
        snapshot->tempo = t.stored;
        processor.applyPresetSnapshot (*snapshot);
        EXPECT_DOUBLE_EQ (processor.getTempo(), t.expected) << t.stored;
    }

    auto snapshot = StateTestData::makeSnapshot (3, 0);
    snapshot->focusedBlock = 9;
    snapshot->blocks[0].blockId = 0;
    snapshot->blocks[1].blockId = 5;
    snapshot->blocks[2].blockId = 5;   // taken already: renumbered
    snapshot->blocks[2].internalMidiSourceBlock = 2;
    snapshot->blocks[2].internalMidiClockMultiplier = 3;
    processor.applyPresetSnapshot (*snapshot);

    EXPECT_EQ (processor.getFocusedBlock(), 2);
    EXPECT_EQ (processor.getPatternName(), snapshot->blocks[2].patchName);
    EXPECT_NE (processor.getBlock (0)->blockId, 0);
    EXPECT_EQ (processor.getBlock (1)->blockId, 5);
    EXPECT_NE (processor.getBlock (2)->blockId, 5);
    EXPECT_NE (processor.getBlock (0)->blockId, processor.getBlock (2)->blockId);

    const auto& fed = *processor.getBlock (2);
    EXPECT_EQ (fed.stepFx.midiInChannel, 1000);
    EXPECT_EQ (fed.stepFx.internalMidiSourceBlock, 2);
    EXPECT_EQ (fed.stepFx.internalMidiClockMultiplier, 2);

    auto captured = makePresetSnapshot();
    processor.capturePresetSnapshot (*captured);
    EXPECT_EQ (captured->blocks[2].internalMidiSourceBlock, 2);
    EXPECT_EQ (captured->blocks[2].internalMidiClockMultiplier, 2);
    EXPECT_GT (processor.addBlock (21, 108), 2);
    EXPECT_GT (processor.getBlock (3)->blockId, 5);
}

TEST (ProcessorState, ApplyReleasesEveryNoteAndNewBlocksPlayAtOnce)
{
    PlayingProcessor session;
    auto& processor = session.processor;

    juce::MidiBuffer on;
    on.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    session.run (on);
    session.run();
    ASSERT_TRUE (processor.getBlock (0)->primaryEngine->isPlaying());

    auto snapshot = makePresetSnapshot();
    snapshot->blocks.resize (2);

    for (auto& block : snapshot->blocks)
    {
        IntervalInputRow row;
        row.semitones = 4;
        block.intervalInput.rows = { row };
    }

    setState (processor, bytesOf (writePresetTree (*snapshot)));

    ASSERT_EQ (processor.getNumBlocks(), 2);
    EXPECT_FALSE (processor.getBlock (0)->primaryEngine->isPlaying());

    // The note-off owed to the host for the note that was sounding goes out next.
    const auto afterApply = session.run();
    bool noteOffSent = false;

    for (const auto m : afterApply)
        noteOffSent = noteOffSent || (m.getMessage().isNoteOff() && m.getMessage().getNoteNumber() >= 0);

    EXPECT_TRUE (noteOffSent);

    // The block that the state added plays without another prepareToPlay.
    const auto& added = *processor.getBlock (1);
    EXPECT_DOUBLE_EQ (added.primaryEngine->getSampleRate(), 48000.0);
    EXPECT_TRUE (added.primaryEngine->isHostDriven());

    session.run (on);
    session.run();
    EXPECT_TRUE (processor.getBlock (1)->primaryEngine->isPlaying());
}

TEST (ProcessorState, SavedStateCarriesANewUuidWhenThePresetHasNone)
{
    VeltoAudioProcessor processor;
    processor.setPresetUuid ({});
    const auto bytes = stateOf (processor);

    EXPECT_TRUE (processor.getPresetUuid().isNotEmpty());
    const auto tree = valueTreeFromBinary (bytes.getData(), (int) bytes.getSize());
    EXPECT_EQ (tree.getProperty ("uuid").toString(), processor.getPresetUuid());
}

TEST (ProcessorState, BlocksThatStayKeepTheirEnginesAndComeBackWired)
{
    // An apply works on the blocks out of the audio thread's reach and lists them again: the
    // engines of the blocks that stay are the same, with the running state they had (a chance
    // roll continues where it was), and they reach the processor again.
    VeltoAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    processor.addBlock (21, 108);
    processor.addBlock (21, 108);

    auto snapshot = makePresetSnapshot();
    processor.capturePresetSnapshot (*snapshot);
    snapshot->blocks.resize (2);

    auto* engine = processor.getBlock (1)->primaryEngine.get();
    PlaybackEngineProbe::player (*engine).chanceRandom = 12345u;

    int compiled = 0;
    processor.onPatternCompiled = [&] (int, const CompiledPattern&) { ++compiled; };
    processor.applyPresetSnapshot (*snapshot);

    ASSERT_EQ (processor.getNumBlocks(), 2);
    EXPECT_EQ (processor.getBlock (1)->primaryEngine.get(), engine);
    EXPECT_EQ (PlaybackEngineProbe::player (*engine).chanceRandom, 12345u);
    EXPECT_EQ (compiled, 2);

    // A trigger note rebuilds each block's pattern through the callbacks the apply put back;
    // the window hears of each block's build once.
    compiled = 0;
    processor.receiveNoteOn (60, 100, 0);
    EXPECT_EQ (compiled, 2);
    EXPECT_TRUE (engine->isPlaying());
}
