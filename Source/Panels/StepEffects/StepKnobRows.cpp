/*
 * Keeps the step knobs as a grid of cells, one row per knob kind and one column per step, and
 * moves them to and from the model's cue bank. Loading reads each column from the alternate it
 * shows, derives the cells of Follow steps from the anchors before them, and keeps a copy in
 * readCells. An edit changes a cell, derives again, writes the columns that differ from that copy,
 * passes on the prime bank and calls onChanged. Model and step count have to be set first, since
 * they decide which bank and how many columns are touched.
 */
#include "Panels/StepEffects/StepKnobRows.h"

#include "Panels/StepEffects/StepBankOps.h"
#include "Panels/StepEffects/StepFxRules.h"
#include "Widgets/MusicTypeface.h"

#include <cmath>

// Any number other than the anchor and own modes reads as Follow, so a stray stored mode does no
// harm.
StepKnobState stateFromEntryMode (int mode) noexcept
{
    if (mode == StepValueMode::anchor) return StepKnobState::Anchor;
    if (mode == StepValueMode::own) return StepKnobState::Own;
    return StepKnobState::Follow;
}

int knobColourStyle (StepKnobState state) noexcept
{
    // The knob's faces: 0 its plain face, 1 red, 2 grey.
    switch (state)
    {
        case StepKnobState::Own: return 0;
        case StepKnobState::Anchor: return 1;
        case StepKnobState::Follow: break;
    }

    return 2;
}

//==============================================================================
namespace
{
    juce::String glyph (juce::juce_wchar c) { return juce::String::charToString (c); }

    // Lengths in beats, longest first: index 1 is 8 beats, 5 is 2 beats, 7 is one beat. Index 0
    // stands for no override.
    constexpr std::array<double, 14> durationTable { { 0.0, 8.0, 6.0, 4.0, 3.0, 2.0, 1.5, 1.0, 0.75, 0.5, 0.375, 0.25, 0.1875, 0.125 } };
    // The controller numbers that lanes 1 to 8 start with when setCcLaneCount adds them.
    constexpr std::array<int, 8> defaultLaneNumbers { { 7, 1, 21, 11, 74, 71, 72, 73 } };
    constexpr int firstFixedSlot = 12;   // CcA..CcD follow the twelve lane slots
    constexpr int maxDelayMs = 5000;

    // Rounds to the nearest whole percent, so 0.256 gives 26; cutting off would let a value drift
    // down each time it is read and written.
    int toPercent (float p) { return juce::jlimit (0, 100, (int) std::floor (p * 100.0f + 0.5f)); }
    float fromPercent (int percent) { return (float) juce::jlimit (0, 100, percent) * 0.01f; }
    // Halves go up, also below zero: -2.5 gives -2, where std::round would give -3.
    int roundHalfUp (double v) { return (int) std::floor (v + 0.5); }

    int mappedOutputChannel (int channel)
    {
        // 17 sends into the global matrix and is kept as it is; 18 is no output.
        if (channel >= 1 && channel <= MidiChannelCode::noOutput)
            return channel;

        // Anything outside the accepted range, such as 0, falls back to channel 1.
        return 1;
    }

    int laneOf (StepRow row) { return (int) row - (int) StepRow::lane1; }

    // Bends t within 0..1 and leaves both ends in place, so a curve still starts and lands on its
    // anchors. Halfway, Logarithmic gives about 0.74 and Exponential about 0.26.
    double shapedCurve (StepCurve curve, double t)
    {
        if (curve == StepCurve::Logarithmic) return std::log10 (9.0 * t + 1.0);
        if (curve == StepCurve::Exponential) return 1.0 - std::log10 (9.0 * (1.0 - t) + 1.0);
        return t;
    }

    // Goes through a fresh step, so the snapshot's defaults cannot drift apart from those of
    // IntervalEntry.
    StepAltSnapshot defaultSnapshot()
    {
        IntervalEntry defaults;
        copyStepToSnapshot (defaults, 1);
        return defaults.altSnapshots[0];
    }

    const std::vector<StepRow>& allRows()
    {
        // Built on the first call and shared from then on, which is why a reference can be handed
        // out.
        static const std::vector<StepRow> rows = [] {
            std::vector<StepRow> r;

            for (int k = 0; k < stepRowKinds; ++k)
                r.push_back ((StepRow) k);

            return r;
        }();

        return rows;
    }
}

double durationBeats (int index) noexcept
{
    return index >= 1 && index <= 13 ? durationTable[(size_t) index] : 0.0;
}

// Picks the table entry with the smallest distance. The strict comparison keeps the earlier,
// longer one on a tie: 5 beats lies between 6 and 4 and gives index 2, which is 6 beats.
int nearestDurationIndex (float beats) noexcept
{
    if (beats <= 0.0f)
        return 0;

    auto best = 1;
    auto nearest = std::abs (durationTable[1] - (double) beats);

    for (int d = 2; d <= 13; ++d)
    {
        const auto distance = std::abs (durationTable[(size_t) d] - (double) beats);

        if (distance < nearest)
        {
            nearest = distance;
            best = d;
        }
    }

    return best;
}

juce::String noteValueGlyph (int n)
{
    // A whole note (1) has no case of its own; it shares the default with every number not listed.
    switch (n)
    {
        case 2: return glyph (0xE1D3);
        case 3: return glyph (0xE1D5);
        case 4: return glyph (0xE1D7);
        case 5: return glyph (0xE1D9);
        case 6: return glyph (0xE1DB);
        case 7: return glyph (0xE1DD);
        case 8: return glyph (0xE1D0);
        default: return glyph (0xE1D2);
    }
}

juce::String delaySyncText (int value)
{
    if (value <= 0)
        return "Free (milliseconds)";

    static const char* const names[] { "Whole note", "Half note", "Quarter note", "Eighth note",
                                       "16th note", "32nd note", "64th note", "Double whole note" };
    // Values 9 to 16 repeat 1 to 8 as triplets: 11 becomes n = 3 and reads "Quarter note triplet".
    // The two spaces after the glyph matter, since buildDelaySyncMenu cuts the name out behind
    // them.
    const auto v = juce::jmin (16, value);
    const auto n = v <= 8 ? v : v - 8;
    auto text = noteValueGlyph (n) + "  " + names[n - 1];

    if (v > 8)
        text << " triplet";

    return text;
}

juce::String ratchetTypeText (int type, int sync)
{
    switch (type)
    {
        case 1: return "=";
        case 2: return ".";
        case 3: return "sw";
        case 4: return "fr";
        default: break;
    }

    // Reached by type 5 and by any number outside 1..4. Sync 11 shows the glyph for 3 followed by
    // "3".
    if (sync <= 0)
        return "del";

    return sync <= 8 ? noteValueGlyph (sync) : noteValueGlyph (juce::jmin (16, sync) - 8) + "3";
}

juce::String stepDirectionText (int value)
{
    if (value == 0)
        return "Rnd";

    return value > 0 ? "+" + juce::String (value) : juce::String (value);
}

StepRowTraits stepRowTraits (StepRow row) noexcept
{
    // The stack gate's top of 8 is a starting value that refreshStackGate replaces with the chosen
    // stack's note count. The gate's top of 100 means "no override" once it is stored.
    switch (row)
    {
        case StepRow::direction: return { -12, 12, 1, false, false, false };
        case StepRow::velocity: return { 0, 127, 100, true, true, true };
        case StepRow::rest: return { 0, 2, 0, true, false, true };
        case StepRow::gate: return { 10, 100, 100, true, true, true };
        case StepRow::duration: return { 0, 13, 0, true, false, false };
        case StepRow::stackBank: return { 0, 12, 0, true, false, true };
        case StepRow::stackGate: return { 0, 8, 0, false, false, false };
        case StepRow::ratchetCount: return { 1, 8, 1, true, false, true };
        case StepRow::ratchetType: return { 1, 5, 1, true, false, false };
        case StepRow::alternative: return { 1, 4, 1, true, false, false };
        case StepRow::lane1:
        case StepRow::lane2:
        case StepRow::lane3:
        case StepRow::lane4:
        case StepRow::lane5:
        case StepRow::lane6:
        case StepRow::lane7:
        case StepRow::lane8:
        default: return { 0, 127, 0, true, true, true };
    }
}

//==============================================================================
int toggledAlternateMask (int mask, int k) noexcept
{
    // Keeps the active alternates in one unbroken run from 1. With mask 15 and k = 2 the bit is 4
    // and is on, so 15 & 3 leaves alternates 1 and 2. With mask 1 and k = 3 the result is 15, so 2
    // and 3 come on along with 4.
    const auto old = normalisedAlternateMask (mask);
    const auto bit = 1 << juce::jlimit (1, 3, k);
    int result;

    if ((old & bit) != 0)
        result = old & (bit - 1);   // off, and every alternate above it
    else
        result = old | (bit | (bit - 1));   // on, and every alternate below it

    return normalisedAlternateMask (result);
}

namespace
{
    // The effect fields that a snapshot and a step have in common.
    template <typename From, typename To>
    void copyEffectFields (const From& f, To& t)
    {
        // The step's alternate index, modes, mask and snapshots are left out, so copying a
        // snapshot into a step does not change which alternate it plays. An effect field added to
        // both types must be added here too, or it stays behind when values move between them.
        t.velocity = f.velocity;
        t.noteLengthOverride = f.noteLengthOverride;
        t.noteDurationOverride = f.noteDurationOverride;
        t.stackBankA = f.stackBankA;
        t.stackBankB = f.stackBankB;
        t.stackBanks = f.stackBanks;
        t.stackBankModes = f.stackBankModes;
        t.probStackBanks = f.probStackBanks;
        t.stackBankCount = f.stackBankCount;
        t.stackNoteGateOverride = f.stackNoteGateOverride;
        t.stackRelation = f.stackRelation;
        t.ratchetCount = f.ratchetCount;
        t.ratchetTiming = f.ratchetTiming;
        t.ratchetDelayMs = f.ratchetDelayMs;
        t.ratchetDelaySyncValue = f.ratchetDelaySyncValue;
        t.ratchetCountMode = f.ratchetCountMode;
        t.ratchetTimingMode = f.ratchetTimingMode;
        t.ratchetMode = f.ratchetMode;
        t.stepDirection = f.stepDirection;
        t.stepRest = f.stepRest;
        t.velocityMode = f.velocityMode;
        t.gateMode = f.gateMode;
        t.velocityInterp = f.velocityInterp;
        t.gateInterp = f.gateInterp;
        t.durationMode = f.durationMode;
        t.restMode = f.restMode;
        t.stackBankMode = f.stackBankMode;
        t.stackBankBMode = f.stackBankBMode;
        t.clockBankOverride = f.clockBankOverride;
        t.clockBankB = f.clockBankB;
        t.clockBanks = f.clockBanks;
        t.clockBankModes = f.clockBankModes;
        t.probClockBanks = f.probClockBanks;
        t.clockBankCount = f.clockBankCount;
        t.clockBankMode = f.clockBankMode;
        t.clockBankBMode = f.clockBankBMode;
        t.clockRelation = f.clockRelation;
        t.probVelocity = f.probVelocity;
        t.probGate = f.probGate;
        t.probRest = f.probRest;
        t.probStackA = f.probStackA;
        t.probStackB = f.probStackB;
        t.probClockBank = f.probClockBank;
        t.probClockBankB = f.probClockBankB;
        t.probRatchet = f.probRatchet;
        t.midiCcLaneCount = f.midiCcLaneCount;
        t.midiOutChannel = f.midiOutChannel;
        t.ccLanes = f.ccLanes;
    }
}

void copyStepToSnapshot (IntervalEntry& entry, int slot)
{
    auto& s = entry.altSnapshots[(size_t) juce::jlimit (0, 3, slot - 1)];
    copyEffectFields (entry, s);

    // When both separate modes follow, the joint ratchetMode supplies them: a joint mode of 2
    // makes both 2. readColumn applies the same rule to the step itself.
    if (entry.ratchetCountMode == StepValueMode::follow && entry.ratchetTimingMode == StepValueMode::follow)
        s.ratchetCountMode = s.ratchetTimingMode = juce::jlimit (0, 2, entry.ratchetMode);

    s.ratchetMode = juce::jmax (s.ratchetCountMode, s.ratchetTimingMode);
}

void copySnapshotToStep (const StepAltSnapshot& snapshot, IntervalEntry& entry)
{
    copyEffectFields (snapshot, entry);
}

void ensureSnapshot (IntervalEntry& entry)
{
    entry.alternateActiveMask = normalisedAlternateMask (entry.alternateActiveMask);

    // The mask is put right on each call, but slot 1 is filled once; the flag keeps a later call
    // from overwriting a snapshot that is already in use.
    if (! entry.altSnapsInited)
    {
        copyStepToSnapshot (entry, 1);
        entry.altSnapsInited = true;
    }
}

//==============================================================================
StepKnobRows::StepKnobRows()
{
    for (int r = 0; r < stepRowKinds; ++r)
    {
        const auto traits = stepRowTraits ((StepRow) r);

        for (auto& c : cells[(size_t) r])
        {
            c.value = traits.defaultValue;
            c.rangeMax = traits.maximum;
        }
    }

    cells[(size_t) StepRow::alternative].fill ({ 1, StepKnobState::Follow, StepCurve::Off, 100, 0, 0, 1, true });
    // The copy starts equal to the cells, so no column counts as changed before something is
    // edited or read.
    readCells = cells;
}

// Null without a model, which callers have to test; a cue number outside 0..3 is clamped to the
// nearest bank.
StepFxBank* StepKnobRows::cueBank() const
{
    return model != nullptr ? &model->banks[(size_t) juce::jlimit (0, 3, model->cueBank)] : nullptr;
}

std::vector<IntervalEntry>* StepKnobRows::shownList()
{
    auto* bank = cueBank();

    if (bank == nullptr)
        return nullptr;

    // This is alternate 1's list, whichever alternate a column shows, because the alternate index,
    // mask and playback mode are read from there. Growing it may move the steps, so callers fetch
    // the list again after calls that could resize it.
    auto& list = bank->PatternEntries;

    if ((int) list.size() < stepCount)
        list.resize ((size_t) stepCount);

    return &list;
}

int StepKnobRows::stackNoteCount (int stackRow) const
{
    if (stackRow < 0)
        return 0;

    // Without a source of counts the largest gate, 8, is assumed, so the knob is not locked at 0.
    if (! getStackNoteCount)
        return 8;

    return juce::jlimit (0, 8, getStackNoteCount (juce::jmin (11, stackRow)));
}

//==============================================================================
void StepKnobRows::resetKnobStates()
{
    // readColumn sets no state for the direction row, and none for columns beyond the step count,
    // so old states would otherwise stay there.
    for (auto& row : cells)
        for (auto& c : row)
            c.state = StepKnobState::Follow;
}

void StepKnobRows::fillValueRow (StepRow row)
{
    const auto traits = stepRowTraits (row);
    auto& r = cells[(size_t) row];
    // What Follow steps take until the first anchor is met. An Own step keeps its value and does
    // not change it: 80 as Anchor, Follow, 20 as Own, Follow gives 80, 80, 20, 80.
    auto last = traits.defaultValue;
    auto curve = StepCurve::Off;

    for (int i = 0; i < stepCount; ++i)
    {
        auto& c = r[(size_t) i];

        if (c.state == StepKnobState::Anchor)
        {
            last = c.value;
            curve = c.curve;
            continue;
        }

        if (c.state == StepKnobState::Own)
            continue;

        if (! traits.curves || curve == StepCurve::Off)
        {
            c.value = last;
            continue;
        }

        // j becomes the first step after this run of Follow steps, be it Own or Anchor, or
        // stepCount if the run reaches the end.
        auto j = i + 1;

        while (j < stepCount && r[(size_t) j].state == StepKnobState::Follow)
            ++j;

        // With no step to aim at, the target equals the start and the run stays level.
        const auto target = j < stepCount ? r[(size_t) j].value : last;
        auto m = i;

        // m walks back to the first step of the run, so each step works out its place alone,
        // without a counter carried along the loop.
        while (m > 0 && r[(size_t) (m - 1)].state == StepKnobState::Follow)
            --m;

        // The run is divided so that neither end value is repeated. An anchor of 40 with a linear
        // curve, three Follow steps and then 80 give t = 1/4, 2/4 and 3/4, so 50, 60 and 70. After
        // an Own step the next run starts from the anchor's value again, not from the Own one.
        const auto t = juce::jlimit (0.0, 1.0, (double) (i - m + 1) / (double) (j - m + 1));
        const auto v = (double) last + (double) (target - last) * shapedCurve (curve, t);
        c.value = juce::jlimit (traits.minimum, traits.maximum, roundHalfUp (v));
    }
}

void StepKnobRows::fillRatchetType()
{
    auto& r = cells[(size_t) StepRow::ratchetType];
    // Type, delay and sync pass on together, which is why this row does not use fillValueRow.
    // Steps before the first anchor get type 1 with no delay and no sync.
    auto lastType = 1, lastDelay = 0, lastSync = 0;

    for (int i = 0; i < stepCount; ++i)
    {
        auto& c = r[(size_t) i];

        if (c.state == StepKnobState::Anchor)
        {
            lastType = c.value;
            lastDelay = c.aux;
            lastSync = juce::jlimit (0, 16, c.sync);
        }
        else if (c.state == StepKnobState::Follow)
        {
            c.value = lastType;
            c.sync = lastSync;
            c.aux = juce::jlimit (0, maxDelayMs, lastDelay);
        }
    }
}

void StepKnobRows::fillAlternativeRow()
{
    auto& r = cells[(size_t) StepRow::alternative];
    auto* bank = cueBank();

    if (bank == nullptr)
        return;

    auto* list = shownList();
    auto last = 1;
    auto anchored = false;

    for (int i = 0; i < stepCount; ++i)
    {
        auto& c = r[(size_t) i];
        const auto& b = (*list)[(size_t) i];
        const auto mask = normalisedAlternateMask (b.alternateActiveMask);
        // The knob turns as far as the highest active alternate; snapAlternate below deals with
        // gaps in the mask.
        c.rangeMax = highestAlternate (mask);
        auto n = snapAlternate (b.alternateIndex, mask);

        // In these modes the engine chooses, so a Follow step shows the alternate last reported
        // for it and not the anchor's.
        if (b.alternatePlaybackMode == AlternateMode::random || b.alternatePlaybackMode == AlternateMode::roundRobin)
        {
            if (shownAlternate[(size_t) i] > 0)
                n = snapAlternate (shownAlternate[(size_t) i], mask);

            if (c.state == StepKnobState::Anchor)
            {
                last = n;
                anchored = true;
            }
        }
        else if (c.state == StepKnobState::Follow)
        {
            // Before any anchor a step keeps the alternate it shows (the one
            // played last, when the engine reported one).
            if (anchored)
                n = snapAlternate (last, mask);
            else if (shownAlternate[(size_t) i] > 0)
                n = snapAlternate (shownAlternate[(size_t) i], mask);
        }
        else if (c.state == StepKnobState::Anchor)
        {
            last = n;
            anchored = true;
        }

        c.value = n;
        // Zero means nothing was shown here before, in which case there is no change of alternate
        // to react to.
        const auto previous = shownAlternate[(size_t) i];
        shownAlternate[(size_t) i] = n;

        // A column that now shows another alternate shows that alternate's values.
        if (previous > 0 && previous != n)
        {
            // The flag keeps the alternative cell out of the read, since c has just been worked
            // out. Copying c into readCells keeps this change from counting as an edit.
            readColumn (i, false);
            readCells[(size_t) StepRow::alternative][(size_t) i] = c;
        }
    }
}

void StepKnobRows::refreshStackGate (int column, bool resetToCount)
{
    auto& gate = cells[(size_t) StepRow::stackGate][(size_t) column];
    // The knob counts from 1 with 0 for none, the stack rows from 0: knob value 3 is row 2, and 0
    // gives -1.
    const auto bank = juce::jmin (11, cells[(size_t) StepRow::stackBank][(size_t) column].value - 1);

    if (bank < 0)
    {
        gate.state = StepKnobState::Follow;
        gate.enabled = false;
        gate.rangeMax = 0;
        gate.value = 0;
        return;
    }

    const auto n = stackNoteCount (bank);
    gate.state = StepKnobState::Own;
    gate.enabled = true;
    gate.rangeMax = n;

    // Used when another stack has just been chosen: the stored gate belongs to the former stack,
    // so all notes of the new one are let through.
    if (resetToCount)
    {
        gate.value = n;
        return;
    }

    auto stored = -1;

    if (auto* b = cueBank(); b != nullptr)
    {
        // Reads from the list of the alternate the column shows, since each alternate has its own
        // gate.
        const auto& list = alternateList (*b, juce::jmax (1, shownAlternate[(size_t) column]));

        if (column < (int) list.size())
            stored = list[(size_t) column].stackNoteGateOverride;
    }

    // -1 stands for no stored gate and gives all notes. A stored 5 on a stack of 3 notes shows 3.
    gate.value = juce::jlimit (0, n, stored >= 0 ? stored : n);
}

void StepKnobRows::refreshKnobFill()
{
    // The alternates come first, because a column that changes its alternate is read again and the
    // rows below must be derived from the new values.
    fillAlternativeRow();

    for (int r = 0; r < stepRowKinds; ++r)
    {
        const auto row = (StepRow) r;

        if (row == StepRow::ratchetType)
            fillRatchetType();
        else if (stepRowTraits (row).hasState && row != StepRow::alternative)
            fillValueRow (row);
    }

    // The gates come last, as their range depends on the stack bank value that fillValueRow may
    // just have filled in.
    for (int i = 0; i < stepCount; ++i)
        refreshStackGate (i, false);
}

void StepKnobRows::cycleKnobState (StepRow row, int column)
{
    if (! stepRowTraits (row).hasState || column < 0 || column >= stepCount)
        return;

    auto& c = cell (row, column);
    c.state = c.state == StepKnobState::Follow ? StepKnobState::Own
        : c.state == StepKnobState::Own        ? StepKnobState::Anchor
                                               : StepKnobState::Follow;
    // Making or removing an anchor changes the Follow steps after it, so the whole row is derived
    // again before finishEdit compares the columns.
    refreshKnobFill();
    finishEdit (row);
}

void StepKnobRows::noteKnobEdited (StepRow row, int column)
{
    if (stepRowTraits (row).hasState)
    {
        auto& c = cell (row, column);

        // A Follow step becomes Own when it is turned; otherwise the refill below would replace
        // the new value with the anchor's. An Anchor stays one and passes its new value on.
        if (c.state != StepKnobState::Own && c.state != StepKnobState::Anchor)
            c.state = StepKnobState::Own;
    }

    refreshKnobFill();
}

void StepKnobRows::finishEdit (StepRow row)
{
    // Writing comes first, so that whoever hears onChanged finds the bank already up to date.
    writeRow (row);

    if (onChanged)
        onChanged();
}

//==============================================================================
void StepKnobRows::knobEdited (StepRow row, int column, int value)
{
    if (loadingKnobs || column < 0 || column >= stepCount)
        return;

    if (row == StepRow::alternative)
    {
        alternativeKnobChanged (column, value);
        return;
    }

    const auto traits = stepRowTraits (row);
    auto& c = cell (row, column);
    // The upper limit is the cell's own range, not that of the traits: with a stack of 3 notes, 7
    // on the stack gate becomes 3.
    c.value = juce::jlimit (traits.minimum, juce::jmax (traits.minimum, c.rangeMax), value);

    // Skips noteKnobEdited on purpose: its refill runs refreshStackGate, which would fetch the
    // stored gate and undo this edit before it is written.
    if (row == StepRow::stackGate)
    {
        c.state = StepKnobState::Own;
        finishEdit (row);
        return;
    }

    noteKnobEdited (row, column);

    if (row == StepRow::stackBank)
    {
        // Has to follow noteKnobEdited, whose refill has just put the former stack's gate back.
        // The gate row is written separately, because finishEdit writes just the row that was
        // turned.
        refreshStackGate (column, true);
        writeRow (StepRow::stackGate);
    }
    else if (row == StepRow::ratchetType && c.value == 5 && c.aux >= maxDelayMs
             && cell (StepRow::ratchetCount, column).percent == 100)
    {
        c.aux = 0;
    }

    finishEdit (row);
}

void StepKnobRows::percentEdited (StepRow row, int column, int percent)
{
    if (! stepRowTraits (row).percent || column < 0 || column >= stepCount)
        return;

    // A percentage belongs to its own step and does not pass on to Follow steps, so there is no
    // refill and the state stays as it is.
    cell (row, column).percent = juce::jlimit (0, 100, percent);
    finishEdit (row);
}

void StepKnobRows::delayDragged (int column, int milliseconds)
{
    if (column < 0 || column >= stepCount)
        return;

    auto& c = cell (StepRow::ratchetType, column);
    c.aux = juce::jlimit (0, maxDelayMs, milliseconds);
    // Free milliseconds replace a note sync; leaving sync set would keep the delay tied to the
    // note value.
    c.sync = 0;
    noteKnobEdited (StepRow::ratchetType, column);
    finishEdit (StepRow::ratchetType);
}

void StepKnobRows::setCurve (StepRow row, int column, StepCurve curve)
{
    auto& c = cell (row, column);

    // Curves start from anchors, so other states are ignored. An unchanged curve returns here too
    // and causes no write or notification.
    if (c.state != StepKnobState::Anchor || c.curve == curve)
        return;

    c.curve = curve;
    refreshKnobFill();
    finishEdit (row);
}

juce::PopupMenu StepKnobRows::buildCurveMenu (StepRow row, int column) const
{
    juce::PopupMenu menu;
    const auto& c = cell (row, column);

    // An empty menu tells the caller that there is nothing to choose for this knob.
    if (c.state != StepKnobState::Anchor || ! stepRowTraits (row).curves)
        return menu;

    // The names stand in the order of StepCurve's numbers. Item ids are one higher, because a
    // popup menu reports 0 when it is closed without a choice.
    static const char* const names[] { "Off", "Linear", "Logarithmic", "Exponential" };

    for (int k = 0; k < 4; ++k)
        menu.addItem (k + 1, names[k], true, (int) c.curve == k);

    return menu;
}

void StepKnobRows::applyCurveMenuResult (StepRow row, int column, int itemId)
{
    if (itemId >= 1 && itemId <= 4 && column >= 0 && column < stepCount)
        setCurve (row, column, (StepCurve) (itemId - 1));
}

juce::PopupMenu StepKnobRows::buildDelaySyncMenu (int column) const
{
    juce::PopupMenu menu;
    const auto& c = cell (StepRow::ratchetType, column);

    // The delay has a meaning for type 5 alone, so other types get an empty menu.
    if (c.value != 5)
        return menu;

    menu.addItem (1, delaySyncText (0), true, c.sync == 0);
    menu.addSeparator();

    // The note glyph is drawn from the music font beside the note's name:
    // the menu's own font has no music glyphs.
    const auto addNoteItem = [&menu, &c] (int id, int sync) {
        // Keeps just the name behind the two spaces that delaySyncText puts after the glyph.
        juce::PopupMenu::Item item (delaySyncText (sync).fromFirstOccurrenceOf ("  ", false, false));
        item.itemID = id;
        item.isTicked = c.sync == sync;
        juce::Path glyph;

        // The chosen item shows the menu's tick in the glyph's place.
        if (! item.isTicked && glyphPathForText (noteValueGlyph (sync <= 8 ? sync : sync - 8), glyph))
        {
            auto drawable = std::make_unique<juce::DrawablePath>();
            const auto bounds = glyph.getBounds();
            // Moves the glyph to the origin before scaling it to a height of 18; the lower limit
            // prevents a division by zero for a glyph without height.
            glyph.applyTransform (juce::AffineTransform::translation (-bounds.getX(), -bounds.getY())
                                      .scaled (18.0f / juce::jmax (0.001f, bounds.getHeight())));
            drawable->setPath (glyph);
            drawable->setFill (juce::Colours::white.withAlpha (0.86f));
            item.image = std::move (drawable);
        }

        menu.addItem (std::move (item));
    };

    // Runs from the shortest note to the longest, each with its triplet behind it. For v = 3 the
    // ids are 103 and 111, which applyDelaySyncMenuResult turns back into sync 3 and 11.
    for (int v : { 7, 6, 5, 4, 3, 2, 1, 8 })
    {
        addNoteItem (100 + v, v);
        addNoteItem (108 + v, v + 8);
    }

    return menu;
}

void StepKnobRows::applyDelaySyncMenuResult (int column, int itemId)
{
    if (column < 0 || column >= stepCount)
        return;

    auto& c = cell (StepRow::ratchetType, column);

    // Sync is the id less 100. Other ids, such as the 0 of a dismissed menu, return without
    // touching the step.
    if (itemId == 1)
        c.sync = 0;
    else if (itemId >= 101 && itemId <= 116)
        c.sync = itemId - 100;
    else
        return;

    // Called after sync is set, so that an anchor hands the new sync to the steps that follow it.
    noteKnobEdited (StepRow::ratchetType, column);
    finishEdit (StepRow::ratchetType);
}

//==============================================================================
juce::PopupMenu StepKnobRows::buildAlternatesMenu (int column)
{
    juce::PopupMenu menu;
    auto* list = shownList();

    if (list == nullptr || column < 0 || column >= stepCount)
        return menu;

    // Edits still held in the cells are written before ensureSnapshot, which would otherwise copy
    // a step that lacks them.
    commitColumns();
    auto& b = (*list)[(size_t) column];
    ensureSnapshot (b);
    const auto mask = normalisedAlternateMask (b.alternateActiveMask);

    menu.addSectionHeader ("Activate Alternates");
    // Ticked but disabled, since alternate 1 cannot be switched off.
    menu.addItem (101, "1", false, true);

    // Ids 102 to 104 stand for alternates 2 to 4; the id less 101 is the k that
    // toggledAlternateMask expects.
    for (int k = 1; k <= 3; ++k)
        menu.addItem (101 + k, juce::String (k + 1), true, (mask & (1 << k)) != 0);

    menu.addSeparator();
    menu.addSectionHeader ("Mode");
    static const char* const modes[] { "Off", "Random", "Round Robin" };

    for (int k = 0; k < 3; ++k)
        menu.addItem (201 + k, modes[k], true, juce::jlimit (0, 2, b.alternatePlaybackMode) == k);

    return menu;
}

void StepKnobRows::applyAlternatesMenuResult (int column, int itemId)
{
    auto* bank = cueBank();

    if (bank == nullptr || column < 0 || column >= stepCount)
        return;

    auto* list = shownList();
    auto& b = (*list)[(size_t) column];

    if (itemId >= 102 && itemId <= 104)
    {
        const auto old = normalisedAlternateMask (b.alternateActiveMask);
        // Item 104 gives k = 3. From mask 1 this switches on alternates 2, 3 and 4 at once, which
        // is why the loop below looks at all of them and not just at the one chosen.
        const auto mask = toggledAlternateMask (old, itemId - 101);
        const auto defaults = defaultSnapshot();

        for (int alternate = 2; alternate <= 4; ++alternate)
        {
            const auto bit = 1 << (alternate - 1);

            // An alternate that stays off or was on already keeps its values.
            if ((mask & bit) == 0 || (old & bit) != 0)
                continue;

            // A newly active alternate starts from the defaults: in its snapshot
            // and in the step that shows and plays it.
            b.altSnapshots[(size_t) (alternate - 1)] = defaults;
            auto& altList = alternateList (*bank, alternate);

            if ((int) altList.size() < stepCount)
                altList.resize ((size_t) stepCount);

            auto& entry = altList[(size_t) column];
            copySnapshotToStep (defaults, entry);
            entry.altSnapshots[(size_t) (alternate - 1)] = defaults;
            entry.altSnapsInited = true;
        }

        list = shownList();
        auto& base = (*list)[(size_t) column];
        base.alternateActiveMask = mask;
        // The alternate shown so far may just have been switched off: a column on 4 whose mask
        // falls to 3 moves to alternate 2.
        const auto n = snapAlternate (juce::jlimit (1, 4, cell (StepRow::alternative, column).value), mask);
        base.alternateIndex = n;
        shownAlternate[(size_t) column] = n;

        auto& target = alternateList (*bank, n);

        if ((int) target.size() < stepCount)
            target.resize ((size_t) stepCount);

        // The alternate fields are mirrored in the step that is shown, as writeColumn does; for n
        // = 1 this is the base step itself.
        auto& shown = target[(size_t) column];
        shown.alternateIndex = base.alternateIndex;
        shown.alternateIndexMode = base.alternateIndexMode;
        shown.alternatePlaybackMode = base.alternatePlaybackMode;
        shown.alternateActiveMask = mask;
        ensureSnapshot (shown);
        loadRowsFromBank();
    }
    else if (itemId >= 201 && itemId <= 203)
    {
        b.alternatePlaybackMode = itemId - 201;
        // The playback mode changes which alternate a Follow step shows, so the rows are derived
        // again; no values have to be reloaded.
        refreshKnobFill();
    }
    else
    {
        return;
    }

    // With no rows given and the comparison off, each column gets its alternate fields and
    // snapshot written, and no knob values.
    for (int i = 0; i < stepCount; ++i)
        writeColumn (i, {}, false);

    propagatePrime();

    if (onChanged)
        onChanged();
}

void StepKnobRows::alternativeKnobChanged (int column, int value)
{
    auto* bank = cueBank();

    if (loadingKnobs || bank == nullptr || column < 0 || column >= stepCount)
        return;

    const auto wanted = juce::jlimit (1, 4, value);
    auto* list = shownList();
    const auto mask = normalisedAlternateMask ((*list)[(size_t) column].alternateActiveMask);
    // Compares with what the column shows, which can differ from the stored index when the engine
    // has reported another alternate.
    const auto current = shownAlternate[(size_t) column] > 0 ? shownAlternate[(size_t) column]
                                                             : snapAlternate ((*list)[(size_t) column].alternateIndex, mask);

    if (wanted == current)
        return;

    // What the column shows so far belongs to the alternate it showed.
    cell (StepRow::alternative, column).value = current;
    noteKnobEdited (StepRow::alternative, column);
    // Must run before shownAlternate changes below, because writeColumn uses that number to pick
    // the list it writes to.
    commitColumns();

    list = shownList();
    auto& b = (*list)[(size_t) column];
    // An alternate that is off is passed over downwards: asking for 3 with mask 3 gives 2.
    const auto n = snapAlternate (wanted, mask);
    b.alternateIndex = n;
    b.alternateIndexMode = entryModeFromState (cell (StepRow::alternative, column).state);
    shownAlternate[(size_t) column] = n;

    auto& target = alternateList (*bank, n);

    if ((int) target.size() < stepCount)
        target.resize ((size_t) stepCount);

    auto& shown = alternateList (*bank, n)[(size_t) column];
    const auto& base = bank->PatternEntries[(size_t) column];
    shown.alternateIndex = base.alternateIndex;
    shown.alternateIndexMode = base.alternateIndexMode;
    shown.alternatePlaybackMode = base.alternatePlaybackMode;
    shown.alternateActiveMask = mask;

    // The other rows still hold the former alternate's values and are read again from the new one.
    loadRowsFromBank();
    propagatePrime();

    if (onChanged)
        onChanged();
}

//==============================================================================
void StepKnobRows::readColumn (int i, bool withAlternative)
{
    // Callers make sure that there is a cue bank and that its base list reaches column i; neither
    // is tested here.
    auto* bank = cueBank();
    auto& b = bank->PatternEntries[(size_t) i];
    ensureSnapshot (b);
    b.alternateIndex = snapAlternate (b.alternateIndex, b.alternateActiveMask);
    b.alternatePlaybackMode = juce::jlimit (0, 2, b.alternatePlaybackMode);

    const auto mask = b.alternateActiveMask;
    // The alternate on display wins over the stored index, and both are snapped in case the mask
    // has changed since.
    const auto a = shownAlternate[(size_t) i] > 0 ? snapAlternate (shownAlternate[(size_t) i], mask)
                                                  : snapAlternate (b.alternateIndex, mask);
    shownAlternate[(size_t) i] = a;
    auto& list = alternateList (*bank, a);

    if ((int) list.size() < stepCount)
        list.resize ((size_t) stepCount);

    const auto& g = list[(size_t) i];
    auto countMode = g.ratchetCountMode, timingMode = g.ratchetTimingMode;

    // Both modes following while the joint mode is set means that the joint one counts, for the
    // type as well as the count.
    if (countMode == StepValueMode::follow && timingMode == StepValueMode::follow && g.ratchetMode > StepValueMode::follow)
        countMode = timingMode = juce::jmin (2, g.ratchetMode);

    const auto set = [this, i] (StepRow row, int value, int mode, int curve, float probability) {
        auto& c = cell (row, i);
        c.value = value;
        c.state = stateFromEntryMode (mode);
        c.curve = (StepCurve) juce::jlimit (0, 3, curve);
        c.percent = toPercent (probability);
    };

    // The direction row has neither state nor percentage, so its value alone is set.
    cell (StepRow::direction, i).value = juce::jlimit (-12, 12, g.stepDirection);
    set (StepRow::velocity, juce::jlimit (0, 127, g.velocity), g.velocityMode, g.velocityInterp, g.probVelocity);
    set (StepRow::rest, juce::jlimit (0, 2, g.stepRest), g.restMode, 0, g.probRest);
    // The knob's 100 means "no override", which is stored as a negative number. A stored 1.0
    // therefore shows as 99, so that it is not mistaken for that, and 0.05 shows as 10.
    set (StepRow::gate, g.noteLengthOverride < 0.0f ? 100 : juce::jlimit (10, 99, roundHalfUp (g.noteLengthOverride * 100.0)),
         g.gateMode, g.gateInterp, g.probGate);
    set (StepRow::duration, nearestDurationIndex (g.noteDurationOverride), g.durationMode, 0, 1.0f);
    // The stored stack row counts from 0 with -1 for none; one is added so that the knob's 0 means
    // none.
    set (StepRow::stackBank, juce::jlimit (0, 12, g.stackBankA + 1), g.stackBankMode, 0, g.probStackA);
    // A stored -1 shows as 0 for the moment; refreshKnobFill puts the right gate and range in
    // place once the stack bank is known.
    cell (StepRow::stackGate, i).value = juce::jmax (0, g.stackNoteGateOverride);
    set (StepRow::ratchetCount, juce::jlimit (1, 8, g.ratchetCount), countMode, 0, g.probRatchet);
    set (StepRow::ratchetType, g.ratchetTiming > 0 ? juce::jmin (RatchetTiming::repeats, g.ratchetTiming) : RatchetTiming::even, timingMode, 0, 1.0f);
    cell (StepRow::ratchetType, i).aux = juce::jlimit (0, maxDelayMs, g.ratchetDelayMs);
    cell (StepRow::ratchetType, i).sync = juce::jlimit (0, 16, g.ratchetDelaySyncValue);

    if (withAlternative)
    {
        auto& alt = cell (StepRow::alternative, i);
        alt.state = stateFromEntryMode (g.alternateIndexMode);
        alt.rangeMax = highestAlternate (mask);
        alt.value = a;
    }

    // A step's own lane count takes precedence, and the bank's count serves steps that have none.
    const auto laneCount = juce::jlimit (0, stepGridLanes, g.midiCcLaneCount > 0 ? g.midiCcLaneCount : bank->midiCcLaneCount);

    for (int k = 0; k < stepGridLanes; ++k)
    {
        const auto row = laneRow (k);

        if (k < laneCount || k < 4)
        {
            // The first four lanes have a second home in slots 12 to 15. With two active lanes,
            // lane 4 (k = 3) is read from slot 15, so its values are still shown.
            const auto& slot = g.ccLanes[(size_t) (k < laneCount ? k : firstFixedSlot + k)];
            set (row, juce::jlimit (0, 127, slot.ccValue), slot.ccShapeMode, slot.ccValueInterp, slot.ccProb);
        }
        else
        {
            set (row, 64, 0, 0, 1.0f);
        }
    }
}

void StepKnobRows::rememberRead()
{
    readCells = cells;
}

void StepKnobRows::loadRowsFromBank()
{
    auto* bank = cueBank();

    if (bank == nullptr)
        return;

    // The remembered alternates belong to the columns of one bank of one model, so a change of
    // either clears them.
    if (loadedModel != model || loadedBank != model->cueBank)
    {
        shownAlternate.fill (0);
        loadedModel = model;
        loadedBank = model->cueBank;
    }

    // While this is set the write methods return at once, so a half-read grid cannot reach the
    // bank.
    const juce::ScopedValueSetter<bool> loading (loadingKnobs, true);
    bank->stackBankSlotCount = 1;
    bank->clockBankSlotCount = 1;

    // All four lists are grown before reading, since readColumn indexes the base list without
    // testing its size.
    for (int a = 1; a <= 4; ++a)
        if ((int) alternateList (*bank, a).size() < stepCount)
            alternateList (*bank, a).resize ((size_t) stepCount);

    resetKnobStates();

    for (int i = 0; i < stepCount; ++i)
        readColumn (i, true);

    refreshKnobFill();
    // Comes after the refill, so that derived Follow values count as read and are not written back
    // as edits.
    rememberRead();
}

//==============================================================================
void StepKnobRows::writeRowFields (IntervalEntry& g, StepRow row, int i)
{
    // The reverse of readColumn for one knob. It writes to the step it is given and leaves the
    // choice of alternate and the snapshot to writeColumn.
    const auto& c = cell (row, i);
    const auto mode = entryModeFromState (c.state);
    const auto curve = juce::jlimit (0, 3, (int) c.curve);

    switch (row)
    {
        case StepRow::direction:
            g.stepDirection = juce::jlimit (-12, 12, c.value);
            break;
        case StepRow::velocity:
            g.velocity = c.value;
            g.velocityMode = mode;
            g.velocityInterp = curve;
            g.probVelocity = fromPercent (c.percent);
            break;
        case StepRow::rest:
            g.stepRest = juce::jlimit (0, 2, c.value);
            g.restMode = mode;
            g.probRest = fromPercent (c.percent);
            break;
        case StepRow::gate:
            // 85 is stored as 0.85, and 100 as -1, meaning no override.
            g.noteLengthOverride = c.value < 100 ? (float) c.value / 100.0f : -1.0f;
            g.gateMode = mode;
            g.gateInterp = curve;
            g.probGate = fromPercent (c.percent);
            break;
        case StepRow::duration:
            // With durations locked no override is stored, whatever the knob shows.
            g.noteDurationOverride = durationLocked ? 0.0f : (float) durationBeats (c.value);
            g.durationMode = mode;
            break;
        case StepRow::stackBank:
        {
            const auto s = juce::jmin (11, c.value - 1);
            // The first entries of the stack lists repeat stackBankA and its mode, so each pair is
            // written together.
            g.stackBankA = g.stackBanks[0] = s;
            g.stackBankMode = g.stackBankModes[0] = s < 0 ? 0 : (c.state == StepKnobState::Anchor ? 2 : 1);
            g.probStackA = fromPercent (c.percent);
            g.stackBankCount = juce::jmax (1, g.stackBankCount);
            break;
        }
        case StepRow::stackGate:
        {
            const auto s = juce::jmin (11, cell (StepRow::stackBank, i).value - 1);
            // -1 is stored when there is no stack; otherwise the gate is held to the number of
            // notes the stack has now.
            g.stackNoteGateOverride = s < 0 || c.value < 0 ? -1 : juce::jmin (stackNoteCount (s), c.value);
            break;
        }
        case StepRow::ratchetCount:
            g.ratchetCount = juce::jlimit (1, 8, c.value);
            g.ratchetCountMode = mode;
            // The joint mode is the larger of the two. Both ratchet rows work it out, since either
            // can be written without the other.
            g.ratchetMode = juce::jmax (g.ratchetCountMode, g.ratchetTimingMode);
            g.probRatchet = fromPercent (c.percent);
            break;
        case StepRow::ratchetType:
            g.ratchetTiming = juce::jlimit (1, 5, c.value);
            g.ratchetTimingMode = mode;
            g.ratchetMode = juce::jmax (g.ratchetCountMode, g.ratchetTimingMode);
            g.ratchetDelayMs = juce::jlimit (0, maxDelayMs, c.aux);
            g.ratchetDelaySyncValue = juce::jlimit (0, 16, c.sync);
            break;
        // Nothing to do here: writeColumn stores the alternate fields itself for each column it
        // writes.
        case StepRow::alternative:
            break;
        case StepRow::lane1:
        case StepRow::lane2:
        case StepRow::lane3:
        case StepRow::lane4:
        case StepRow::lane5:
        case StepRow::lane6:
        case StepRow::lane7:
        case StepRow::lane8:
        default:
            writeLaneFields (g, row, c, mode, curve);
            break;
    }
}

void StepKnobRows::writeLaneFields (IntervalEntry& g, StepRow row, const Cell& c, int mode, int curve)
{
    auto* bank = cueBank();
    const auto laneCount = juce::jlimit (0, stepGridLanes, bank->midiCcLaneCount);
    const auto k = laneOf (row);

    // Cells of lanes beyond the bank's count are shown but not stored.
    if (k >= laneCount)
        return;

    const auto& lane = bank->bankCcLanes[(size_t) k];
    auto& slot = g.ccLanes[(size_t) k];
    // The special matrix number must survive as it is, so the limit of 0..127 is for ordinary
    // controllers.
    slot.ccNumber = lane.ccNumber == MidiCcLane::matrixValue ? lane.ccNumber : juce::jlimit (0, 127, lane.ccNumber);
    slot.ccShape = 0;
    slot.ccShapeMode = mode;
    slot.ccValue = juce::jlimit (0, 127, c.value);
    slot.ccValueInterp = curve;
    slot.ccSlew = juce::jlimit (0, 100, lane.ccSlew);
    slot.ccProb = fromPercent (c.percent);
    g.midiCcLaneCount = laneCount;
    g.midiOutChannel = mappedOutputChannel (bank->separateMidiOutput ? bank->midiOutChannel : model->midiOutChannel);

    // Repeats the first four lanes in slots 12 to 15, where readColumn looks for them once the
    // lane count has dropped below them.
    if (k < 4)
        g.ccLanes[(size_t) (firstFixedSlot + k)] = slot;
}

void StepKnobRows::writeColumn (int i, const std::vector<StepRow>& rows, bool onlyChanged)
{
    auto* bank = cueBank();

    if (bank == nullptr || loadingKnobs || i < 0 || i >= stepCount)
        return;

    // Without the comparison the column is written in any case, even with an empty row list.
    bool any = ! onlyChanged;

    if (onlyChanged)
        for (auto row : rows)
            any = any || ! cell (row, i).sameValues (readCells[(size_t) row][(size_t) i]);

    if (! any)
        return;

    auto& base = (*shownList())[(size_t) i];
    ensureSnapshot (base);

    auto a = shownAlternate[(size_t) i];

    // No alternate is known yet, so the stored index decides, and the result is kept for later
    // reads and writes.
    if (a <= 0)
        shownAlternate[(size_t) i] = a = snapAlternate (base.alternateIndex, base.alternateActiveMask);

    auto& list = alternateList (*bank, a);

    if ((int) list.size() < stepCount)
        list.resize ((size_t) stepCount);

    auto& b = bank->PatternEntries[(size_t) i];
    auto& g = list[(size_t) i];
    const auto& alt = cell (StepRow::alternative, i);
    // The step being written carries its own copy of the alternate fields, whichever list it is
    // in.
    g.alternateIndexMode = entryModeFromState (alt.state);
    g.alternatePlaybackMode = juce::jlimit (0, 2, b.alternatePlaybackMode);
    g.alternateActiveMask = normalisedAlternateMask (b.alternateActiveMask);
    g.alternateIndex = snapAlternate (alt.value, g.alternateActiveMask);

    for (auto row : rows)
    {
        auto& read = readCells[(size_t) row][(size_t) i];

        // Rows that equal what was read are skipped, so a Follow value merely shown does not
        // replace what is stored. After a write the copy is renewed, and the same edit is not
        // written twice.
        if (onlyChanged && cell (row, i).sameValues (read))
            continue;

        writeRowFields (g, row, i);
        read = cell (row, i);
    }

    // Taken after the rows are written, so that the snapshot in the alternate's slot holds the new
    // values.
    copyStepToSnapshot (g, a);
    g.altSnapsInited = true;

    // The addresses differ when the column shows alternate 2, 3 or 4. The base step must then
    // learn the choice, as readColumn starts from it.
    if (&g != &b)
    {
        b.alternateIndex = g.alternateIndex;
        b.alternateIndexMode = g.alternateIndexMode;
        b.alternatePlaybackMode = g.alternatePlaybackMode;
        b.alternateActiveMask = g.alternateActiveMask;
    }
}

void StepKnobRows::propagatePrime()
{
    if (model != nullptr)
        propagatePrimeBank (*model);
}

void StepKnobRows::writeRow (StepRow row)
{
    if (cueBank() == nullptr || loadingKnobs)
        return;

    // The alternative row goes along because the refill before a write may have moved a column to
    // another alternate.
    const std::vector<StepRow> rows { row, StepRow::alternative };

    // All columns are compared, not just the edited one: turning an anchor also changes the Follow
    // steps behind it.
    for (int i = 0; i < stepCount; ++i)
        writeColumn (i, rows, true);

    propagatePrime();
}

void StepKnobRows::commitColumns()
{
    if (cueBank() == nullptr || loadingKnobs)
        return;

    shownList();

    // Covers every knob kind, where writeRow covers one. Methods that are about to switch
    // alternates or reload call it so that no edit in the cells is lost.
    for (int i = 0; i < stepCount; ++i)
        writeColumn (i, allRows(), true);

    propagatePrime();
}

void StepKnobRows::applyColumnToStep (int column, int tab)
{
    if (cueBank() == nullptr || loadingKnobs || column < 0 || column >= stepCount)
        return;

    std::vector<StepRow> rows;

    // 1, 3 and 4 are the Steps, Stacks and MIDI tabs of StepFxTab. Any other tab leaves the list
    // empty, so just the alternate fields and the snapshot are written.
    if (tab == 1)
        rows = { StepRow::direction, StepRow::velocity, StepRow::rest, StepRow::gate, StepRow::duration,
                 StepRow::ratchetCount, StepRow::ratchetType };
    else if (tab == 3)
        rows = { StepRow::stackBank, StepRow::stackGate, StepRow::ratchetCount, StepRow::ratchetType };
    else if (tab == 4)
        for (int k = 0; k < stepGridLanes; ++k)
            rows.push_back (laneRow (k));

    // Written without comparing, so values that a step merely follows are stored in it as well.
    writeColumn (column, rows, false);
    propagatePrime();
}

//==============================================================================
void StepKnobRows::setCcLaneCount (int count)
{
    auto* bank = cueBank();

    if (bank == nullptr)
        return;

    // Must run while the old count holds: lanes beyond the count are not stored, and the reload
    // below would then discard their edits.
    commitColumns();
    const auto old = juce::jlimit (0, stepGridLanes, bank->midiCcLaneCount);
    const auto n = juce::jlimit (0, stepGridLanes, count);

    // Going from two lanes to four gives lanes 3 and 4 the controllers 21 and 11 with no slew, and
    // a value of 0 in the base steps. Lanes that were there keep their settings.
    for (int k = old; k < n; ++k)
    {
        bank->bankCcLanes[(size_t) k] = { defaultLaneNumbers[(size_t) k], 0 };

        for (auto& step : *shownList())
            step.ccLanes[(size_t) k].ccValue = 0;
    }

    bank->midiCcLaneCount = n;
    // Comes before the reload, because readColumn prefers the lane count stored in a step to the
    // bank's.
    pushLaneSettingsToSteps();
    loadRowsFromBank();
    propagatePrime();

    if (onChanged)
        onChanged();
}

void StepKnobRows::pushLaneSettingsToSteps()
{
    auto* bank = cueBank();

    if (bank == nullptr)
        return;

    const auto count = juce::jlimit (0, stepGridLanes, bank->midiCcLaneCount);
    const auto channel = mappedOutputChannel (bank->separateMidiOutput ? bank->midiOutChannel : model->midiOutChannel);

    // Reaches the steps of alternate 1. Those of the other alternates take count, channel and
    // controller numbers through writeLaneFields when their lanes are written.
    for (auto& step : *shownList())
    {
        step.midiCcLaneCount = count;
        step.midiOutChannel = channel;

        for (int k = 0; k < count; ++k)
        {
            const auto& lane = bank->bankCcLanes[(size_t) k];
            auto& slot = step.ccLanes[(size_t) k];
            // Number, slew and shape come from the bank; the step's own value, mode, curve and
            // probability stay untouched.
            slot.ccNumber = lane.ccNumber == MidiCcLane::matrixValue ? lane.ccNumber : juce::jlimit (0, 127, lane.ccNumber);
            slot.ccSlew = juce::jlimit (0, 100, lane.ccSlew);
            slot.ccShape = 0;

            // Copies the whole slot after its settings are in, so that the fixed slot matches the
            // lane it repeats.
            if (k < 4)
                step.ccLanes[(size_t) (firstFixedSlot + k)] = slot;
        }
    }
}
