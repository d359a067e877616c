/*
 * Turns a pattern block into a compiled pattern, ready with step lengths, swing and output
 * channels. The build picks a lane, copies that bank's step lists and the block's settings and
 * runtime state into the output, and passes these copies through the optional matrix callbacks
 * before compiling them. Clock defaults and the output channel are filled in last, because they
 * work on the compiled steps. The block itself is written here only to fill a bank or the sequence
 * layers on first use, and those writes go through the caller's hook when there is one.
 */
#include "Engine/PatternBuild.h"

#include "Engine/IntervalSequence.h"
#include "Engine/MatrixTargets.h"
#include "Engine/PatternCompiler.h"

namespace
{
    int clampBank (int bank) noexcept { return juce::jlimit (0, 3, bank); }

    constexpr int patternBankDestination = 3;

    /** The direction bank 0..3 that takes a note under the given settings. */
    int directionBankForNote (const SequenceSettings& settings, const PatternRuntimeState& runtime, int note)
    {
        return juce::jlimit (0, 3, laneForPitchClass (settings, runtime, note));
    }
}

// Codes 1 to 10 index the table from its first entry, so code 5 reads beats[4] and gives 0.25. The
// table isn't monotonic: code 7 is the shortest at 0.0625 and codes 8 to 10 go up from 8.0. Codes
// below 1 give 4.0, those above 10 give 16.0.
double clockResolutionBeats (int resolutionCode) noexcept
{
    static constexpr double beats[] = { 4.0, 2.0, 1.0, 0.5, 0.25, 0.125, 0.0625, 8.0, 12.0, 16.0 };

    if (resolutionCode < 1)
        return 4.0;

    return beats[juce::jmin (resolutionCode, 10) - 1];
}

// Fills a lane's bank from bank 0 the first time it is needed, and returns true only when it
// copied. Lane 0 is the source and is refused; lanes above 3 count as 3.
bool copyLaneDefaults (PatternBlockState& block, int lane)
{
    if (lane <= 0)
        return false;

    lane = juce::jmin (lane, 3);
    auto& bank = block.stepFx.banks[(size_t) lane];

    if (bank.patternBankInitialised)
        return false;

    // A bank that was already edited keeps its content. It is only marked, so that later calls
    // stop at the flag.
    if (! bank.isUntouched())
    {
        bank.patternBankInitialised = true;
        return false;
    }

    // The whole-bank assignment below overwrites every field, so the lane's own activity and MIDI
    // routing are set aside here and put back afterwards.
    const auto active = bank.patternBankActive;
    const auto separateInput = bank.separateMidiInput;
    const auto inOverride = bank.midiInOverrideChannel;
    const auto sourceBlock = bank.internalMidiSourceBlock;
    const auto clockMultiplier = bank.internalMidiClockMultiplier;
    const auto separateOutput = bank.separateMidiOutput;
    const auto outChannel = bank.midiOutChannel;

    bank = block.stepFx.banks[0];

    bank.patternBankActive = active;
    bank.separateMidiInput = separateInput;
    bank.midiInOverrideChannel = inOverride;
    bank.internalMidiSourceBlock = sourceBlock;
    bank.internalMidiClockMultiplier = clockMultiplier;
    bank.separateMidiOutput = separateOutput;
    bank.midiOutChannel = outChannel;
    bank.mode = 1;
    // Set after the assignment, which has just replaced this flag with bank 0's.
    bank.patternBankInitialised = true;

    // Before the layers are initialised there is nothing to copy; buildPattern initialises them
    // when a request uses them.
    if (block.stepFxBankSequenceLayersInitialised)
        block.sequenceLayers[(size_t) lane] = block.sequenceLayers[0];

    return true;
}

namespace
{
    /** The lane a build plays: the requested one (or the live bank), then the
        bank the matrix chooses. Marks the build when a matrix row chose it. */
    int chooseBuildLane (CompiledPattern& out, const StepFxPattern& stepFx, int requestedLane, int blockIndex,
                         const PatternBuildCallbacks& callbacks)
    {
        int lane = requestedLane >= 0 ? requestedLane : clampBank (stepFx.liveBank);

        if (! callbacks.choosePatternBank)
            return lane;

        lane = clampBank (callbacks.choosePatternBank (lane, blockIndex));

        if (stepFx.midiInputHandling != MidiInputHandling::bankMode)
        {
            // One effective row is enough to mark the build, even if the bank it leads to is the
            // one that would have played anyway.
            for (const auto& row : stepFx.patternMatrix)
            {
                if (row.isEffective() && row.destinationId == patternBankDestination)
                {
                    out.matrixBankIndex = lane;
                    break;
                }
            }
        }

        return lane;
    }

    /** Writes the block's records through the caller's hook (which takes
        their lock), or at once when there is none. */
    void writeBlockRecords (const PatternBuildCallbacks& callbacks, const std::function<void()>& write)
    {
        // The function passed in refers to the build's locals, and the build reads the written
        // records straight afterwards, so the hook has to run it before returning.
        if (callbacks.writeBlockRecords)
            callbacks.writeBlockRecords (write);
        else
            write();
    }

    /** The bank's three alternative step lists, copied so that the matrix can modulate them. */
    struct AlternativeEntries
    {
        std::vector<IntervalEntry> alt2, alt3, alt4;
    };

    /** Where a build stands, as the modulation hooks are told it. */
    struct BuildPlace
    {
        int blockIndex;
        int note;
        // Stays negative when the caller asked for no particular lane, whereas `lane` is the one
        // chosen after the matrix had its say.
        int requestedLane;
        int lane;
    };

    /** Lets the matrix modulate the bank's step list and its alternatives. */
    void modulateStepLists (CompiledPattern& out, AlternativeEntries& alternatives, const BuildPlace& place,
                            const PatternBuildCallbacks& callbacks)
    {
        if (callbacks.modulateIntervalEntries)
            for (auto* entries : { &out.patternEntries, &alternatives.alt2, &alternatives.alt3, &alternatives.alt4 })
                callbacks.modulateIntervalEntries (*entries, place.blockIndex, place.note, place.requestedLane, place.lane);
    }

    /** Lets the matrix modulate the sequence settings and the step lists' keys,
        and takes the snapshots of the values the build read. */
    void modulateSettings (CompiledPattern& out, AlternativeEntries& alternatives, const BuildPlace& place,
                           int cycleLength, const PatternBuildCallbacks& callbacks)
    {
        if (callbacks.modulateSequenceSettings)
            callbacks.modulateSequenceSettings (out.settings, out.runtimeState, place.blockIndex, cycleLength, place.note, place.requestedLane, place.lane);

        // Runs after the settings hook, so the keys are measured against settings that are already
        // modulated.
        if (callbacks.modulateIntervalKeys)
            for (auto* entries : { &out.patternEntries, &alternatives.alt2, &alternatives.alt3, &alternatives.alt4 })
                callbacks.modulateIntervalKeys (*entries, out.settings, place.blockIndex, place.note, place.requestedLane, place.lane);

        if (callbacks.getPatternScalarSnapshot)
            out.scalarSnapshot = callbacks.getPatternScalarSnapshot (place.blockIndex, place.requestedLane, place.lane);

        if (callbacks.getPatternEventCadenceSnapshot)
            out.cadenceSnapshot = callbacks.getPatternEventCadenceSnapshot (place.blockIndex, place.requestedLane, place.lane);
    }

    /** Compiles the build's steps from what it gathered. */
    void compileBuildSteps (CompiledPattern& out, const std::vector<int32_t>& intervals, const AlternativeEntries& alternatives)
    {
        // Read from the build's copy after modulation, since the settings hook can change the
        // runtime state. A negative note means none, and the global direction bank is used.
        const int currentNote = out.runtimeState.currentNote;
        const int dirBank = currentNote >= 0 ? directionBankForNote (out.settings, out.runtimeState, currentNote)
                                             : clampBank (out.settings.globalDirBankIdx);
        out.perStepDirection = out.settings.dirBanks[(size_t) dirBank].stepKnobCount == 0;

        // The double modulo keeps a negative reference note within 0..11: -1 gives 11, and 61
        // gives 1.
        out.fundamentalPC = out.settings.midiTransposeActive ? (((out.runtimeState.referenceNote % 12) + 12) % 12)
                                                             : juce::jlimit (0, 11, out.settings.fundamentalPC);

        out.steps = compilePattern (PatternCompileArguments { intervals, out.intervalEntries, out.fundamentalPC, out.settings, out.runtimeState, out.bankMode, &out.patternEntries, out.stepCount, out.userDefinedUsesDirection, out.patternFoldStepCount, out.patternCutStepCount, out.perStepDirection, out.settings.midiVelocityEnabled, { &alternatives.alt2, &alternatives.alt3, &alternatives.alt4 } });
    }

    /** In Step mode, the steps without a length of their own take the note's clock bank's. */
    void applyClockDefaults (CompiledPattern& out)
    {
        const int currentNote = out.runtimeState.currentNote;
        const int clockBank = clampBank (currentNote >= 0 ? out.settings.laneForNote (currentNote)
                                                          : out.settings.globalClkBankIdx);
        const auto& clock = out.settings.clkBanks[(size_t) clockBank];

        if (clock.clockModeState != ClockMode::noteValue)
            return;

        const auto beats = clockResolutionBeats (clock.clockResolutionValue);
        const auto swingType = juce::jlimit (0, 2, clock.clockRhythmMode);
        const auto swingAmount = juce::jlimit (10, 90, clock.clockSwingPercent);

        for (auto& step : out.steps.compiledSteps)
        {
            // A step with a length of its own keeps its swing too; only steps at zero or below
            // take all three values.
            if (step.stepBeats <= 0.0)
            {
                step.stepBeats = beats;
                step.swingType = swingType;
                step.swingAmount = swingAmount;
            }
        }
    }

    /** Every step goes to the output of the lane the build was asked for. */
    void applyOutputChannel (CompiledPattern& out, const StepFxPattern& stepFx, int firstLane)
    {
        // The output follows the lane before the matrix choice: if lane 1 is requested and the
        // matrix picks 2, the steps come from bank 2 but go to bank 1's output.
        const auto& outputBank = stepFx.banks[(size_t) clampBank (firstLane)];
        const int channel = outputBank.separateMidiOutput ? outputBank.midiOutChannel : stepFx.midiOutChannel;
        // Codes that produce no MIDI pass through unchanged, because the clamp could turn them
        // into a real channel.
        const int stepChannel = MidiChannelCode::producesNoMidi (channel) ? channel : juce::jlimit (1, 16, channel);

        for (auto& step : out.steps.compiledSteps)
            step.outputChannel = stepChannel;
    }
}

CompiledPattern& buildPattern (CompiledPattern& out, PatternBlockState& block, int blockIndex,
                               const PatternBuildRequest& request, const PatternBuildCallbacks& callbacks)
{
    // Clears whatever an earlier build left in a reused object. A block of pattern type 1 returns
    // in this empty state.
    out = CompiledPattern();

    if (block.patternType == 1)
        return out;

    auto& stepFx = block.stepFx;

    // Only the upper end is limited. A negative lane has to stay negative, as it selects the live
    // bank and is passed on to the hooks.
    const int requestedLane = request.lane < 0 ? request.lane : juce::jmin (request.lane, 3);
    const int firstLane = requestedLane >= 0 ? requestedLane : clampBank (stepFx.liveBank);
    const int lane = chooseBuildLane (out, stepFx, requestedLane, blockIndex, callbacks);

    // A requested lane is at most 3 and the others are clamped: the clamps of the bank index
    // and of the output lane below only guard the arrays.
    jassert (lane >= 0 && lane <= 3);

    // Has to happen before the bank is read below. copyLaneDefaults tests the flag again inside
    // the hook, so a bank filled in the meantime is not overwritten.
    if (lane > 0 && ! stepFx.banks[(size_t) lane].patternBankInitialised)
        writeBlockRecords (callbacks, [&] { copyLaneDefaults (block, lane); });

    // A prime bank within 0..3 takes precedence over the chosen lane for the step lists and
    // layers; the hooks are still told the lane.
    const int bankIndex = (stepFx.primeBank >= 0 && stepFx.primeBank <= 3) ? stepFx.primeBank : clampBank (lane);
    out.bankIndex = bankIndex;
    const auto& bank = stepFx.banks[(size_t) bankIndex];

    // Copies, so that modulation changes this build and not the block.
    out.settings = block.seqSettings;
    out.runtimeState = block.runtimeState;

    if (request.useSequenceLayers)
    {
        if (! block.stepFxBankSequenceLayersInitialised)
            writeBlockRecords (callbacks, [&] { block.initialiseSequenceLayers(); });

        out.settings.assignKeepingPermanentFields (block.sequenceLayers[(size_t) bankIndex]);
    }

    if (request.note >= 0)
    {
        out.runtimeState.referenceNote = juce::jmin (request.note, 127);
        out.runtimeState.currentNote = juce::jlimit (0, 127, request.note);
    }

    // Can still be negative, when neither the request nor the runtime state holds a note.
    const int note = request.note >= 0 ? juce::jmin (request.note, 127) : out.runtimeState.currentNote;

    out.intervalEntries = intervalEntriesFromInput (block.intervalInput);
    out.patternEntries = bank.PatternEntries;
    AlternativeEntries alternatives { bank.PatternAlt2Entries, bank.PatternAlt3Entries, bank.PatternAlt4Entries };
    const BuildPlace place { blockIndex, note, requestedLane, lane };
    modulateStepLists (out, alternatives, place, callbacks);

    out.bankMode = request.forceBankMode || bank.mode == 0 ? BankStepMode::rowPerStep : bank.mode;
    // Counted after the step lists were modulated; an empty list still gives one step.
    out.stepCount = request.stepCount >= 1 ? request.stepCount : juce::jmax (1, (int) out.patternEntries.size());
    out.userDefinedUsesDirection = bank.userDefinedUsesDirection;
    out.patternFoldStepCount = bank.patternFoldStepCount;
    out.patternCutStepCount = bank.patternCutStepCount;

    const auto intervals = collectEntryIntervals (out.intervalEntries);
    const int cycleLength = request.cycleLength >= 1 ? request.cycleLength
                                                     : juce::jmax (1, intervalCycleLength (intervals));

    modulateSettings (out, alternatives, place, cycleLength, callbacks);
    compileBuildSteps (out, intervals, alternatives);
    applyClockDefaults (out);
    applyOutputChannel (out, stepFx, firstLane);
    return out;
}
