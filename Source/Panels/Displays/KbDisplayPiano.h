#pragma once

#include "Engine/IntervalSequence.h"
#include "Engine/PlaybackListener.h"
#include "Widgets/KeyboardGeometry.h"
#include "Model/CompiledPattern.h"
#include "Model/PatternBlockState.h"
#include "Model/SequenceSettings.h"
#include "Model/StepRecords.h"
#include "Engine/Realtime/StateLock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <vector>

/** What one lane of a polyphonic pattern plays now. A cleared record has no
    note, no step, no notes and time 0. */
struct PlaybackStepInfo
{
    int lane = 0;
    int note = -1;
    int step = -1;
    std::vector<int> notes;   // the step's stack notes
    juce::uint32 time = 0;    // millisecond counter when the step began

    bool operator== (const PlaybackStepInfo& o) const
    {
        return lane == o.lane && note == o.note && step == o.step && notes == o.notes && time == o.time;
    }
};

/** Notes of another pattern shown over the focused one. */
struct PianoRow
{
    enum Kind
    {
        sharing = 0,   // another pattern that a held input note also reaches
        feeding = 1,   // the patterns that feed the focused pattern's input
        fed = 2        // the patterns that take their input from the focused pattern
    };

    std::vector<int> notes;
    std::set<int> rootNotes;
    std::vector<int> soundingNotes;
    std::vector<int> pastNotes;
    bool noOutput = false;
    int kind = sharing;

    bool operator== (const PianoRow& o) const
    {
        return notes == o.notes && rootNotes == o.rootNotes && soundingNotes == o.soundingNotes
            && pastNotes == o.pastNotes && noOutput == o.noOutput && kind == o.kind;
    }
};

/** One entry of the compiled note list, in playing order. */
struct PianoNoteEntry
{
    int note = 0;
    bool folded = false;   // moved into the pattern's range
    bool rest = false;
    bool closing = false;   // closes a cycle on the fundamental's pitch class

    bool operator== (const PianoNoteEntry& o) const
    {
        return note == o.note && folded == o.folded && rest == o.rest && closing == o.closing;
    }
};

/** The colours of the focused pattern's keys. */
namespace PianoColours
{
    juce::Colour currentPass (bool root, bool noOutput) noexcept;
    juce::Colour nextPass (bool root, bool noOutput) noexcept;
    juce::Colour mainPlaying (bool noOutput) noexcept;
    juce::Colour stackPlaying (bool noOutput) noexcept;
}

/**
    The 88-key strip (notes 21..108) that shows what the focused pattern plays:
    its compiled notes split into passes, root notes, rests and the ends of its
    range; the step being played; the lanes of a polyphonic pattern; the notes
    of related patterns; and the notes held on the input. Pressing and dragging
    on a key plays notes through the callbacks.

    It compiles the focused pattern itself whenever one of the compile inputs
    changes, and repaints only when what it shows changed. Everything runs on
    the message thread except the playing-step updates (`setPlayingStep`,
    `playbackStepChanged`), which any thread may send: off the message thread
    they are handed over lock-free and applied there.
*/
class KbDisplayPiano : public juce::Component,
                       public PlaybackListener,
                       public juce::ChangeListener
{
public:
    struct KeyMarks
    {
        bool root = false;
        bool inCurrent = false, currentPlayed = false, currentRest = false;
        bool inNext = false, nextPlayed = false, nextRest = false;
        bool currentLane = false;
        juce::Colour currentColour;
        bool nextLane = false;
        juce::Colour nextColour;
    };

    struct LaneMark
    {
        bool inCurrent = false, currentPlayed = false, currentRest = false, currentRoot = false;
        bool inNext = false, nextPlayed = false, nextRest = false, nextRoot = false;
    };

    using LaneMarks = std::array<LaneMark, 4>;

    /** Everything a paint derives from the stored state. */
    struct Marks
    {
        std::vector<int> passes;   // the pass of each note-list entry
        int currentEntry = -1;
        int currentPass = 0;
        int nextPass = -1;   // -1: none
        std::map<int, KeyMarks> keys;
        std::map<int, LaneMarks> lanes;      // polyphonic only
        int rangeLow = -1, rangeHigh = -1;   // -1: no range ends
    };

    KbDisplayPiano();
    ~KbDisplayPiano() override;

    std::function<void (int)> onCompiledStepCount;
    std::function<void (int, int)> onNoteOn;
    std::function<void (int, int)> onVelocityChanged;
    std::function<void (int)> onNoteOff;

    //==============================================================================
    void setIntervalSequence (IntervalSequence* sequence);
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void setSequenceSettingsGetter (std::function<SequenceSettings*()> getter);
    /** The lock of the records the getters reach, which the rebuild on a change of the
        interval sequence takes; set by the owner (none: no lock). */
    void setRecordLock (const StateLock* lockOfRecords) noexcept { recordLock = lockOfRecords; }
    void setRuntimeStateGetter (std::function<PatternRuntimeState*()> getter);

    void setCompiledPatterns (const std::vector<IntervalEntry>& entries, int fundamental);
    void setPatternData (int laneMode, const std::vector<IntervalEntry>& laneEntries, int laneEntryCount,
                         bool laneUsesDirection, int laneFoldStepCount, bool laneFlag, int laneCutStepCount,
                         const std::vector<IntervalEntry>* bankListA, const std::vector<IntervalEntry>* bankListB,
                         const std::vector<IntervalEntry>* bankListC);
    void setLoopStateMarker (int marker);

    void setOverlapHighlighting (bool shouldHighlightOverlap);
    void setNoOutput (bool hasNoOutput);
    void setPolyphonicMode (bool isPolyphonic);
    void setLaneNotes (std::array<int, 4> notes);
    void setPolyphonicNotes (std::vector<int> notes);
    void setRows (std::vector<PianoRow> newRows);
    /** Where showing these rows instead of the current ones changes the keyboard's pixels:
        the keys of the rows that change. setRows repaints that and nothing else. */
    juce::RectangleList<int> areaOfRowChanges (const std::vector<PianoRow>& newRows) const;
    void setVoidPatternNotes (const std::vector<int>& notes);

    /** The step that bank engine `lane` (0..3) plays; any thread. */
    void setPlayingStep (int lane, int note, int step);

    /** The step that the primary engine plays; any thread. */
    void playbackStepChanged (int note, int step) override;

    void noteOn (int note);
    void noteOff (int note);
    void clearLiveHighlights();

    /** The millisecond clock that dates the lanes' steps (the system's counter
        unless replaced). */
    void setClock (std::function<juce::uint32()> clock);

    //==============================================================================
    const std::vector<PianoNoteEntry>& getNoteList() const noexcept { return noteList; }
    const std::set<int>& getRootNotes() const noexcept { return rootNoteSet; }
    int getStartNote() const noexcept { return startNote; }
    int getStepCount() const noexcept { return (int) compiledSequence.compiledSteps.size(); }
    int getCurrentNote() const noexcept { return currentNote; }
    int getCurrentStep() const noexcept { return currentStep; }
    const std::vector<int>& getStepNotes() const noexcept { return stepNotes; }
    const std::vector<PlaybackStepInfo>& getLaneSteps() const noexcept { return laneSteps; }
    std::array<int, 4> getLaneNotes() const noexcept { return laneNotes; }
    int getLatestLaneNote() const noexcept { return latestLaneNote; }
    int getLatestLane() const noexcept { return latestLane; }
    const std::set<int>& getHeldNotes() const noexcept { return heldNotes; }
    const std::vector<PianoRow>& getRows() const noexcept { return rows; }
    const std::vector<int>& getVoidPatternNotes() const noexcept { return voidPatternNotes; }
    const std::vector<int>& getPolyphonicNotes() const noexcept { return polyphonicNotes; }
    bool isPolyphonicMode() const noexcept { return polyphonicMode; }
    bool hasNoOutput() const noexcept { return noOutput; }
    /** The cycle length of the last compile (0 while nothing is compiled). */
    int getCycleLength() const noexcept { return compiledSequence.cycleLength; }

    /** The geometry of the keys at the current size. */
    PianoKeyboardGeometry geometry() const noexcept;
    int noteAtPosition (float x, float y) const noexcept;
    int velocityAtPosition (float y, int note) const noexcept;

    /** The passes, key and lane marks and range ends that a paint draws. */
    Marks computeMarks() const;

    /** The note the pattern starts from with these settings, for a pitch class. */
    static int startNoteFor (const SequenceSettings& settings, const PatternRuntimeState& runtime, int pitchClass);

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    class PendingSteps;

    void recompile();
    void compileForDisplay();
    void applyPlayingStep (int lane, int note, int step, juce::uint32 time);
    void ensureLaneRecords();
    int currentNoteIndex() const;
    int assignPasses (Marks&) const;
    void markPassKeys (Marks&) const;
    void markLanes (Marks&, const SequenceSettings*, const PatternRuntimeState*) const;
    void markLaneEntries (Marks&, int lane, int offset) const;
    void markLaneOverlaps (Marks&) const;
    void drawKeys (juce::Graphics&, const PianoKeyboardGeometry&, const Marks&) const;
    void drawWhiteKeys (juce::Graphics&, const PianoKeyboardGeometry&, const Marks&) const;
    void drawBlackKeys (juce::Graphics&, const PianoKeyboardGeometry&, const Marks&) const;
    void drawLanes (juce::Graphics&, const PianoKeyboardGeometry&, const Marks&) const;
    void drawRowsOfOthers (juce::Graphics&, const PianoKeyboardGeometry&) const;
    void drawPlaying (juce::Graphics&, const PianoKeyboardGeometry&) const;
    void drawFeedingAndFed (juce::Graphics&, const PianoKeyboardGeometry&, const Marks&) const;
    void drawHeldNotes (juce::Graphics&, const PianoKeyboardGeometry&) const;
    bool showsKeyAlready (int note, const Marks&) const;
    void drawStripes (juce::Graphics&, const PianoKeyboardGeometry&, int note, juce::Colour, float thickness, float spacing) const;

    /** A key's stripes in one colour, thickness and spacing, at one pixel scale. */
    struct StripeKey
    {
        int note;
        juce::uint32 argb;
        float thickness, spacing, scale;

        bool operator<(const StripeKey& o) const noexcept
        {
            return std::tie (note, argb, thickness, spacing, scale) < std::tie (o.note, o.argb, o.thickness, o.spacing, o.scale);
        }
    };

    static constexpr size_t maxStripeImages = 512;
    /** The stripes drawn so far at the current size; a paint adds what it lacks. */
    mutable std::map<StripeKey, juce::Image> stripeImages;

    //==============================================================================
    IntervalSequence* intervalSequence = nullptr;
    std::function<SequenceSettings*()> getSequenceSettings;
    const StateLock* recordLock = nullptr;
    std::function<PatternRuntimeState*()> getRuntimeState;

    std::vector<int> intervals;
    std::vector<IntervalEntry> entries;
    int fundamental = 0;
    int laneMode = 1;
    std::vector<IntervalEntry> laneEntries;
    std::vector<IntervalEntry> bankListA, bankListB, bankListC;
    int laneEntryCount = 0;
    bool laneUsesDirection = false;
    int laneFoldStepCount = 0;
    int laneCutStepCount = 0;
    bool laneFlag = false;

    std::vector<PianoNoteEntry> noteList;
    std::set<int> rootNoteSet;
    int startNote = -1;

    int currentNote = -1;
    int currentStep = -1;
    std::vector<int> stepNotes;

    bool noOutput = false;
    bool polyphonicMode = false;
    bool overlapHighlighting = false;

    std::vector<int> polyphonicNotes;
    std::array<int, 4> laneNotes { { -1, -1, -1, -1 } };
    int latestLaneNote = -1;
    int latestLane = 0;
    int lastNoteOn = -1;
    std::vector<PlaybackStepInfo> laneSteps;

    std::vector<PianoRow> rows;

    int mouseNote = -1;
    int mouseVelocity = -1;

    std::set<int> heldNotes;
    std::vector<int> heldOrder;

    std::vector<int> voidPatternNotes;

    int loopStateMarker = 0;

    CompiledStepSequence compiledSequence;

    std::function<juce::uint32()> clock;
    std::unique_ptr<PendingSteps> pendingSteps;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KbDisplayPiano)
};
