/*
 * Draws a piano keyboard with the notes of a compiled pattern, the step now playing, the activity
 * of other patterns and the held keys, and turns mouse presses into note callbacks. The pattern
 * setters store their input and run recompile(), which refills noteList, rootNoteSet, startNote
 * and compiledSequence; the live setters change the playback state and ask for a repaint.
 * computeMarks() combines both into records per key, which paint() draws in layers, later ones
 * over earlier ones. Playing steps that arrive off the message thread wait in PendingSteps until
 * that thread applies them.
 */
#include "Panels/Displays/KbDisplayPiano.h"

#include "Engine/PatternCompiler.h"
#include "Widgets/Palette.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
    constexpr int lowestKey = PianoKeyboardGeometry::lowestNote;
    constexpr int highestKey = PianoKeyboardGeometry::highestNote;
    // A lane's step record is drawn for at most this long after its time stamp; drawPlaying()
    // checks the age while painting.
    constexpr juce::uint32 laneStepLifetimeMs = 600;

    bool onKeyboard (int note) noexcept { return note >= lowestKey && note <= highestKey; }

    bool inCurrentPass (const KbDisplayPiano::Marks& marks, size_t entry) noexcept
    {
        return marks.passes[entry] == marks.currentPass;
    }

    // nextPass is -1 when there is no further pass to preview, as is the case while a step is
    // playing.
    bool inNextPass (const KbDisplayPiano::Marks& marks, size_t entry) noexcept
    {
        return marks.nextPass >= 0 && marks.passes[entry] == marks.nextPass;
    }

    /** A key's colour in the current pass: its lanes' overlap shade, or the pass colour. */
    juce::Colour currentColourOf (const KbDisplayPiano::KeyMarks& km, bool noOutput)
    {
        return km.currentLane ? km.currentColour : PianoColours::currentPass (km.root, noOutput);
    }

    juce::Colour nextColourOf (const KbDisplayPiano::KeyMarks& km, bool noOutput)
    {
        return km.nextLane ? km.nextColour : PianoColours::nextPass (km.root, noOutput);
    }

    // Keeps the order of first appearance. Duplicates are dropped because many callers paint with
    // translucent colours, and a key painted twice would come out stronger than its neighbours.
    template <typename Container>
    std::vector<int> distinctOnKeyboard (const Container& notes)
    {
        std::vector<int> result;

        for (auto n : notes)
            if (onKeyboard (n) && std::find (result.begin(), result.end(), n) == result.end())
                result.push_back (n);

        return result;
    }

    void drawBlackKey (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c, float bevel)
    {
        // A bevel taller than the key would make the body negative, so it is held at zero and the
        // darker foot then takes the whole height.
        const auto body = juce::jmax (0.0f, r.getHeight() - bevel);
        g.setColour (c);
        g.fillRect (r.withHeight (body));
        g.setColour (c.brighter (0.18f).withAlpha (0.7f));
        g.fillRect (r.getX(), r.getY(), juce::jmax (1.0f, r.getWidth() * 0.16f), body);
        g.setColour (c.darker (0.35f));
        g.fillRect (r.getX(), r.getY() + body, r.getWidth(), r.getHeight() - body);
        g.setColour (juce::Colours::white.withAlpha (0.15f));
        g.drawLine (r.getX() + 1.0f, r.getY() + body, r.getRight() - 1.0f, r.getY() + body, 1.0f);
        g.setColour (juce::Colours::black.withAlpha (0.78f));
        g.drawRect (r, 1.0f);
    }

    void drawHatchLines (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c, float spacing)
    {
        g.setColour (c);
        const auto h = r.getHeight();

        // The lines run down to the right at 45 degrees. Starting one key height to the left of
        // the key includes those that enter through its left edge.
        for (auto x0 = r.getX() - h; x0 < r.getRight(); x0 += spacing)
            g.drawLine (x0, r.getY(), x0 + h, r.getY() + h, 1.0f);
    }

    void drawWhiteRestHatch (juce::Graphics& g, juce::Rectangle<float> r)
    {
        g.setColour (Palette::pianoRestKey);
        g.fillRect (r);
        drawHatchLines (g, r, Palette::pianoRestHatch.withAlpha (0.35f), 6.0f);
    }

    void drawBlackRestHatch (juce::Graphics& g, juce::Rectangle<float> r, float bevel)
    {
        drawBlackKey (g, r, Palette::pianoRestBlackKey, bevel);
        drawHatchLines (g, r, Palette::pianoRestHatch.withAlpha (0.5f), 5.0f);
    }

    // Paints slanted stripes clipped to the key's outline, so a white key's stripes stay out of
    // its black neighbours. On a key 20 wide and 100 high each line moves 0.58 * 120 = 69.6 to the
    // right on its way up; starting 100 to the left therefore covers the left edge too.
    void paintStripes (juce::Graphics& g, const PianoKeyboardGeometry& geo, int note, juce::Colour c,
                       float thickness, float spacing)
    {
        const auto outline = geo.keyOutline (note);
        const auto b = outline.getBounds();

        if (b.isEmpty())
            return;

        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (outline);
        g.setColour (c);

        for (auto x0 = b.getX() - b.getHeight(); x0 < b.getRight() + b.getHeight(); x0 += spacing)
            g.drawLine (x0, b.getBottom(), x0 + 0.58f * (b.getWidth() + b.getHeight()), b.getY(), thickness);
    }

    // Fills one key as sounding. Notes off the keyboard are ignored, so callers can pass the
    // current note or a stack note unchecked. The dim flag picks the slightly weaker darkening of
    // a black key and has no effect on a white one.
    void drawSoundingKey (juce::Graphics& g, const PianoKeyboardGeometry& geo, int note, juce::Colour c, bool dim)
    {
        if (! onKeyboard (note))
            return;

        if (isBlackKey (note))
        {
            drawBlackKey (g, geo.keyBounds (note), c.darker (dim ? 0.15f : 0.2f), geo.bevel);
            return;
        }

        // This runs after the black keys are painted, so a white key is filled in two parts: the
        // narrow face between the notches of its black neighbours, then the full width below them.
        // One plain rectangle would paint over the black keys.
        const auto x = geo.keyX (note);
        const auto faceWidth = geo.whiteWidth - geo.leftNotch (note) - geo.rightNotch (note);
        g.setColour (c);

        if (faceWidth > 0.0f)
            g.fillRect (x + geo.leftNotch (note), 0.0f, faceWidth, geo.blackHeight);

        g.fillRect (x, geo.blackHeight, geo.whiteWidth, geo.keyHeight - geo.blackHeight);
        g.setColour (Palette::displayKeyOutline);
        g.strokePath (geo.keyOutline (note), juce::PathStrokeType (1.0f));
    }

    // Draws the quarter of a key that belongs to one lane, lane 0 at the top and lane 3 at the
    // foot. The whole key is painted each time and the clip region cuts out the quarter, so
    // hatching and bevel line up with those of a key drawn in full.
    void drawLaneSection (juce::Graphics& g, const PianoKeyboardGeometry& geo, int note, int lane,
                          juce::Colour c, bool rest)
    {
        if (! onKeyboard (note))
            return;

        lane = juce::jlimit (0, 3, lane);
        const auto black = isBlackKey (note);
        const auto r = geo.keyBounds (note);
        const auto q = r.getHeight() / 4.0f;

        juce::Graphics::ScopedSaveState state (g);

        if (black)
            g.reduceClipRegion (r.toNearestIntEdges());
        else
            g.reduceClipRegion (geo.keyOutline (note));

        const auto left = (int) std::floor (r.getX());
        const auto right = (int) std::ceil (r.getRight());
        // The edges are rounded outwards so that neighbouring quarters leave no gap. At a height
        // of 90 a quarter is 22.5: lane 0 ends at 23 and lane 1 starts at 22, sharing one row.
        // Lane 3 takes the key's own height as its end, so rounding in the quarters cannot cut off
        // the last row.
        const auto top = (int) std::floor ((float) lane * q);
        const auto bottom = lane == 3 ? (int) std::ceil (r.getHeight()) : (int) std::ceil ((float) lane * q + q);
        g.reduceClipRegion (juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom));

        if (rest)
        {
            if (black)
                drawBlackRestHatch (g, r, geo.bevel);
            else
                drawWhiteRestHatch (g, r);
        }
        else if (black)
        {
            drawBlackKey (g, r, c.darker (0.18f), geo.bevel);
        }
        else
        {
            g.setColour (c);
            g.fillRect (r);
        }
    }

}

//==============================================================================
namespace PianoColours
{
    juce::Colour currentPass (bool root, bool noOutput) noexcept
    {
        if (noOutput)
            return root ? Palette::pianoSilentRootNote : Palette::pianoSilentNote;

        return root ? Palette::pianoRootNote : Palette::pianoNote;
    }

    // Without output both passes use the same two silent colours, so they differ in colour only
    // for a pattern that has output.
    juce::Colour nextPass (bool root, bool noOutput) noexcept
    {
        if (noOutput)
            return root ? Palette::pianoSilentRootNote : Palette::pianoSilentNote;

        return root ? Palette::pianoNextRootNote : Palette::pianoNextNote;
    }

    juce::Colour mainPlaying (bool noOutput) noexcept { return noOutput ? Palette::pianoSilentPlaying : Palette::pianoPlaying; }
    juce::Colour stackPlaying (bool noOutput) noexcept { return noOutput ? Palette::pianoSilentPlaying : Palette::pianoStackPlaying; }
}

//==============================================================================
/*  Playing-step updates from other threads: the newest update of each lane
    waits in atomics until the message thread takes it. Slot 0 is the primary
    engine's, slots 1..4 the bank engines'. */
class KbDisplayPiano::PendingSteps : private juce::AsyncUpdater
{
public:
    explicit PendingSteps (KbDisplayPiano& ownerToUse) : owner (ownerToUse) {}
    // A queued callback would otherwise reach an owner that is being destroyed.
    ~PendingSteps() override { cancelPendingUpdate(); }

    // Lane -1 is the primary engine and lands in slot 0. The value is stored before the flag,
    // whose release store pairs with the acquire in handleAsyncUpdate(): whoever sees the flag
    // also sees this value or a newer one. A second post before delivery overwrites the first, so
    // just the newest step of a lane is shown.
    void post (int lane, int note, int step)
    {
        auto& slot = slots[(size_t) (lane + 1)];
        slot.value.store (pack (note, step), std::memory_order_relaxed);
        slot.waiting.store (true, std::memory_order_release);
        triggerAsyncUpdate();
    }

    /** Applies what waits; message thread. */
    void deliver() { handleAsyncUpdate(); }

private:
    struct Slot
    {
        std::atomic<juce::uint64> value { 0 };
        std::atomic<bool> waiting { false };
    };

    // Note and step share one 64-bit word so that a reader cannot pair the note of one update with
    // the step of another. The casts through uint32 keep a negative step from spilling into the
    // note's half: note 60 and step -1 become 0x0000003CFFFFFFFF and unpack to 60 and -1.
    static juce::uint64 pack (int note, int step) noexcept
    {
        return ((juce::uint64) (juce::uint32) note << 32) | (juce::uint64) (juce::uint32) step;
    }

    void handleAsyncUpdate() override
    {
        for (size_t i = 0; i < slots.size(); ++i)
        {
            auto& slot = slots[i];

            // The flag is cleared before the value is read. A post that comes in between sets it
            // again and triggers another round, so at worst a value is applied twice; with the
            // order reversed, a new value could be lost.
            if (slot.waiting.exchange (false, std::memory_order_acquire))
            {
                const auto v = slot.value.load (std::memory_order_relaxed);
                // The clock is read at delivery, so a lane record's lifetime starts when the step
                // is applied, not when it was posted.
                owner.applyPlayingStep ((int) i - 1, (int) (juce::uint32) (v >> 32), (int) (juce::uint32) v, owner.clock());
            }
        }
    }

    KbDisplayPiano& owner;
    std::array<Slot, 5> slots;
};

//==============================================================================
KbDisplayPiano::KbDisplayPiano()
    : clock ([] { return juce::Time::getMillisecondCounter(); }),
      pendingSteps (std::make_unique<PendingSteps> (*this))
{
}

KbDisplayPiano::~KbDisplayPiano()
{
    // Goes first, so that a queued step is cancelled while the members it would change still
    // exist.
    pendingSteps.reset();

    if (intervalSequence != nullptr)
        intervalSequence->removeChangeListener (this);
}

//==============================================================================
void KbDisplayPiano::setIntervalSequence (IntervalSequence* sequence)
{
    if (intervalSequence != nullptr)
        intervalSequence->removeChangeListener (this);

    // The sequence is not owned. It must outlive this display or be replaced before it is deleted,
    // since both this method and the destructor unregister from the stored pointer.
    intervalSequence = sequence;

    if (intervalSequence != nullptr)
        intervalSequence->addChangeListener (this);

    recompile();
}

void KbDisplayPiano::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The rebuild reads (and through its owner's callbacks writes) the focused records,
    // which other threads read and restore under their lock.
    const StateLock::ScopedLockIfAny records (recordLock);
    recompile();
}

void KbDisplayPiano::setSequenceSettingsGetter (std::function<SequenceSettings*()> getter)
{
    // The getter is called afresh for each compile and each computation of the marks, so it may
    // return a different record later. With a null getter or a null result the compile leaves the
    // note list empty.
    getSequenceSettings = std::move (getter);
    recompile();
}

void KbDisplayPiano::setRuntimeStateGetter (std::function<PatternRuntimeState*()> getter)
{
    getRuntimeState = std::move (getter);
    recompile();
}

void KbDisplayPiano::setCompiledPatterns (const std::vector<IntervalEntry>& newEntries, int newFundamental)
{
    entries = newEntries;
    fundamental = newFundamental;
    intervals.clear();

    // A zero at the head of the entries is left out of the intervals, while later zeros are kept:
    // entries of 0, 4, 0, 3 give the intervals 4, 0, 3. The entries themselves stay complete, and
    // the compiler receives both lists.
    for (size_t i = 0; i < entries.size(); ++i)
        if (i > 0 || entries[0].semitones != 0)
            intervals.push_back (entries[i].semitones);

    recompile();
}

void KbDisplayPiano::setPatternData (int newLaneMode, const std::vector<IntervalEntry>& newLaneEntries,
                                     int newLaneEntryCount, bool newLaneUsesDirection, int newLaneFoldStepCount,
                                     bool newLaneFlag, int newLaneCutStepCount,
                                     const std::vector<IntervalEntry>* listA, const std::vector<IntervalEntry>* listB,
                                     const std::vector<IntervalEntry>* listC)
{
    laneMode = BankStepMode::played (newLaneMode);
    laneEntries = newLaneEntries;
    laneEntryCount = juce::jmax (0, newLaneEntryCount);
    laneUsesDirection = newLaneUsesDirection;
    laneFoldStepCount = juce::jmax (0, newLaneFoldStepCount);
    laneFlag = newLaneFlag;
    laneCutStepCount = juce::jmax (0, newLaneCutStepCount);
    // The bank lists are copied, with null taken as empty, so the caller's vectors need not live
    // beyond this call even though later compiles use them again.
    bankListA = listA != nullptr ? *listA : std::vector<IntervalEntry>();
    bankListB = listB != nullptr ? *listB : std::vector<IntervalEntry>();
    bankListC = listC != nullptr ? *listC : std::vector<IntervalEntry>();
    recompile();
}

void KbDisplayPiano::setLoopStateMarker (int marker)
{
    loopStateMarker = marker;
    recompile();
}

void KbDisplayPiano::setOverlapHighlighting (bool shouldHighlightOverlap)
{
    if (overlapHighlighting == shouldHighlightOverlap)
        return;

    // The notes do not depend on this flag, only how overlapping lanes are drawn, so a repaint
    // without a compile is enough.
    overlapHighlighting = shouldHighlightOverlap;
    repaint();
}

void KbDisplayPiano::setNoOutput (bool hasNoOutput)
{
    if (noOutput == hasNoOutput)
        return;

    noOutput = hasNoOutput;
    repaint();
}

void KbDisplayPiano::setPolyphonicMode (bool isPolyphonic)
{
    if (polyphonicMode == isPolyphonic)
        return;

    polyphonicMode = isPolyphonic;

    // Leaving the mode forgets the lane notes and the latest note; otherwise they would reappear
    // the next time the mode is switched on. The step records go in both directions.
    if (! polyphonicMode)
    {
        polyphonicNotes.clear();
        laneNotes.fill (-1);
        latestLaneNote = -1;
        latestLane = 0;
        lastNoteOn = -1;
    }

    laneSteps.clear();
    repaint();
}

// laneSteps is either empty or holds exactly four records whose index equals their lane. The lane
// number is written into each one because drawPlaying() skips records whose lane is outside 0 to
// 3.
void KbDisplayPiano::ensureLaneRecords()
{
    if (laneSteps.size() == 4)
        return;

    laneSteps.assign (4, {});

    for (int lane = 0; lane < 4; ++lane)
        laneSteps[(size_t) lane].lane = lane;
}

void KbDisplayPiano::setLaneNotes (std::array<int, 4> notes)
{
    // Values outside 0 to 127 are made -1 before the comparison, so that different ways of saying
    // "no note" do not count as a change.
    for (auto& n : notes)
        if (n < 0 || n > 127)
            n = -1;

    if (notes == laneNotes)
        return;

    ensureLaneRecords();

    for (int lane = 0; lane < 4; ++lane)
    {
        const auto value = notes[(size_t) lane];

        if (value == laneNotes[(size_t) lane])
            continue;

        // A lane falling silent leaves the latest note alone, and markLanes() falls back on it
        // once no lane has a note. If several lanes change in one call, the highest-numbered one
        // with a note wins.
        if (value >= 0)
        {
            latestLaneNote = value;
            latestLane = lane;
        }

        // The step record belonged to the lane's previous note, so it is emptied rather than left
        // to light the old key.
        laneSteps[(size_t) lane] = {};
        laneSteps[(size_t) lane].lane = lane;
    }

    laneNotes = notes;
    repaint();
}

// Takes over the first four distinct notes, clamped to 0 to 127, and works out which one counts as
// the latest.
void KbDisplayPiano::setPolyphonicNotes (std::vector<int> notes)
{
    std::vector<int> list;

    for (auto n : notes)
    {
        n = juce::jlimit (0, 127, n);

        if (std::find (list.begin(), list.end(), n) == list.end() && list.size() < 4)
            list.push_back (n);
    }

    const auto contains = [] (const std::vector<int>& v, int n) { return std::find (v.begin(), v.end(), n) != v.end(); };

    if (! list.empty())
    {
        // The last key pressed wins if it is in the list; otherwise the last note that the
        // previous list lacked. Going from 60, 64 to 60, 64, 67 without a matching key press picks
        // 67. If nothing is new, the latest note stays, or becomes the last of the list when there
        // was none. This has to happen before polyphonicNotes is replaced.
        if (lastNoteOn >= 0 && contains (list, lastNoteOn))
        {
            latestLaneNote = lastNoteOn;
        }
        else
        {
            auto found = false;

            for (auto it = list.rbegin(); it != list.rend(); ++it)
                if (! contains (polyphonicNotes, *it))
                {
                    latestLaneNote = *it;
                    found = true;
                    break;
                }

            if (! found && latestLaneNote == -1)
                latestLaneNote = list.back();
        }
    }

    // The latest note may have changed without a repaint here. It does not show: markLanes() uses
    // it only while there are no polyphonic notes, and an empty list leaves it untouched.
    if (list == polyphonicNotes)
        return;

    polyphonicNotes = std::move (list);
    repaint();
}

void KbDisplayPiano::setRows (std::vector<PianoRow> newRows)
{
    if (newRows == rows)
        return;

    // While other patterns play, a step of one of them repaints one or two keys, not the
    // whole keyboard.
    const auto area = areaOfRowChanges (newRows);
    // The rows are replaced after the area is computed, because the area must also cover the keys
    // that the old rows still colour on screen.
    rows = std::move (newRows);

    for (const auto& r : area)
        repaint (r);
}

juce::RectangleList<int> KbDisplayPiano::areaOfRowChanges (const std::vector<PianoRow>& newRows) const
{
    // A row draws only on the keys of its own notes: the keys of the rows that change, as
    // they are and as they will be, hold every pixel that changes.
    std::vector<int> notes;

    const auto addNotesOf = [&notes] (const PianoRow& row) {
        for (const auto* list : { &row.notes, &row.soundingNotes, &row.pastNotes })
            notes.insert (notes.end(), list->begin(), list->end());

        notes.insert (notes.end(), row.rootNotes.begin(), row.rootNotes.end());
    };

    // Rows are compared by position over the longer of the two lists. An added or removed row has
    // no counterpart and therefore counts as changed.
    for (size_t i = 0; i < juce::jmax (rows.size(), newRows.size()); ++i)
    {
        const auto* before = i < rows.size() ? &rows[i] : nullptr;
        const auto* after = i < newRows.size() ? &newRows[i] : nullptr;

        if (before != nullptr && after != nullptr && *before == *after)
            continue;

        for (const auto* row : { before, after })
            if (row != nullptr)
                addNotesOf (*row);
    }

    const auto geo = geometry();
    juce::RectangleList<int> area;

    // The outline's stroke reaches half a pixel beyond the key.
    for (auto n : distinctOnKeyboard (notes))
        area.addWithoutMerging (geo.keyOutline (n).getBounds().getUnion (geo.keyBounds (n)).getSmallestIntegerContainer().expanded (2));

    return area;
}

void KbDisplayPiano::setVoidPatternNotes (const std::vector<int>& notes)
{
    if (notes == voidPatternNotes)
        return;

    voidPatternNotes = notes;
    repaint();
}

void KbDisplayPiano::setPlayingStep (int lane, int note, int step)
{
    // The lane is held to 0 to 3 because -1 is reserved for the primary engine, whose steps come
    // through playbackStepChanged().
    lane = juce::jlimit (0, 3, lane);

    if (juce::MessageManager::existsAndIsCurrentThread())
        applyPlayingStep (lane, note, step, clock());
    else
        pendingSteps->post (lane, note, step);
}

void KbDisplayPiano::playbackStepChanged (int note, int step)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        applyPlayingStep (-1, note, step, clock());
    else
        pendingSteps->post (-1, note, step);
}

// Makes a step the current one and, in polyphonic mode, records it for its lane; lane -1 stands
// for the primary engine. currentNote, currentStep and stepNotes are shared by all lanes, so the
// update applied last decides which pass computeMarks() treats as current.
void KbDisplayPiano::applyPlayingStep (int lane, int note, int step, juce::uint32 time)
{
    const auto& steps = compiledSequence.compiledSteps;
    // The step comes from playback and may not fit the sequence compiled here, for instance when a
    // shorter pattern was compiled while the step was waiting. Such a step gets no stack notes,
    // and a negative one means that nothing plays.
    auto newStepNotes = step >= 0 && step < (int) steps.size() ? steps[(size_t) step].stackNotes : std::vector<int>();
    auto changed = note != currentNote || step != currentStep || newStepNotes != stepNotes;

    currentNote = note;
    currentStep = step;
    stepNotes = std::move (newStepNotes);

    if (! polyphonicMode)
    {
        changed = changed || ! laneSteps.empty();
        laneSteps.clear();
    }
    else if (lane >= 0)
    {
        ensureLaneRecords();
        PlaybackStepInfo record;
        record.lane = lane;

        // With a negative step the record keeps its initial values apart from the lane, which ends
        // that lane's highlight.
        if (step >= 0)
        {
            record.note = note;
            record.step = step;
            record.notes = stepNotes;
            record.time = time;
        }

        changed = changed || ! (laneSteps[(size_t) lane] == record);
        laneSteps[(size_t) lane] = std::move (record);
    }
    else if (step < 0)
    {
        // A stop reported by the primary engine ends the highlights of all lanes. A running step
        // from it leaves the lane records alone.
        changed = changed || ! laneSteps.empty();
        laneSteps.clear();
    }

    if (changed)
        repaint();
}

void KbDisplayPiano::noteOn (int note)
{
    note = juce::jlimit (0, 127, note);
    // Remembered even when the key is already held, because setPolyphonicNotes() prefers this note
    // as the latest one.
    lastNoteOn = note;

    // The set tells whether the note is new, which keeps heldOrder free of duplicates when a held
    // key is reported again.
    if (heldNotes.insert (note).second)
    {
        heldOrder.push_back (note);
        repaint();
    }
}

void KbDisplayPiano::noteOff (int note)
{
    heldOrder.erase (std::remove (heldOrder.begin(), heldOrder.end(), note), heldOrder.end());

    if (heldNotes.erase (note) > 0)
        repaint();
}

void KbDisplayPiano::clearLiveHighlights()
{
    // laneNotes needs no test of its own: a lane that gets a note also sets latestLaneNote, and
    // the two are reset together.
    if (heldNotes.empty() && heldOrder.empty() && polyphonicNotes.empty() && laneSteps.empty()
        && voidPatternNotes.empty() && latestLaneNote == -1)
        return;

    // The current step and the rows of other patterns are kept; they change through their own
    // setters.
    heldNotes.clear();
    heldOrder.clear();
    polyphonicNotes.clear();
    laneSteps.clear();
    voidPatternNotes.clear();
    laneNotes.fill (-1);
    latestLaneNote = -1;
    latestLane = 0;
    lastNoteOn = -1;
    repaint();
}

void KbDisplayPiano::setClock (std::function<juce::uint32()> newClock)
{
    // The clock is called without a null check while steps are applied and while lanes are
    // painted.
    jassert (newClock != nullptr);
    clock = std::move (newClock);
}

//==============================================================================
void KbDisplayPiano::recompile()
{
    // noteList holds just the main notes, so the stack notes are gathered separately for the
    // comparison.
    const auto stackNotesOfSteps = [this] {
        std::vector<std::vector<int>> notes;

        for (const auto& step : compiledSequence.compiledSteps)
            notes.push_back (step.stackNotes);

        return notes;
    };

    const auto before = computeMarks();
    const auto oldList = noteList;
    const auto oldRoots = rootNoteSet;
    const auto oldStart = startNote;
    const auto oldStacks = stackNotesOfSteps();

    // The copies above have to be taken first, since this call empties and refills the members
    // they were read from.
    compileForDisplay();

    const auto after = computeMarks();

    // Repaint only when something shown changed: the notes, the passes, the
    // range ends or the stack notes that a playing step would light.
    if (noteList == oldList && rootNoteSet == oldRoots && startNote == oldStart && before.passes == after.passes
        && before.rangeLow == after.rangeLow && before.rangeHigh == after.rangeHigh && stackNotesOfSteps() == oldStacks)
        return;

    repaint();
}

// Compiles the stored pattern data and turns the result into the lists that are drawn. All results
// are cleared at the start, so each early return leaves a keyboard without pattern notes and a
// startNote of -1.
void KbDisplayPiano::compileForDisplay()
{
    noteList.clear();
    rootNoteSet.clear();
    compiledSequence = {};
    startNote = -1;

    if (entries.empty() && intervals.empty())
        return;

    if (getSequenceSettings == nullptr || getRuntimeState == nullptr)
        return;

    auto* settings = getSequenceSettings();
    auto* runtime = getRuntimeState();

    if (settings == nullptr || runtime == nullptr)
        return;

    // The method (Once, Finish, Fill) that the loop-state marker names is read
    // by the compiler from the settings' direction bank; the marker only asks
    // for a new compile.
    auto result = compilePattern (intervals, entries, fundamental, *settings, *runtime, laneMode, &laneEntries,
                                  laneEntryCount, laneUsesDirection, laneFoldStepCount, laneCutStepCount, laneFlag,
                                  settings->midiVelocityEnabled, &bankListA, &bankListB, &bankListC);

    // A skipped step is listed as a rest and so appears hatched like one.
    for (const auto& m : result.motions)
        noteList.push_back ({ m.pitch, m.wrapped != 0, m.rest || m.skip, m.cycleEnd });

    rootNoteSet = result.returnPitches;
    startNote = result.startNote;
    // Moved last, because the lines above still read from the result; getStepCount() comes after
    // it.
    compiledSequence = std::move (result);

    const auto stepCount = getStepCount();

    // The callback runs inside recompile(), and under the record lock, if one is set, when a
    // change message started it. A handler that calls a recompiling setter enters this method
    // again.
    if (stepCount > 0 && onCompiledStepCount != nullptr)
        onCompiledStepCount (stepCount);
}

//==============================================================================
int KbDisplayPiano::startNoteFor (const SequenceSettings& settings, const PatternRuntimeState& runtime, int pitchClass)
{
    // With transposing active the pitch class and saved octave play no part. Reference note 60
    // with an octave shift of 1 and a semitone shift of -2 gives 70, then held to the keyboard's
    // range.
    if (settings.midiTransposeActive)
    {
        const auto reference = juce::jlimit (lowestKey, highestKey, runtime.referenceNote);
        return juce::jlimit (lowestKey, highestKey, reference + settings.midiOctaveShift * 12 + settings.midiSemitoneShift);
    }

    auto octave = settings.savedStartingOctave;

    // A saved octave of 9 means that the octave follows the current note: 67 / 12 - 1 = 4. Without
    // a current note it is 4 as well.
    if (octave == 9)
        octave = runtime.currentNote >= 0 ? runtime.currentNote / 12 - 1 : 4;

    // Pitch class 0 in octave 4 gives 0 + 12 * 5 = 60.
    const auto n = pitchClass + 12 * (octave + 1);
    int result;

    // A note just off the keyboard is moved by an octave, which keeps its pitch class. The clamp
    // below may change the pitch class and matters only when one octave is not enough.
    if (n >= lowestKey)
        result = n > highestKey ? n - 12 : n;
    else
        result = n + 12 > highestKey ? n : n + 12;

    return juce::jlimit (lowestKey, highestKey, result);
}

// Finds the noteList entry of the playing step, or -1 when nothing plays. The step number may run
// on over several cycles, so it is reduced first: with 7 steps, step 9 is entry 2.
int KbDisplayPiano::currentNoteIndex() const
{
    const auto stepCount = getStepCount();

    if (currentStep < 0 || stepCount <= 0)
        return -1;

    const auto c = currentStep % stepCount;
    // A list longer than the step count contains closing notes that are not steps of their own.
    // Counting them would shift the entries that follow.
    const auto leaveOutClosing = (int) noteList.size() > stepCount;
    auto counted = 0;

    for (size_t i = 0; i < noteList.size(); ++i)
    {
        if (leaveOutClosing && noteList[i].closing)
            continue;

        if (counted == c)
            return (int) i;

        ++counted;
    }

    return -1;
}

// Derives what the keys show from the compiled notes and the playback state, without changing
// either. The order matters: the passes are numbered first, the current pass is looked up in them,
// and the marking methods then compare entries with it.
KbDisplayPiano::Marks KbDisplayPiano::computeMarks() const
{
    Marks marks;
    const auto passCount = assignPasses (marks);

    marks.currentEntry = currentNoteIndex();
    marks.currentPass = marks.currentEntry >= 0 ? marks.passes[(size_t) marks.currentEntry] : 0;
    // While a step plays, just its own pass is shown. When stopped, the first pass is shown as
    // current and the second, if there is one, as next.
    marks.nextPass = marks.currentEntry >= 0 ? -1 : (passCount >= 2 ? 1 : -1);

    markPassKeys (marks);

    auto* settings = getSequenceSettings != nullptr ? getSequenceSettings() : nullptr;
    auto* runtime = getRuntimeState != nullptr ? getRuntimeState() : nullptr;

    if (polyphonicMode)
    {
        markLanes (marks, settings, runtime);

        // Reads the lane marks that markLanes() has just set and folds them into the marks of the
        // keys.
        if (overlapHighlighting)
            markLaneOverlaps (marks);
    }

    if (settings != nullptr && runtime != nullptr && ! intervals.empty())
    {
        const auto s = startNoteFor (*settings, *runtime, fundamental);
        const auto r = settings->rangeOctaves * 12 + settings->rangeSemitones;
        const auto d = std::accumulate (intervals.begin(), intervals.end(), 0);
        // The range extends from the start note in the direction of the intervals' sum. From 60
        // with one octave and two semitones, r is 14: a rising pattern gets 60 to 74, a falling
        // one 46 to 60, and one with a sum of zero 46 to 74.
        const auto low = d > 0 ? s : s - r;
        const auto high = d < 0 ? s : s + r;
        marks.rangeLow = juce::jlimit (lowestKey, highestKey, low);
        marks.rangeHigh = juce::jlimit (lowestKey, highestKey, high);
    }

    return marks;
}

// Numbers the passes of a pattern that folds back into its range and returns how many there are.
// Without a folded note everything belongs to pass 0.
int KbDisplayPiano::assignPasses (Marks& marks) const
{
    const auto count = noteList.size();
    marks.passes.assign (count, 0);

    const auto anyFolded = std::any_of (noteList.begin(), noteList.end(), [] (const auto& e) { return e.folded; });

    if (! anyFolded || count <= 1)
        return 1;

    const auto sum = std::accumulate (intervals.begin(), intervals.end(), 0);
    auto pass = 0;

    for (size_t i = 1; i < count; ++i)
    {
        const auto note = noteList[i].note;
        const auto previous = noteList[i - 1].note;

        // A step against the overall direction starts a new pass; a repeated note does not. With a
        // rising sum, 60, 64, 67, 62, 65 gets the passes 0, 0, 0, 1, 1.
        if (sum >= 0 ? note < previous : note > previous)
            ++pass;

        marks.passes[i] = pass;
    }

    return pass + 1;
}

// Merges the entries of the current and next pass into one record per key. The flags add up, so a
// key that is both played and rested has both set, and the drawing code lets the played one win.
void KbDisplayPiano::markPassKeys (Marks& marks) const
{
    for (size_t i = 0; i < noteList.size(); ++i)
    {
        const auto& entry = noteList[i];
        const auto current = inCurrentPass (marks, i);
        const auto next = inNextPass (marks, i);

        if (! current && ! next)
            continue;

        auto& km = marks.keys[entry.note];
        km.root = km.root || rootNoteSet.count (entry.note) > 0;

        if (current)
        {
            km.inCurrent = true;
            (entry.rest ? km.currentRest : km.currentPlayed) = true;
        }
        else
        {
            km.inNext = true;
            (entry.rest ? km.nextRest : km.nextPlayed) = true;
        }
    }
}

// Marks, for each lane, the pattern as it sounds when moved to that lane's note. The lane notes
// come from laneNotes, else from polyphonicNotes by position, else from the latest note in its
// last lane; the check is repeated because each fallback fills the same array.
void KbDisplayPiano::markLanes (Marks& marks, const SequenceSettings* settings, const PatternRuntimeState* runtime) const
{
    auto lanes = laneNotes;
    const auto hasLaneNote = [&] { return std::any_of (lanes.begin(), lanes.end(), [] (int n) { return n >= 0; }); };

    if (! hasLaneNote())
        for (size_t i = 0; i < polyphonicNotes.size() && i < 4; ++i)
            lanes[i] = polyphonicNotes[i];

    if (! hasLaneNote() && latestLaneNote >= 0)
        lanes[(size_t) juce::jlimit (0, 3, latestLane)] = latestLaneNote;

    if (! hasLaneNote() || noteList.empty())
        return;

    auto base = startNote;

    if (base < 0 && settings != nullptr && runtime != nullptr)
        base = startNoteFor (*settings, *runtime, fundamental);

    // Without a start note there is nothing to measure a lane's distance from, so no lane is
    // marked.
    if (base < 0)
        return;

    // The offset is the distance from the pattern's start: with a base of 60, a lane on 67 shifts
    // by 7, and the entry 64 is marked on key 71.
    for (int lane = 0; lane < 4; ++lane)
        if (const auto v = lanes[(size_t) lane]; v >= 0)
            markLaneEntries (marks, lane, v - base);
}

void KbDisplayPiano::markLaneEntries (Marks& marks, int lane, int offset) const
{
    for (size_t i = 0; i < noteList.size(); ++i)
    {
        const auto current = inCurrentPass (marks, i);
        const auto next = inNextPass (marks, i);

        if (! current && ! next)
            continue;

        const auto& entry = noteList[i];
        const auto t = entry.note + offset;

        if (! onKeyboard (t))
            continue;

        // Roots are looked up by the note before shifting, because rootNoteSet holds the notes of
        // the pattern as compiled.
        const auto root = rootNoteSet.count (entry.note) > 0;
        auto& lm = marks.lanes[t][(size_t) lane];

        if (current)
        {
            lm.inCurrent = true;

            if (entry.rest)
                lm.currentRest = true;
            else
                lm.currentPlayed = true, lm.currentRoot = lm.currentRoot || root;
        }
        else
        {
            lm.inNext = true;

            if (entry.rest)
                lm.nextRest = true;
            else
                lm.nextPlayed = true, lm.nextRoot = lm.nextRoot || root;
        }
    }
}

// Replaces separate lane sections by one shade per key that deepens with the number of lanes
// playing it. Here k1 and k2 count the lanes that play the key in the current and the next pass;
// r1 and r2 tell whether one of them has a root there, w1 and w2 whether one has a rest.
void KbDisplayPiano::markLaneOverlaps (Marks& marks) const
{
    for (const auto& [note, laneMarks] : marks.lanes)
    {
        int k1 = 0, k2 = 0;
        bool r1 = false, r2 = false, w1 = false, w2 = false;

        for (const auto& lm : laneMarks)
        {
            if (lm.currentPlayed)
            {
                ++k1;
                r1 = r1 || lm.currentRoot;
            }
            else if (lm.currentRest)
                w1 = true;

            if (lm.nextPlayed)
            {
                ++k2;
                r2 = r2 || lm.nextRoot;
            }
            else if (lm.nextRest)
                w2 = true;
        }

        auto& km = marks.keys[note];

        if (k1 > 0)
        {
            km.root = r1;
            km.inCurrent = km.currentPlayed = km.currentLane = true;
            // One lane keeps the plain colour, two darken it by 0.12, three by 0.24 and four by
            // 0.36.
            km.currentColour = PianoColours::currentPass (r1, noOutput).darker ((float) (juce::jmin (k1, 4) - 1) * 0.12f);
        }
        else if (w1)
        {
            km.inCurrent = km.currentRest = true;
        }

        // The next pass is marked only on a key that the current pass leaves free, whether the
        // current mark came from the pattern itself or from a lane.
        if (! km.inCurrent)
        {
            if (k2 > 0)
            {
                km.root = r2;
                km.inNext = km.nextPlayed = km.nextLane = true;
                km.nextColour = PianoColours::nextPass (r2, noOutput).darker ((float) (juce::jmin (k2, 4) - 1) * 0.12f);
            }
            else if (w2)
            {
                km.inNext = km.nextRest = true;
            }
        }
    }
}

//==============================================================================
PianoKeyboardGeometry KbDisplayPiano::geometry() const noexcept
{
    // Built from the present size on each call, so there is no stored layout that a resize would
    // have to update.
    return { (float) getWidth(), (float) getHeight() };
}

int KbDisplayPiano::noteAtPosition (float x, float y) const noexcept
{
    return geometry().noteAtPosition (x, y);
}

int KbDisplayPiano::velocityAtPosition (float y, int note) const noexcept
{
    return geometry().velocityAtPosition (y, note);
}

void KbDisplayPiano::resized()
{
    // The size is not part of the StripeKey, so images made for the old size would still be found
    // and drawn on keys of another shape.
    stripeImages.clear();
    repaint();
}

void KbDisplayPiano::drawStripes (juce::Graphics& g, const PianoKeyboardGeometry& geo, int note, juce::Colour c,
                                  float thickness, float spacing) const
{
    // A key's stripes are many anti-aliased lines clipped to its outline, and the rows of
    // several patterns draw the same ones again and again: each is drawn once into an
    // image of the key, kept until the size changes, and copied from then on.
    const auto bounds = geo.keyOutline (note).getBounds().getSmallestIntegerContainer();

    if (bounds.isEmpty())
        return;

    const auto scale = (float) g.getInternalContext().getPhysicalPixelScaleFactor();
    // The key holds what shapes the pixels apart from the component's size. The scale is included
    // because the same component may be painted at different pixel densities.
    const StripeKey key { note, c.getARGB(), thickness, spacing, scale };
    auto found = stripeImages.find (key);

    if (found == stripeImages.end())
    {
        // Keeps the cache bounded. It is emptied as a whole, and the images still in use are drawn
        // again when next needed.
        if (stripeImages.size() >= maxStripeImages)
            stripeImages.clear();

        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) bounds.getWidth() * scale),
                           juce::roundToInt ((float) bounds.getHeight() * scale), true);
        juce::Graphics ig (image);
        // The key's corner is moved to the origin before scaling: with bounds starting at x = 40
        // and a scale of 2, the point 45 becomes 5 and then 10. Scaling first would shift the key
        // by the wrong distance.
        ig.addTransform (juce::AffineTransform::translation ((float) -bounds.getX(), (float) -bounds.getY()).scaled (scale));
        paintStripes (ig, geo, note, c, thickness, spacing);
        found = stripeImages.emplace (key, std::move (image)).first;
    }

    if (scale == 1.0f)
        g.drawImageAt (found->second, bounds.getX(), bounds.getY());
    else
        g.drawImageTransformed (found->second, juce::AffineTransform::scale (1.0f / scale).translated (bounds.getPosition().toFloat()));
}

//==============================================================================
void KbDisplayPiano::paint (juce::Graphics& g)
{
    g.fillAll (Palette::displayBackground);
    const auto geo = geometry();
    const auto marks = computeMarks();

    // The order of the calls below is the order of the layers: the pattern's keys lie at the
    // bottom and the dots of held notes on top.
    drawKeys (g, geo, marks);

    // With overlap highlighting on, computeMarks() has already merged the lanes into the key
    // marks, so drawKeys() shows them.
    if (polyphonicMode && ! overlapHighlighting)
        drawLanes (g, geo, marks);

    drawRowsOfOthers (g, geo);
    drawPlaying (g, geo);

    for (auto n : distinctOnKeyboard (voidPatternNotes))
        drawSoundingKey (g, geo, n, PianoColours::mainPlaying (noOutput).withAlpha (0.75f), false);

    drawFeedingAndFed (g, geo, marks);
    drawHeldNotes (g, geo);
}

void KbDisplayPiano::drawKeys (juce::Graphics& g, const PianoKeyboardGeometry& geo, const Marks& marks) const
{
    // White keys come first, as their rectangles reach beneath the black ones.
    drawWhiteKeys (g, geo, marks);
    drawBlackKeys (g, geo, marks);
}

void KbDisplayPiano::drawWhiteKeys (juce::Graphics& g, const PianoKeyboardGeometry& geo, const Marks& marks) const
{
    for (int n = lowestKey; n <= highestKey; ++n)
    {
        if (isBlackKey (n))
            continue;

        const auto r = geo.keyBounds (n);
        g.setColour (juce::Colours::white);
        g.fillRect (r);

        const auto found = marks.keys.find (n);

        if (found != marks.keys.end())
        {
            const auto& km = found->second;

            // The current pass hides the next one on the same key, and hatching appears only if
            // the key is rested and not played in the pass shown.
            if (km.inCurrent)
            {
                if (km.currentRest && ! km.currentPlayed)
                    drawWhiteRestHatch (g, r);
                else
                    g.setColour (currentColourOf (km, noOutput)), g.fillRect (r);
            }
            else if (km.inNext)
            {
                if (km.nextRest && ! km.nextPlayed)
                    drawWhiteRestHatch (g, r);
                else
                    g.setColour (nextColourOf (km, noOutput)), g.fillRect (r);
            }
        }

        g.setColour (Palette::displayKeyOutline);
        g.drawRect (r, 1.0f);
        g.setColour (juce::Colours::black.withAlpha (0.1f));
        g.fillRect (r.getX(), r.getBottom() - 3.0f, r.getWidth(), 3.0f);
        g.setColour (juce::Colours::white.withAlpha (0.22f));
        g.drawLine (r.getX() + 1.0f, 1.0f, r.getRight() - 1.0f, 1.0f, 1.0f);

        if (n == marks.rangeLow || n == marks.rangeHigh)
        {
            g.setColour (Palette::pianoRangeMark.withAlpha (0.6f));
            g.drawRect (r, 2.0f);
        }
    }
}

void KbDisplayPiano::drawBlackKeys (juce::Graphics& g, const PianoKeyboardGeometry& geo, const Marks& marks) const
{
    for (int n = lowestKey; n <= highestKey; ++n)
    {
        if (! isBlackKey (n))
            continue;

        const auto r = geo.keyBounds (n);
        drawBlackKey (g, r, Palette::pianoBlackKey, geo.bevel);

        const auto found = marks.keys.find (n);

        if (found == marks.keys.end())
            continue;

        const auto& km = found->second;

        if (km.inCurrent)
        {
            if (km.currentRest && ! km.currentPlayed)
                drawBlackRestHatch (g, r, geo.bevel);
            else
                drawBlackKey (g, r, currentColourOf (km, noOutput).darker (km.root ? 0.3f : 0.2f), geo.bevel);
        }
        else if (km.inNext)
        {
            if (km.nextRest && ! km.nextPlayed)
                drawBlackRestHatch (g, r, geo.bevel);
            else
                drawBlackKey (g, r, nextColourOf (km, noOutput).darker (km.root ? 0.25f : 0.18f), geo.bevel);
        }
    }
}

void KbDisplayPiano::drawLanes (juce::Graphics& g, const PianoKeyboardGeometry& geo, const Marks& marks) const
{
    // Each lane fills its quarter with the first state that applies: played in the current pass,
    // rest in the current pass, then the same two for the next pass.
    for (const auto& [note, laneMarks] : marks.lanes)
    {
        for (int lane = 0; lane < 4; ++lane)
        {
            const auto& lm = laneMarks[(size_t) lane];

            if (lm.currentPlayed)
                drawLaneSection (g, geo, note, lane, PianoColours::currentPass (lm.currentRoot, noOutput), false);
            else if (lm.currentRest)
                drawLaneSection (g, geo, note, lane, {}, true);
            else if (lm.nextPlayed)
                drawLaneSection (g, geo, note, lane, PianoColours::nextPass (lm.nextRoot, noOutput), false);
            else if (lm.nextRest)
                drawLaneSection (g, geo, note, lane, {}, true);
        }
    }
}

void KbDisplayPiano::drawRowsOfOthers (juce::Graphics& g, const PianoKeyboardGeometry& geo) const
{
    for (const auto& row : rows)
    {
        if (row.kind != PianoRow::sharing)
            continue;

        for (auto n : distinctOnKeyboard (row.notes))
        {
            const auto colour = row.noOutput ? Palette::pianoSilentRelated.withAlpha (0.48f)
                                             : (row.rootNotes.count (n) > 0 ? Palette::pianoRootNote : Palette::pianoNote).withAlpha (0.42f);
            drawStripes (g, geo, n, colour, 2.85f, 7.0f);
        }
    }

    // A second loop over the rows, so that the sounding stripes of one pattern are not covered by
    // the resting notes of another that comes later in the list.
    for (const auto& row : rows)
    {
        if (row.kind != PianoRow::sharing)
            continue;

        for (auto n : distinctOnKeyboard (row.soundingNotes))
        {
            const auto colour = row.noOutput ? Palette::pianoSilentSharing.withAlpha (0.66f)
                                             : Palette::pianoPlaying.withAlpha (0.6f);
            drawStripes (g, geo, n, colour, 3.3f, 7.0f);
        }
    }
}

void KbDisplayPiano::drawPlaying (juce::Graphics& g, const PianoKeyboardGeometry& geo) const
{
    const auto mainColour = PianoColours::mainPlaying (noOutput);
    const auto stackColour = PianoColours::stackPlaying (noOutput);

    if (! polyphonicMode)
    {
        // Stack notes are drawn before the main note, which therefore stays on top if both fall on
        // one key.
        for (auto n : stepNotes)
            drawSoundingKey (g, geo, n, stackColour.withAlpha (0.72f), true);

        drawSoundingKey (g, geo, currentNote, mainColour.withAlpha (0.75f), false);
        return;
    }

    // The difference of two unsigned times stays right when the millisecond counter wraps: a
    // record from 0xFFFFFF00 seen at 0x64 is 356 ms old.
    const auto now = clock();
    std::vector<const PlaybackStepInfo*> live;

    for (const auto& record : laneSteps)
        if (record.lane >= 0 && record.lane <= 3 && record.note >= 0 && record.step >= 0
            && now - record.time <= laneStepLifetimeMs)
            live.push_back (&record);

    if (! overlapHighlighting)
    {
        for (const auto* record : live)
        {
            for (auto n : record->notes)
                drawLaneSection (g, geo, n, record->lane, stackColour.withAlpha (0.78f), false);

            drawLaneSection (g, geo, record->note, record->lane, mainColour.withAlpha (0.82f), false);
        }

        return;
    }

    // In overlap mode a key is painted once, with a shade for how often the live records play it.
    // A note that is main in two lanes and stacked in a third counts 3 and is darkened by 0.24; it
    // takes the main colour because one main use is enough.
    std::map<int, int> counts;
    std::set<int> mains;

    for (const auto* record : live)
    {
        ++counts[record->note];
        mains.insert (record->note);

        for (auto n : record->notes)
            ++counts[n];
    }

    for (const auto& [note, c] : counts)
    {
        const auto isMain = mains.count (note) > 0;
        const auto colour = (isMain ? mainColour : stackColour).darker ((float) (juce::jmin (c, 4) - 1) * 0.12f);
        drawSoundingKey (g, geo, note, colour.withAlpha (0.8f), ! isMain);
    }
}

// Tells drawFeedingAndFed() whether something else claims the key, in which case it draws stripes
// that leave the colour beneath visible instead of filling the key. A key that is merely a rest
// does not count.
bool KbDisplayPiano::showsKeyAlready (int note, const Marks& marks) const
{
    const auto found = marks.keys.find (note);

    if (found != marks.keys.end() && (found->second.currentPlayed || found->second.nextPlayed))
        return true;

    // The lane marks are consulted just in the mode that draws them as sections; with overlap
    // highlighting they are already part of marks.keys.
    if (polyphonicMode && ! overlapHighlighting)
    {
        const auto lanes = marks.lanes.find (note);

        if (lanes != marks.lanes.end())
            for (const auto& lm : lanes->second)
                if (lm.currentPlayed || lm.nextPlayed)
                    return true;
    }

    const auto contains = [note] (const std::vector<int>& v) { return std::find (v.begin(), v.end(), note) != v.end(); };

    if (note == currentNote || contains (stepNotes) || contains (voidPatternNotes))
        return true;

    for (const auto& record : laneSteps)
        if (record.note == note || contains (record.notes))
            return true;

    return false;
}

void KbDisplayPiano::drawFeedingAndFed (juce::Graphics& g, const PianoKeyboardGeometry& geo, const Marks& marks) const
{
    const auto feedingColour = Palette::pianoFeeding;

    for (const auto& row : rows)
    {
        if (row.kind != PianoRow::feeding)
            continue;

        for (auto n : distinctOnKeyboard (row.soundingNotes))
        {
            if (showsKeyAlready (n, marks))
                drawStripes (g, geo, n, feedingColour.withAlpha (0.84f), 5.6f, 10.0f);
            else
                drawSoundingKey (g, geo, n, feedingColour, false);
        }
    }

    // Fed rows follow in a loop of their own and so lie above the feeding ones. Within a row the
    // past notes come first, leaving a note that is also sounding with the playing colour on top.
    for (const auto& row : rows)
    {
        if (row.kind != PianoRow::fed)
            continue;

        for (auto n : distinctOnKeyboard (row.pastNotes))
            drawSoundingKey (g, geo, n, Palette::pianoNote.withAlpha (0.76f), false);

        for (auto n : distinctOnKeyboard (row.soundingNotes))
            drawSoundingKey (g, geo, n, Palette::pianoPlaying.withAlpha (0.82f), false);
    }
}

void KbDisplayPiano::drawHeldNotes (juce::Graphics& g, const PianoKeyboardGeometry& geo) const
{
    for (auto n : heldNotes)
    {
        if (! onKeyboard (n))
            continue;

        const auto black = isBlackKey (n);
        // keyX() is used as the centre of a black key but as the left edge of a white one. A white
        // key at 40 with a width of 14 has its centre at 47, so the dot spans 44.5 to 49.5.
        const auto cx = black ? geo.keyX (n) : geo.keyX (n) + geo.whiteWidth / 2.0f;
        const auto bottom = black ? geo.blackHeight : geo.keyHeight;
        const juce::Rectangle<float> dot (cx - 2.5f, bottom - 6.0f, 5.0f, 5.0f);
        g.setColour (Palette::pianoHeldNote);
        g.fillEllipse (dot);
        g.setColour (juce::Colours::white.withAlpha (0.55f));
        g.drawEllipse (dot, 1.0f);
    }
}

//==============================================================================
void KbDisplayPiano::mouseDown (const juce::MouseEvent& e)
{
    const auto n = noteAtPosition (e.position.x, e.position.y);

    if (n < 0)
        return;

    // mouseNote is the one note the mouse holds down, or -1. A note still held from an earlier
    // press is released before the new one starts, so each note-on gets its note-off.
    if (mouseNote >= 0 && onNoteOff != nullptr)
        onNoteOff (mouseNote);

    mouseNote = n;
    mouseVelocity = velocityAtPosition (e.position.y, n);

    if (onNoteOn != nullptr)
        onNoteOn (n, mouseVelocity);
}

void KbDisplayPiano::mouseDrag (const juce::MouseEvent& e)
{
    const auto n = noteAtPosition (e.position.x, e.position.y);

    // Leaving the keys releases the note but does not end the drag: coming back finds mouseNote at
    // -1 and starts a new note below.
    if (n < 0)
    {
        if (mouseNote >= 0 && onNoteOff != nullptr)
            onNoteOff (mouseNote);

        mouseNote = -1;
        mouseVelocity = -1;
        return;
    }

    const auto velocity = velocityAtPosition (e.position.y, n);

    // Moving within one key does not strike it again; a change of height is reported as a new
    // velocity, and an unchanged velocity is not reported.
    if (n == mouseNote)
    {
        if (velocity != mouseVelocity)
        {
            mouseVelocity = velocity;

            if (onVelocityChanged != nullptr)
                onVelocityChanged (n, velocity);
        }

        return;
    }

    // Sliding to another key releases the old note before the new one starts, so the two do not
    // overlap.
    if (mouseNote >= 0 && onNoteOff != nullptr)
        onNoteOff (mouseNote);

    mouseNote = n;
    mouseVelocity = velocity;

    if (onNoteOn != nullptr)
        onNoteOn (n, velocity);
}

void KbDisplayPiano::mouseUp (const juce::MouseEvent&)
{
    // The drag may have ended off the keys, where mouseDrag() has already released the note.
    if (mouseNote < 0)
        return;

    if (onNoteOff != nullptr)
        onNoteOff (mouseNote);

    mouseNote = -1;
    mouseVelocity = -1;
}
