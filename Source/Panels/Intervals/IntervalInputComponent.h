#pragma once

#include "Model/PatternBlockState.h"
#include "Model/SequenceSettings.h"
#include "Model/StepRecords.h"
#include "Engine/Realtime/StateLock.h"
#include "Widgets/IntervalEditorLookAndFeels.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class HoverFadingScrollBars;
class IntervalSequence;

/**
    The "Intervals" table on manuscript paper: the interval sequence of the
    focused pattern, up to 32 rows of an interval, a direction and an ottava,
    each switchable on and off. Every edit is written at once into the block's
    IntervalInputState (through `inputState`), turned into step records and the
    pitch-class cycle of the processor's IntervalSequence, and announced through
    the callbacks.
*/
class IntervalInputComponent : public juce::Component
{
public:
    static constexpr int maxIntervals = 32;
    static constexpr int slotCount = maxIntervals + 1;   // slot 0 stands for the Fundamental row
    static constexpr int uniId = 13;                     // the interval id of "Uni  (+0)"
    static constexpr int minimumContentWidth = 452;
    static constexpr float dotHitRadius = 8.32f;

    /** The scrolled row area: draws the rows and takes the dot presses and drags. */
    class RowContent : public juce::Component
    {
    public:
        explicit RowContent (IntervalInputComponent& ownerToUse) : owner (ownerToUse) {}

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;

    private:
        IntervalInputComponent& owner;
    };

    /** What a row shows for a number of semitones. */
    struct RowShape
    {
        int intervalId = 1;   // 1..12, or uniId
        int ottava = 0;       // 0..2
        bool up = true;

        bool operator== (const RowShape& o) const { return intervalId == o.intervalId && ottava == o.ottava && up == o.up; }
    };

    static int semitonesOf (const RowShape& shape);
    static RowShape shapeOf (int semitones);

    /** The items of the interval combo in list order (the id of an interval is its semitones, "Uni" is 13). */
    struct IntervalItem
    {
        int id;
        const char* text;
    };
    static const std::array<IntervalItem, 13>& intervalItems();

    IntervalInputComponent();
    ~IntervalInputComponent() override;

    /** The focused block's data (not owned); null while no block is focused. */
    IntervalInputState* inputState = nullptr;

    /** Set by the owner while it loads a block: commits then announce the model
        as stored instead of writing the table into it. */
    bool loadingFromModel = false;

    std::function<void (const std::vector<int>& intervals, int fundamentalPitchClass)> onIntervalsChanged;
    std::function<void (const std::vector<IntervalEntry>& steps, int rootPitchClass)> onEntriesChanged;
    std::function<void (const std::vector<int>& intervals)> onIntervalListChanged;
    std::function<void()> onSequenceChanged;
    std::function<void()> onIntervalCountChanged;
    std::function<void()> onLayoutChanged;

    /** The focused pattern's settings and runtime state. The owner clears them
        while no pattern is focused; the panel then takes root and fundamental 0. */
    std::function<const SequenceSettings&()> getSequenceSettings;
    std::function<const PatternRuntimeState&()> getRuntimeState;

    void setIntervalSequence (IntervalSequence* sequence) { intervalSequence = sequence; }
    /** The lock of the block the panel edits: its handlers and paint take it before they read
        or write the block. Set by the owner (none: no lock). */
    void setRecordLock (const StateLock* lockOfRecords) noexcept { recordLock = lockOfRecords; }
    void setOnEntriesChanged (std::function<void (const std::vector<IntervalEntry>&, int)> f) { onEntriesChanged = std::move (f); }
    void setOnIntervalsChanged (std::function<void (const std::vector<int>&, int)> f) { onIntervalsChanged = std::move (f); }
    void setOnIntervalListChanged (std::function<void (const std::vector<int>&)> f) { onIntervalListChanged = std::move (f); }
    void setRuntimeStateGetter (std::function<const PatternRuntimeState&()> f) { getRuntimeState = std::move (f); }
    void setSequenceSettingsGetter (std::function<const SequenceSettings&()> f) { getSequenceSettings = std::move (f); }

    /** Fills the table from *inputState; fires nothing, writes nothing. */
    void loadFromModel();

    /** The state the table shows. The velocity-through flag is the model's own
        (true while there is no model): the table does not show it. */
    IntervalInputState buildIntervalInputState() const;

    /** Writes the table into the model (unless loadingFromModel) and announces it. */
    void commitToModel();

    /** Announces the model as stored, without the IntervalSequence or onSequenceChanged. */
    void publishModel();

    /** The pitch-class cycle of the block the table shows, as the block holds it (a block
        without rows shows a row of its own, which plays nothing); of the table without one. */
    std::vector<int> getIntervalSteps() const;

    /** "F", then a short label per row in use ("P5 ↑ 8va", "Uni"...). */
    std::vector<juce::String> getStepNames() const;

    int getIntervalCount() const noexcept { return intervalCount; }

    /** Add Interval ("+") and Remove Interval ("-"). */
    void addInterval();
    void removeInterval();

    //==============================================================================
    // Geometry of the row area (RowContent coordinates).

    /** The cell of the row at position p (0-based: slot p + 1). */
    juce::Rectangle<int> getCellBounds (int position) const;

    /** The slot (1..intervalCount) whose cell holds the point, or -1. */
    int rowAtPoint (juce::Point<int> p) const;

    /** The slot (1..intervalCount) whose dot holds the point, or -1. */
    int dotAtPoint (juce::Point<float> p) const;

    /** The pitch of the eight lines, in pixels. */
    float getLinePitch() const;

    int getDragRow() const noexcept { return dragRow; }
    bool isRowActive (int slot) const { return slots[(size_t) slot].active; }
    int getRowOttava (int slot) const { return slots[(size_t) slot].ottava; }
    RowShape getRowShape (int slot) const;

    juce::ComboBox& getIntervalCombo (int slot) { return slots[(size_t) slot].interval; }
    juce::TextButton& getDirectionButton (int slot) { return slots[(size_t) slot].direction; }
    juce::ComboBox& getOttavaCombo (int slot) { return slots[(size_t) slot].ottavaBox; }
    juce::TextButton& getAddButton() { return addButton; }
    juce::TextButton& getRemoveButton() { return removeButton; }
    juce::Viewport& getViewport() { return viewport; }
    RowContent& getRowContent() { return rowContent; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    const StateLock* recordLock = nullptr;

    struct Slot
    {
        bool active = true;
        juce::ComboBox interval;
        juce::TextButton direction;
        juce::ComboBox ottavaBox;
        int ottava = 0;
        int velocity = 100;
        int gateTenths = 10;
        int durationValue = 3;
        int stackBankA = -1;
        int ratchetCount = 1;
        int ratchetTiming = 1;
    };

    /** The values a slot carries besides its widgets, for exchanging two rows. */
    struct SlotValues
    {
        bool active;
        RowShape shape;
        int velocity, gateTenths, durationValue, stackBankA, ratchetCount, ratchetTiming;
    };

    void setUpSlot (int index);
    SlotValues valuesOf (int index) const;
    void showValues (int index, const SlotValues& values);
    void showShape (int index, const RowShape& shape);
    void refreshOttavaCombo (int index);
    void setCarriedValues (Slot& slot, const IntervalInputRow& row);
    void updateVisibility();
    void layoutRows();
    void intervalChanged (int index);
    void directionClicked (int index);
    void ottavaChanged (int index);
    void announce (const IntervalInputState& model, bool fromCommit);
    void rootAndFundamental (int& root, int& fundamental) const;

    // Press, drag and release on the row area.
    void pressRows (const juce::MouseEvent& e);
    void dragRows (const juce::MouseEvent& e);
    void releaseRows();
    void paintRows (juce::Graphics& g);

    juce::SharedResourcePointer<NoArrowComboLookAndFeel> intervalLookAndFeel;
    juce::SharedResourcePointer<OttavaLookAndFeel> ottavaLookAndFeel;
    juce::SharedResourcePointer<ManuscriptTextButtonLookAndFeel> buttonLookAndFeel;

    IntervalSequence* intervalSequence = nullptr;
    std::array<Slot, slotCount> slots;
    int intervalCount = 1;
    int dragRow = -1;
    bool dragging = false;

    juce::TextButton removeButton { "-" };
    juce::TextButton addButton { "+" };
    juce::Viewport viewport;
    RowContent rowContent { *this };
    std::unique_ptr<HoverFadingScrollBars> scrollBars;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IntervalInputComponent)
};
