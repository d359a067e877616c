#include "Editor/VeltoAudioProcessorEditor.h"

#include "Editor/EditorPanels.h"
#include "Processor/VeltoAudioProcessor.h"
#include "Model/CompiledPattern.h"

/*  The playback poll. The engines publish what they play in a snapshot that the
    timer reads without locks; a tick on which no snapshot moved reads one counter
    per engine and touches nothing else. */

namespace
{
    /** The seven values of an engine's playback snapshot, by name. */
    struct PolledStep
    {
        explicit PolledStep (const int (&v)[7]) noexcept
            : kind (v[0]), note (v[1]), stepIndex (v[2]), sourceEntry (v[3]), stepColumn (v[4]), alternate (v[5]), clockRead (v[6]) {}

        int kind, note, stepIndex, sourceEntry, stepColumn, alternate, clockRead;

        bool played() const noexcept { return kind == PlaybackSnapshot::stepPlayed; }
        bool stopped() const noexcept { return kind == PlaybackSnapshot::stopped; }
        bool clockOnly() const noexcept { return kind == PlaybackSnapshot::silentTick; }
    };

    void keepPlayed (const PolledStep& s, int& note, int& sourceEntry, int& clockRead) noexcept
    {
        note = s.stopped() ? -1 : s.note;
        sourceEntry = s.stopped() ? -1 : s.sourceEntry;
        clockRead = s.stopped() ? -1 : s.clockRead;
    }
}

void VeltoAudioProcessorEditor::growPollMembers (int numBlocks)
{
    if ((int) pollCounters.size() >= numBlocks)
        return;

    const auto n = (size_t) numBlocks;
    const std::array<int, 4> zeros { { 0, 0, 0, 0 } }, none { { -1, -1, -1, -1 } };
    pollCounters.resize (n, 0);
    playingNotes.resize (n, -1);
    playingSourceEntries.resize (n, -1);
    playingClockReads.resize (n, -1);
    bankPollCounters.resize (n, zeros);
    bankPlayingNotes.resize (n, none);
    bankPlayingSourceEntries.resize (n, none);
    bankPlayingClockReads.resize (n, none);
}

void VeltoAudioProcessorEditor::pollPlayback()
{
    const auto numBlocks = processor.getNumBlocks();
    growPollMembers (numBlocks);

    const auto focused = processor.getFocusedBlock();
    PollTick tick;

    for (int j = 0; j < numBlocks; ++j)
    {
        if (auto* block = processor.getBlock (j); block != nullptr)
        {
            pollPrimaryEngine (*block, j, j == focused, tick);
            pollBankEngines (*block, j, j == focused, tick);
        }
    }

    // The rows of other patterns compile those patterns: only when one changed what it
    // plays, or when the focused pattern stepped while it feeds others.
    // While others play, their rows take what they compiled within the last frame.
    if (tick.otherChanged || (tick.focusedStepped && patternHasFollowers (focused)))
    {
        const juce::ScopedValueSetter<bool> reuse (reuseRecentRowBuilds, true);
        rebuildPianoRows();
    }

    countQuietTick (tick.anythingMoved);
}

void VeltoAudioProcessorEditor::pollPrimaryEngine (PatternBlock& block, int j, bool isFocused, PollTick& tick)
{
    const auto index = (size_t) j;
    int values[7] = {};
    auto* engine = block.primaryEngine.get();

    if (engine == nullptr || ! engine->pollSnapshot (pollCounters[index], values))
        return;

    tick.anythingMoved = true;
    const PolledStep s (values);
    keepPlayed (s, playingNotes[index], playingSourceEntries[index], playingClockReads[index]);

    if (! isFocused)
    {
        tick.otherChanged = tick.otherChanged || ! s.clockOnly();
        return;
    }

    if (s.played())
    {
        notePatternRestart (j);
        tick.focusedStepped = true;
    }

    if (s.stopped() && stepEffects->playingBank != -1)
    {
        stepEffects->playingBank = -1;
        stepEffects->getBankStrip().refreshBankButtons();
    }

    if (! s.clockOnly())
        pianoDisplay->playbackStepChanged (s.note, s.stepIndex);

    if (! block.isInBankMode())
    {
        if (s.played())
            stepEffects->showStepAlternate (s.stepColumn, s.alternate);

        refreshPlayingStepDisplay (-1);
    }
}

void VeltoAudioProcessorEditor::pollBankEngines (PatternBlock& block, int j, bool isFocused, PollTick& tick)
{
    const auto index = (size_t) j;
    int values[7] = {};

    for (int k = 0; k < 4; ++k)
    {
        auto* engine = block.bankEngines[(size_t) k].get();
        const auto bank = (size_t) k;

        if (engine == nullptr || ! engine->pollSnapshot (bankPollCounters[index][bank], values))
            continue;

        tick.anythingMoved = true;
        const PolledStep s (values);
        keepPlayed (s, bankPlayingNotes[index][bank], bankPlayingSourceEntries[index][bank], bankPlayingClockReads[index][bank]);

        if (! isFocused)
        {
            tick.otherChanged = tick.otherChanged || ! s.clockOnly();
            continue;
        }

        if (s.played())
        {
            notePatternRestart (j);
            tick.focusedStepped = true;
        }

        if (! s.clockOnly())
            pianoDisplay->setPlayingStep (k, s.note, s.stepIndex);

        if (block.isInBankMode() && k == juce::jlimit (0, 3, block.stepFx.cueBank))
        {
            if (s.played())
                stepEffects->showStepAlternate (s.stepColumn, s.alternate);

            refreshPlayingStepDisplay (k);
        }
    }
}

void VeltoAudioProcessorEditor::countQuietTick (bool anythingMoved)
{
    quietPollTicks = anythingMoved ? 0 : juce::jmin (quietPollTicks + 1, quietTicksBeforeSlowing);

    // Whether an engine still plays is asked only once the poll has been quiet: a pattern
    // whose steps come slowly keeps it awake between them.
    enginesAtRest = quietPollTicks >= quietTicksBeforeSlowing && ! anyEnginePlays();
}

bool VeltoAudioProcessorEditor::anyEnginePlays() const
{
    for (int j = 0, n = processor.getNumBlocks(); j < n; ++j)
    {
        if (auto* block = processor.getBlock (j); block != nullptr && block->anyEnginePlays())
            return true;
    }

    return false;
}

void VeltoAudioProcessorEditor::pacePoll()
{
    // Waking every millisecond costs the message thread even when nothing plays. After a
    // quarter of a second without a move the poll wakes once a frame while an engine still
    // plays or the hover help waits to show (the next step shows at most that much later),
    // and rests once none of that is left. Keys held on the computer keyboard keep it fast,
    // so that their releases are served on time. At rest the window is woken by what can
    // start playback or hover help: the processor's hooks (a note in, a block triggered, a
    // pattern built, a state restored), the keys and the pointer (wakePoll).
    const auto keysDown = ! heldKeyboardNotes.empty() || ! keysLetGo.empty();
    auto interval = 0;

    if (quietPollTicks < quietTicksBeforeSlowing || keysDown)
        interval = fastPollMs;
    else if (! enginesAtRest || hoverHelp.waitsToShow (manualOn))
        interval = slowPollMs;

    if (interval == 0)
        stopTimer();
    else if (getTimerInterval() != interval)
        startTimer (interval);
}

void VeltoAudioProcessorEditor::wakePoll()
{
    quietPollTicks = 0;
    enginesAtRest = false;

    if (getTimerInterval() != fastPollMs)
        startTimer (fastPollMs);
}

void VeltoAudioProcessorEditor::wakePollForPointer()
{
    if (! isTimerRunning())
        startTimer (slowPollMs);
}

void VeltoAudioProcessorEditor::refreshPlayingStepDisplay (int bank)
{
    auto* block = getFocusedBlock();
    const auto j = (size_t) juce::jmax (0, processor.getFocusedBlock());
    int sourceEntry = -1, clockRead = -1;

    if (block != nullptr)
    {
        if (block->isInBankMode())
        {
            const auto b = (size_t) juce::jlimit (0, 3, bank >= 0 ? bank : juce::jmax (0, block->stepFx.cueBank));

            if (j < bankPlayingSourceEntries.size())
            {
                sourceEntry = bankPlayingSourceEntries[j][b];
                clockRead = bankPlayingClockReads[j][b];
            }
        }
        else if (j < playingSourceEntries.size())
        {
            sourceEntry = playingSourceEntries[j];
            clockRead = playingClockReads[j];
        }
    }

    stepEffects->setPlayingStep (sourceEntry);
    sequenceControls->setPlayingClockRead (clockRead);
}

void VeltoAudioProcessorEditor::showCompiledPattern (int index, const CompiledPattern& compiled)
{
    auto* block = getFocusedBlock();

    if (focusedPattern->isLoading() || block == nullptr || index != processor.getFocusedBlock() || block->isVoidPattern())
        return;

    compiledViewSteps = compiled.patternEntries;
    compiledViewSettings = compiled.settings;
    compiledViewRuntimeState = compiled.runtimeState;

    if (block->runtimeState.referenceNote >= 0)
        sequenceControls->setReferenceNote (block->runtimeState.referenceNote);

    sequenceControls->setLiveNote (block->runtimeState.currentNote, false);

    // The piano shows the pattern as the processor built it, through the copies above.
    const juce::ScopedValueSetter<bool> compiledView (compiledViewActive, true);
    const auto& bank = block->stepFx.banks[(size_t) juce::jlimit (0, 3, compiled.bankIndex)];
    pianoDisplay->setPatternData (compiled.bankMode, compiledViewSteps, compiled.stepCount,
                                  compiled.userDefinedUsesDirection, compiled.patternFoldStepCount,
                                  compiled.perStepDirection, compiled.patternCutStepCount,
                                  &bank.PatternEntries, &bank.PatternAlt2Entries, &bank.PatternAlt3Entries);
    pianoDisplay->setCompiledPatterns (compiled.intervalEntries, compiled.fundamentalPC);
    refreshPianoDisplay();
    refreshNoteDisplays();
    rebuildPianoRows();
    pianoDisplay->repaint();
}
