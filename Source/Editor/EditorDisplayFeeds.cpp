/*
 * Gathers the notes of the focused pattern and of the patterns related to it, and hands them to
 * the piano, the note displays and the pattern rows. Events enter through the handle methods,
 * which update the stored note state and then redraw, mostly through rebuildPianoRows. That method
 * refreshes the piano first, then sorts the other patterns into those sharing held input, those
 * feeding the focused pattern and those fed by it. The step counters and the current and past
 * follower notes persist between rebuilds, so a restart has to be noted before the rows are
 * rebuilt. Notes kept in the processor's blocks are copied under its lock and used after the lock
 * is released.
 */
#include "Editor/VeltoAudioProcessorEditor.h"

#include "Editor/EditorPanels.h"
#include "Editor/PatternRelations.h"
#include "Engine/IntervalSequence.h"
#include "Engine/PatternBuild.h"
#include "Processor/VeltoAudioProcessor.h"

#include <algorithm>

/*  The display feeds: what the piano, the note displays and the rows of related
    patterns show of the focused pattern and the patterns around it. */

namespace
{
    /** The processor's blocks with the XY loader's marks of which of them play. */
    struct EditorBlockList final : BlockListView
    {
        // Keeps references only, so the processor and the loader must outlive the view. The
        // callers here build it as a temporary for a single query.
        EditorBlockList (const VeltoAudioProcessor& p, const XYLoader& loader) noexcept : processor (p), loaderBlocks (loader.getBlocks()) {}

        int size() const override { return processor.getNumBlocks(); }
        const PatternBlockState* records (int index) const override { return processor.getBlock (index); }

        bool isActive (int index) const override
        {
            // The loader's list and the processor's can differ in length; a block the loader has
            // no entry for counts as inactive instead of being read out of bounds.
            return juce::isPositiveAndBelow (index, (int) loaderBlocks.size()) && loaderBlocks[(size_t) index].active;
        }

        const VeltoAudioProcessor& processor;
        const std::vector<XYLoaderBlock>& loaderBlocks;
    };

    bool listHas (const std::vector<int>& list, int value)
    {
        return std::find (list.begin(), list.end(), value) != list.end();
    }

    void appendOnce (std::vector<int>& list, int value)
    {
        if (! listHas (list, value))
            list.push_back (value);
    }

    bool isMidiNote (int note) noexcept { return note >= 0 && note <= 127; }

    /** The note each bank engine of a polyphonic block was started with, -1 none. The note
        routing keeps them, in an offline render on the audio thread, under the processor's lock. */
    std::array<int, 4> bankTriggerNotes (const PatternBlock& block, juce::CriticalSection& lock)
    {
        std::array<int, 4> notes { { -1, -1, -1, -1 } };
        const AudioLockHold sl (lock);

        for (size_t k = 0; k < 4; ++k)
        {
            // The chained note counts only while the bank's own note is negative: -1 and 60 give
            // 60. The range check comes after the choice, so an own note of 130 gives -1 and does
            // not fall back to the chained one.
            const auto note = block.bankSlotNote[k] >= 0 ? block.bankSlotNote[k] : block.chainedSlotNote[k];
            notes[k] = isMidiNote (note) ? note : -1;
        }

        return notes;
    }

    /** The notes a void pattern's block has queued, in queue order; `distinctOnly`: each MIDI note
        once. The note routing changes the queues (in an offline render on the audio thread) under
        the processor's lock: the room is made before the lock, which copies only what fits and is
        taken again should the queues have grown meanwhile. */
    std::vector<int> voidQueueNotes (const PatternBlock& block, juce::CriticalSection& lock, bool distinctOnly)
    {
        std::vector<int> notes;
        // Distinct notes are limited to 0 to 127, so 128 places hold any result and the loop below
        // ends on its first pass. The full list has no such limit and is counted first.
        size_t room = distinctOnly ? 128 : 0;

        if (! distinctOnly)
        {
            const AudioLockHold sl (lock);

            for (const auto& queue : block.voidNoteQueues)
                room += queue.size();
        }

        for (;;)
        {
            notes.clear();
            // Reserving here, outside the lock, means that push_back under the lock never
            // allocates: at most `room` notes are added.
            notes.reserve (room);
            size_t needed = 0;

            {
                const AudioLockHold sl (lock);

                for (const auto& queue : block.voidNoteQueues)
                {
                    for (const auto& played : queue)
                    {
                        const auto note = played.note;

                        if (distinctOnly && (! isMidiNote (note) || listHas (notes, note)))
                            continue;

                        // Counts each accepted note, also those that no longer fit. If 5 notes
                        // were counted and the queues then grew to 7, this pass copies 5, ends
                        // with `needed` at 7, and the next pass starts over with room for 7.
                        if (++needed <= room)
                            notes.push_back (note);
                    }
                }
            }

            if (needed <= room)
                return notes;

            room = needed;
        }
    }

    /** The valid trigger notes, each once, in bank order. */
    std::vector<int> distinctTriggerNotes (const PatternBlock& block, juce::CriticalSection& lock)
    {
        std::vector<int> notes;

        // Banks started with 60, -1, 60 and 64 give the list 60, 64.
        for (auto note : bankTriggerNotes (block, lock))
            if (note >= 0)
                appendOnce (notes, note);

        return notes;
    }
}

//==============================================================================
bool VeltoAudioProcessorEditor::patternFollows (int index, int source) const
{
    // The order of the arguments matters: the question is whether `index` follows `source`, and
    // callers swap the two to ask about the other direction.
    return PatternRelations::follows (EditorBlockList (processor, *xyLoader), index, source);
}

bool VeltoAudioProcessorEditor::patternHasFollowers (int source) const
{
    return PatternRelations::hasFollowers (EditorBlockList (processor, *xyLoader), source);
}

bool VeltoAudioProcessorEditor::patternReceivesChannel (int index, int bank, int channel) const
{
    auto* block = processor.getBlock (index);
    // An index without a block receives nothing, so callers need no check of their own.
    return block != nullptr && PatternRelations::receivesChannel (*block, bank, channel);
}

bool VeltoAudioProcessorEditor::isPatternOutputOff (int index) const
{
    auto* block = processor.getBlock (index);
    return block != nullptr && PatternRelations::isOutputOff (*block);
}

//==============================================================================
void VeltoAudioProcessorEditor::notePatternRestart (int index)
{
    if (index != processor.getFocusedBlock() || ! processor.isValidBlockIndex (index))
        return;

    // Counted even when nothing follows the pattern. The stored follower count then lags behind,
    // which makes addFedRow begin a new step if a follower turns up later.
    ++focusedStepCount;

    if (! patternHasFollowers (index))
        return;

    // A fed pattern shows nothing until it plays again in answer to this step.
    followerStepPattern = index;
    // With pattern and count both matching, the next addFedRow continues this step from the
    // emptied sets instead of starting another.
    followerStepCount = focusedStepCount;
    pastFollowerNotes.clear();
    currentFollowerNotes.clear();

    for (int i = 0; i < (int) playingNotes.size(); ++i)
    {
        if (patternFollows (i, index))
        {
            // Clearing the stored notes keeps a note left from the previous step out of the fed
            // row. Followers that are void patterns are read from their queues instead, so this
            // does not affect them.
            playingNotes[(size_t) i] = -1;
            bankPlayingNotes[(size_t) i].fill (-1);
        }
    }
}

void VeltoAudioProcessorEditor::recordVoidPatternNote (int note)
{
    note = juce::jlimit (0, 127, note);
    // A repeated note moves to the end, so the newest is last: 60, 64, 67 followed by another 60
    // becomes 64, 67, 60.
    polyphonicInputNotes.erase (std::remove (polyphonicInputNotes.begin(), polyphonicInputNotes.end(), note),
                                polyphonicInputNotes.end());
    polyphonicInputNotes.push_back (note);
    lastPolyphonicNote = note;
}

//==============================================================================
void VeltoAudioProcessorEditor::refreshPianoDisplay()
{
    refreshVoidPatternNotes();
    auto* block = focusedPattern->isShowingNone() ? nullptr : getFocusedBlock();

    if (block == nullptr)
    {
        // With no pattern to show, each setting is emptied explicitly, because the piano would
        // otherwise keep the notes of the pattern shown before.
        pianoDisplay->setPolyphonicMode (false);
        pianoDisplay->setPolyphonicNotes ({});
        pianoDisplay->setLaneNotes ({ { -1, -1, -1, -1 } });
        refreshNoteDisplays();
        return;
    }

    const auto polyphonic = block->isInBankMode();
    pianoDisplay->setPolyphonicMode (polyphonic);

    const auto triggers = polyphonic ? bankTriggerNotes (*block, processor.getLock()) : std::array<int, 4> { { -1, -1, -1, -1 } };
    pianoDisplay->setLaneNotes (triggers);

    // The notes received first keep their place; trigger notes that came some other way follow.
    std::vector<int> notes;

    if (polyphonic)
    {
        const auto valid = distinctTriggerNotes (*block, processor.getLock());

        // With received notes 67, 60, 50 and triggers 60, 64, 67, this loop keeps 67, 60 and drops
        // 50, which no bank holds; the next loop adds 64, giving 67, 60, 64.
        for (auto note : polyphonicInputNotes)
            if (listHas (valid, note))
                appendOnce (notes, note);

        for (auto note : valid)
            appendOnce (notes, note);
    }

    // Outside bank mode the list is still empty here, which clears the notes of an earlier
    // polyphonic pattern.
    pianoDisplay->setPolyphonicNotes (std::move (notes));
    refreshNoteDisplays();
}

void VeltoAudioProcessorEditor::refreshVoidPatternNotes()
{
    std::vector<int> notes;
    auto* block = getFocusedBlock();

    if (block != nullptr && block->isVoidPattern())
    {
        // Repeated notes are kept, so the piano receives the queues entry by entry. For a pattern
        // that is not void the empty list is passed on and clears the display.
        notes = voidQueueNotes (*block, processor.getLock(), false);
    }

    pianoDisplay->setVoidPatternNotes (notes);
}

void VeltoAudioProcessorEditor::refreshNoteDisplays()
{
    auto* block = focusedPattern->isShowingNone() ? nullptr : getFocusedBlock();

    if (block == nullptr || ! block->isInBankMode())
    {
        dynamicDisplay->clearNotes();
        textDisplayPattern->clearNotes();
        identityKeyboard->clearNotes();
        // Leaving bank mode also forgets the received notes and the root, so a later polyphonic
        // pattern does not start from an old note.
        polyphonicInputNotes.clear();
        lastPolyphonicNote = -1;
        return;
    }

    const auto triggers = distinctTriggerNotes (*block, processor.getLock());
    // Drops received notes that no bank holds any more, then appends triggers that were never
    // recorded. The surviving notes keep their order, which refreshPianoDisplay relies on for the
    // order it shows.
    polyphonicInputNotes.erase (std::remove_if (polyphonicInputNotes.begin(), polyphonicInputNotes.end(),
                                                [&] (int note) { return ! listHas (triggers, note); }),
                                polyphonicInputNotes.end());

    for (auto note : triggers)
        appendOnce (polyphonicInputNotes, note);

    // The last recorded note is preferred as root; without one, the newest entry of the list is
    // taken. The choice is stored below, so later refreshes keep the same root until another note
    // is recorded or the state is reset.
    auto root = lastPolyphonicNote;

    if (root < 0 && ! polyphonicInputNotes.empty())
        root = polyphonicInputNotes.back();

    if (root < 0 && ! triggers.empty())
        root = triggers.back();

    if (root < 0)
        return;

    lastPolyphonicNote = root;
    const auto list = buildNoteListFromRoot (root);

    if (list.empty())
        return;

    dynamicDisplay->setNotes (list);
    textDisplayPattern->setNotes (list);
    identityKeyboard->setNotes (list);
}

// Builds the notes shown above a root. The interval sequence's pitch classes win when there are
// any; otherwise the intervals of the focused block's active rows are stacked up from the root,
// and with neither the root stands alone.
std::vector<int> VeltoAudioProcessorEditor::buildNoteListFromRoot (int note) const
{
    const auto n = juce::jlimit (0, 127, note);
    const auto pitchClasses = processor.getIntervalSequence().getPitchClasses();

    if (! pitchClasses.empty())
    {
        std::vector<int> list;
        // Moves the whole set so that its first entry lands on the root. Pitch classes 2, 5, 9
        // with root 60 give a shift of 58 and the notes 60, 63, 67. Only the root is limited to 0
        // to 127, not the results.
        const auto shift = n - pitchClasses.front();

        for (auto pc : pitchClasses)
            list.push_back (pc + shift);

        return list;
    }

    auto* block = getFocusedBlock();
    const auto intervals = block != nullptr ? activeRowIntervals (block->intervalInput)
                                            : std::vector<int>();

    if (intervals.empty())
        return { n };

    const auto count = juce::jmax (intervalCycleLength (intervals), 1);
    std::vector<int> list { n };

    // The root is the first note, so note i adds interval i - 1, wrapping when the cycle is longer
    // than the list. Intervals 3, 4 with a cycle of 4 from 60 give 60, 63, 67, 70.
    for (int i = 1; i < count; ++i)
        list.push_back (list.back() + intervals[(size_t) (i - 1) % intervals.size()]);

    return list;
}

// Where the sounding notes are kept depends on the mode: the block's own queues for a void
// pattern, one stored note per bank in bank mode, a single stored note otherwise. Each note is
// returned once, and an unknown index gives an empty list.
std::vector<int> VeltoAudioProcessorEditor::soundingNotesOfPattern (int index) const
{
    std::vector<int> notes;
    auto* block = processor.getBlock (index);

    if (block == nullptr)
        return notes;

    const auto i = (size_t) index;

    if (block->isVoidPattern())
    {
        notes = voidQueueNotes (*block, processor.getLock(), true);
    }
    else if (block->isInBankMode())
    {
        if (i < bankPlayingNotes.size())
            for (auto note : bankPlayingNotes[i])
                if (isMidiNote (note))
                    appendOnce (notes, note);
    }
    else if (i < playingNotes.size() && isMidiNote (playingNotes[i]))
    {
        notes.push_back (playingNotes[i]);
    }

    return notes;
}

//==============================================================================
PianoRow VeltoAudioProcessorEditor::buildPianoRow (int index)
{
    PianoRow row;
    row.kind = PianoRow::sharing;
    auto* block = processor.getBlock (index);

    if (block == nullptr)
        return row;

    const auto now = juce::Time::getMillisecondCounterHiRes();
    const auto recent = rowBuilds.find (index);

    // Building a pattern on each redraw would be costly, so a recent result is reused. The block
    // pointer is compared as well as the index, since after a deletion another block may stand at
    // the same index. Void patterns skip both branches and show only sounding notes.
    if (! block->isVoidPattern() && reuseRecentRowBuilds && recent != rowBuilds.end()
        && recent->second.block == block && now - recent->second.builtMs < rowBuildReuseMs)
    {
        row.notes = recent->second.notes;
        row.rootNotes = recent->second.rootNotes;
    }
    else if (! block->isVoidPattern())
    {
        // Built as the processor builds it, with the matrices' changes, but nothing played or stored.
        PatternBuildCallbacks callbacks;
        callbacks.modulateIntervalEntries = [this] (std::vector<IntervalEntry>& entries, int blockIndex, int note,
                                                    int requestedLane, int lane) {
            processor.modulateIntervalEntries (entries, blockIndex, note, requestedLane, lane);
        };
        callbacks.modulateSequenceSettings = [this] (SequenceSettings& settings, PatternRuntimeState& runtime, int blockIndex,
                                                     int cycleLength, int note, int requestedLane, int lane) {
            processor.modulateSequenceSettings (settings, runtime, blockIndex, cycleLength, note, requestedLane, lane);
        };

        // A build fills a lane's first defaults and the sequence layers when they are missing:
        // such a block is built from a copy, so that a display leaves its records as they are.
        const auto lane = juce::jlimit (0, 3, block->stepFx.liveBank);
        // The first lane needs no check of its own flag. With lane 2 live, the copy is used when
        // that bank or the sequence layers are not yet initialised.
        const auto wouldWrite = ! block->stepFxBankSequenceLayersInitialised
            || (lane > 0 && ! block->stepFx.banks[(size_t) lane].patternBankInitialised);

        CompiledPattern compiled;

        if (wouldWrite)
        {
            PatternBlockState copy (*block);
            buildPattern (compiled, copy, index, PatternBuildRequest(), callbacks);
        }
        else
        {
            buildPattern (compiled, *block, index, PatternBuildRequest(), callbacks);
        }

        // Rests and skipped steps carry no note to show, and a pitch the pattern repeats is listed
        // once.
        for (const auto& motion : compiled.steps.motions)
            if (! motion.rest && ! motion.skip)
                appendOnce (row.notes, motion.pitch);

        row.rootNotes = compiled.steps.returnPitches;
        rowBuilds[index] = { block, now, row.notes, row.rootNotes };
    }

    // The output state and the sounding notes change faster than the build, so they are read
    // afresh even when the build was reused.
    row.noOutput = isPatternOutputOff (index);
    const auto i = (size_t) index;

    if (i < playingNotes.size() && playingNotes[i] >= 0)
        row.soundingNotes.push_back (playingNotes[i]);

    if (i < bankPlayingNotes.size())
        for (auto note : bankPlayingNotes[i])
            if (note >= 0)
                row.soundingNotes.push_back (note);

    return row;
}

void VeltoAudioProcessorEditor::rebuildPianoRows()
{
    refreshPianoDisplay();
    // Showing no pattern and having no focused block are both reduced to -1, so one test below
    // covers them.
    const auto focused = focusedPattern->isShowingNone() || getFocusedBlock() == nullptr ? -1 : processor.getFocusedBlock();
    pianoDisplay->setNoOutput (focused >= 0 && isPatternOutputOff (focused));

    if (focused < 0)
    {
        // Forgets the followed step as well, so that the next focused pattern does not inherit
        // past notes from this one.
        followerStepPattern = -1;
        currentFollowerNotes.clear();
        pastFollowerNotes.clear();
        pianoDisplay->setRows ({});
        return;
    }

    const auto numBlocks = processor.getNumBlocks();
    std::vector<int> upstream, downstream;

    // Both directions are tested separately, so one pattern may be in both lists.
    for (int i = 0; i < numBlocks; ++i)
    {
        if (patternFollows (focused, i))
            upstream.push_back (i);

        if (patternFollows (i, focused))
            downstream.push_back (i);
    }

    const auto sharing = patternsSharingHeldNotes (focused);
    std::vector<PianoRow> rows;

    // A pattern that feeds or is fed already adds its notes to the combined rows below, so it gets
    // no sharing row. The piano receives the sharing rows by ascending index, then the feeding
    // row, then the fed row.
    for (auto r : sharing)
        if (! listHas (upstream, r) && ! listHas (downstream, r))
            rows.push_back (buildPianoRow (r));

    addFeedingRow (upstream, rows);
    addFedRow (focused, downstream, rows);
    pianoDisplay->setRows (std::move (rows));
}

std::set<int> VeltoAudioProcessorEditor::patternsSharingHeldNotes (int focused)
{
    // Other active patterns that a held input note reaches on a channel they listen to.
    std::set<int> sharing;
    const auto& loaderBlocks = xyLoader->getBlocks();

    // Several held notes may reach the same pattern; the set keeps it once and in index order.
    for (const auto& [note, channel] : heldInputNotes)
    {
        for (auto r : xyLoader->getBlocksAtNote (note))
        {
            auto* other = processor.getBlock (r);

            // The tests run from left to right: the null and range checks must come before the
            // block and the loader entry are read.
            if (r != focused && other != nullptr && juce::isPositiveAndBelow (r, (int) loaderBlocks.size())
                && loaderBlocks[(size_t) r].active
                && patternReceivesChannel (r, juce::jlimit (0, 3, other->stepFx.liveBank), channel))
                sharing.insert (r);
        }
    }

    return sharing;
}

// All feeding patterns share one row, with a note sounding in several of them listed once. If none
// of them sounds, no row is added.
void VeltoAudioProcessorEditor::addFeedingRow (const std::vector<int>& upstream, std::vector<PianoRow>& rows)
{
    if (upstream.empty())
        return;

    PianoRow row;
    row.kind = PianoRow::feeding;

    for (auto a : upstream)
        for (auto note : soundingNotesOfPattern (a))
            appendOnce (row.soundingNotes, note);

    if (! row.soundingNotes.empty())
        rows.push_back (std::move (row));
}

// Keeps what the followers have played since the focused pattern's last step. If 60 and 64 sound
// and later only 64, then 64 is current and 60 past; at the next step the past notes are dropped.
void VeltoAudioProcessorEditor::addFedRow (int focused, const std::vector<int>& downstream, std::vector<PianoRow>& rows)
{
    if (downstream.empty())
    {
        followerStepPattern = -1;
        currentFollowerNotes.clear();
        pastFollowerNotes.clear();
        return;
    }

    // Ordered sets can be compared directly with those of the last rebuild, whatever order the
    // followers were visited in.
    std::set<int> sounding;

    for (auto i : downstream)
        for (auto note : soundingNotesOfPattern (i))
            sounding.insert (note);

    // Both values must match: the same count under another focused pattern is a new step too, and
    // so is a new count under the same pattern.
    if (followerStepPattern == focused && followerStepCount == focusedStepCount)
    {
        // Still the same step of the focused pattern: what stopped sounding becomes past.
        if (sounding != currentFollowerNotes)
        {
            for (auto note : currentFollowerNotes)
                if (sounding.count (note) == 0)
                    pastFollowerNotes.insert (note);

            currentFollowerNotes = std::move (sounding);
        }
    }
    else
    {
        followerStepPattern = focused;
        followerStepCount = focusedStepCount;
        pastFollowerNotes.clear();
        currentFollowerNotes = std::move (sounding);
    }

    // The row stays while there are past notes, even when no follower sounds at the moment.
    if (! currentFollowerNotes.empty() || ! pastFollowerNotes.empty())
    {
        PianoRow row;
        row.kind = PianoRow::fed;
        row.soundingNotes.assign (currentFollowerNotes.begin(), currentFollowerNotes.end());
        row.pastNotes.assign (pastFollowerNotes.begin(), pastFollowerNotes.end());
        rows.push_back (std::move (row));
    }
}

//==============================================================================
void VeltoAudioProcessorEditor::handleVoidPatternNote (int block)
{
    const auto focused = processor.getFocusedBlock();

    if (block == focused && processor.isValidBlockIndex (block))
    {
        refreshVoidPatternNotes();
        // Has to come before the rebuild, which would otherwise treat the followers' notes as part
        // of the previous step.
        notePatternRestart (block);
        rebuildPianoRows();
    }
    else if (patternFollows (focused, block) || patternFollows (block, focused))
    {
        rebuildPianoRows();
    }
}

void VeltoAudioProcessorEditor::handleBlockNoteReceived (int block, int note)
{
    auto* focused = getFocusedBlock();

    // Only records the note. The displays pick it up at their next refresh, such as the one that
    // follows a latch change.
    if (focused != nullptr && block == processor.getFocusedBlock() && focused->isInBankMode())
        recordVoidPatternNote (note);
}

void VeltoAudioProcessorEditor::handleBankLatchChanged (int block)
{
    auto* focused = getFocusedBlock();

    if (focused == nullptr || block != processor.getFocusedBlock())
        return;

    int mask = 0;
    const auto triggers = bankTriggerNotes (*focused, processor.getLock());

    // Bit k stands for bank k: trigger notes 60, -1, 67, -1 set bits 0 and 2, a mask of 5.
    for (int k = 0; k < 4; ++k)
        if (triggers[(size_t) k] >= 0)
            mask |= 1 << k;

    stepEffects->getBankStrip().setLatchedBanksMask (mask);
    refreshPianoDisplay();
}

void VeltoAudioProcessorEditor::handleBlockTriggered (int block)
{
    xyLoader->flashBlock (block);
}

void VeltoAudioProcessorEditor::handlePatternCompiled (int block, const CompiledPattern& compiled)
{
    if (auto* b = processor.getBlock (block); b != nullptr && b->isVoidPattern())
        return;

    // Runs for any block that is not void, focused or not; the bank strip and the alternates below
    // follow the focused block alone.
    showCompiledPattern (block, compiled);

    auto* focused = getFocusedBlock();

    if (focused == nullptr || block != processor.getFocusedBlock())
        return;

    // An index outside 0 to 3 becomes -1, meaning no playing bank, and the comparison below then
    // refreshes the buttons only on a real change.
    const auto playing = juce::isPositiveAndBelow (compiled.matrixBankIndex, 4) ? compiled.matrixBankIndex : -1;

    if (playing != stepEffects->playingBank)
    {
        stepEffects->playingBank = playing;
        stepEffects->getBankStrip().refreshBankButtons();
    }

    // The alternates are applied only if the compiled bank is the block's cue bank; entries of
    // another bank would not match it.
    if (compiled.bankIndex == juce::jlimit (0, 3, focused->stepFx.cueBank))
        stepEffects->applyPlayedAlternates (compiled.patternEntries);
}

void VeltoAudioProcessorEditor::installDisplayFeeds()
{
    // The panels' own timers and change callbacks touch the focused records: under their lock.
    pianoDisplay->setRecordLock (&processor.getStateLock());
    stepEffects->setRecordLock (&processor.getStateLock());

    // While the compiled view is active the piano compiles from the processor's copies.
    pianoDisplay->setSequenceSettingsGetter ([this]() -> SequenceSettings* {
        // Evaluated at each call, so the piano follows a change of view or focus without being
        // wired again. The result is null when no block is focused.
        if (compiledViewActive)
            return &compiledViewSettings;

        auto* block = getFocusedBlock();
        return block != nullptr ? &block->seqSettings : nullptr;
    });
    pianoDisplay->setRuntimeStateGetter ([this]() -> PatternRuntimeState* {
        if (compiledViewActive)
            return &compiledViewRuntimeState;

        auto* block = getFocusedBlock();
        return block != nullptr ? &block->runtimeState : nullptr;
    });
    pianoDisplay->onCompiledStepCount = [this] (int count) {
        // The compiled view works on copies, so its step count must not reach the controls or the
        // block's own settings.
        if (compiledViewActive)
            return;

        sequenceControls->setStartOffsetLimit (juce::jmax (1, pianoDisplay->getCycleLength()));

        // The count goes into the block's settings, which the audio thread reads: a
        // recompile that keeps the count leaves them untouched.
        auto* block = getFocusedBlock();

        // The stored count is compared with at least 1, so a compiled count of 0 against a stored
        // 1 changes nothing.
        if (block == nullptr || block->runtimeState.stepCount != juce::jmax (1, count))
            sequenceControls->setStepCount (count);
    };

    // Pressing a key of the piano plays it as a note held on the editor's own keyboard.
    pianoDisplay->onNoteOn = [this] (int note, int velocity) { processor.receiveNoteOn (note, velocity, 0); };
    pianoDisplay->onVelocityChanged = [this] (int note, int velocity) { processor.updateHeldNoteVelocity (note, velocity); };
    pianoDisplay->onNoteOff = [this] (int note) { processor.receiveNoteOff (note, 0); };
}
