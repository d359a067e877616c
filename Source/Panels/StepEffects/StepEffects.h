#pragma once

#include "Panels/StepEffects/StepBankStrip.h"
#include "Panels/StepEffects/StepCutFoldKnobs.h"
#include "Panels/StepEffects/StepEmbeddedPanels.h"
#include "Panels/StepEffects/StepFxRules.h"
#include "Panels/StepEffects/StepKnobRows.h"
#include "Panels/StepEffects/StepLaneControls.h"
#include "Panels/StepEffects/StepFxLookAndFeels.h"
#include "Panels/StepEffects/StepMidiRouting.h"
#include "Panels/StepEffects/StepPatternMatrix.h"
#include "Panels/StepEffects/StepPatternTitle.h"
#include "Panels/StepEffects/StepPlayControls.h"
#include "Panels/StepEffects/StepStackNoteCounts.h"
#include "Panels/StepEffects/StepTabStrip.h"
#include "Widgets/SequenceKnobs.h"
#include "Widgets/CircleKnob.h"
#include "Widgets/HoverFadingScrollBars.h"
#include "Model/StepFxRecords.h"
#include "Engine/Realtime/StateLock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/** The view of the live bank that the editor hands to the engines' builds. */
struct StepFxBankView
{
    int mode = 1;
    std::array<const std::vector<IntervalEntry>*, 4> lists {};
    int stepCount = 1;
    bool usesDirection = false;
    int foldStepCount = 0;
    int cutStepCount = 0;
    bool perStepDirection = false;
};

/**
    The panel where a pattern's steps are shaped: a header with the pattern's
    title, load and save, play mode, sync, velocity-through and MIDI routing; a
    tab strip ("Intervals | Steps Stacks Midi Matrix") with Cut, Fold, the
    mono/poly choice and the bank buttons A-D; and a scrolling area with one band
    of knobs per step of the bank being edited (the cue bank).

    It edits the `StepFxPattern` it is given in place and tells its owner through
    the callback members. The interval editor and the sequence controls are not
    its children: the owner moves them into getEmbeddedPanelBounds() whenever
    onLayoutChanged fires.

    Its parts are classes of their own: the pattern title (StepPatternTitle), the
    play controls (StepPlayControls), the MIDI routing boxes (StepMidiRouting),
    the tabs (StepTabStrip), the Cut and Fold knobs (StepCutFoldKnobs), the bank
    buttons (StepBankStrip), the lane header (StepLaneControls), the pattern
    matrix (StepPatternMatrix), the knob rows' logic (StepKnobRows) and the stack
    note counts (StepStackNoteCounts). The panel builds and lays them out and keeps
    the step knobs and the shown steps; the parts call the owner's callbacks on it.

    Everything runs on the message thread except setPlayingStep(), which any
    thread may call.
*/
class StepEffects : public juce::Component,
                    private juce::Timer
{
public:
    /** A pattern's place in a madrigal, as the owner reports it. */
    struct MadrigalRoutingContext
    {
        bool inMadrigal = false;
        bool takesMadrigalInput = true;
        bool feedsMadrigalOutput = true;
        std::vector<std::pair<int, juce::String>> otherMembers;
    };

    /** The pattern's play settings that live outside this panel. */
    using PermanentSequenceControlState = StepPlaySettings;

    using BankButton = StepBankButton;

    /** The scrolled area behind the step knobs: stripes, labels, the playing row. */
    class RowContent : public juce::Component
    {
    public:
        explicit RowContent (StepEffects& owner) : panel (&owner) {}
        void paint (juce::Graphics& g) override;

    private:
        friend class StepEffects;
        StepEffects* panel;
    };

    /** The kinds of step knobs, one per column of a step row. */
    using Knob = StepRow;

    explicit StepEffects (StepFxPattern* model);
    ~StepEffects() override;

    //==============================================================================
    // Callbacks to the owner; an empty one is skipped.
    std::function<void()> onLayoutChanged;
    std::function<void()> onLoadPatternClicked;
    std::function<void()> onSavePatternClicked;
    std::function<void (const juce::File&)> onPatternFileChosen;
    std::function<void (int)> onSustainModeChanged;
    std::function<void()> onStopPatternRequested;
    std::function<void (bool)> onVelocityThroughChanged;
    std::function<void (int)> onPatternSyncChanged;
    std::function<void (int)> onShiftChanged;
    std::function<void (int)> onWideShiftChanged;
    std::function<void (bool)> onWideShiftToggled;
    std::function<void()> onChanged;
    std::function<void (int previousBank, int newBank, bool copyFromFirst)> onCurrentBankChanged;
    std::function<void (int source, int target)> onBankPasted;
    std::function<void (int a, int b)> onBanksSwapped;
    std::function<void (int bank)> onBankReset;
    std::function<void (int bank, bool active)> onBankActiveChanged;
    std::function<void (int, int, bool)> onPrimeBankChanged;
    std::function<std::vector<std::pair<int, juce::String>>()> getPatternChoices;
    std::function<bool (int pool)> canUsePoolInput;
    /** After a pool that canUsePoolInput refused was chosen as MIDI In; the box shows the input kept. */
    std::function<void()> onPoolInputRefused;
    std::function<MadrigalRoutingContext (const StepFxPattern&)> getMadrigalRoutingContext;
    std::function<void (bool takes, int sourceMember)> onMadrigalInputChosen;
    std::function<void (bool feeds)> onMadrigalOutputChosen;
    /** A MIDI In choice the panel has stored (an input code and, for code 1000, the
        source pattern), for the owner to rebuild the routes; then onChanged follows. */
    std::function<void (int code, int sourcePattern)> onMidiInputRouteChosen;
    /** A MIDI Out choice the panel has stored (1..16, or 18 for none); then onChanged follows. */
    std::function<void (int channel)> onMidiOutputChannelChosen;

    // Getters, installed through their setters.
    void setStepNamesGetter (std::function<std::vector<juce::String>()> getter);
    void setIntervalStepsGetter (std::function<std::vector<int>()> getter);
    void setStackNoteCountGetter (std::function<int (int row)> getter);
    void setPermanentSequenceControlStateGetter (std::function<PermanentSequenceControlState()> getter);

    //==============================================================================
    void setModel (StepFxPattern* newModel);
    StepFxPattern* getModel() const noexcept { return model; }
    /** The lock of the records the panel edits: its handlers, menus, timer and paint take it
        before they read or write them. Set by the owner (none: no lock). */
    void setRecordLock (const StateLock* lockOfRecords) noexcept
    {
        recordLock = lockOfRecords;
        patternTitle.setRecordLock (lockOfRecords);
        bankStrip.setRecordLock (lockOfRecords);
        midiRouting.setRecordLock (lockOfRecords);
        playControls.setRecordLock (lockOfRecords);
        laneControls.setRecordLock (lockOfRecords);
    }
    void reloadFromModel (bool resetSlotCounts);
    void refreshSteps();
    void setPatternTitle (const juce::String& name, const juce::String& title);
    void setVoidPatternMode (bool isVoid);

    /** The header's pattern browser, title, load and save buttons. */
    StepPatternTitle& getPatternTitle() noexcept { return patternTitle; }
    void setDurationLocked (bool locked);
    void setPerStepDirectionActive (bool active);
    void refreshStepNames();
    bool refreshStackNoteCounts();
    void applyPlayedAlternates (const std::vector<IntervalEntry>& steps);

    //==============================================================================
    // The "Matrix" tab: the shown pattern's eight matrix rows.
    static constexpr int matrixRowCount = StepPatternMatrix::matrixRowCount;

    StepPatternMatrix& getPatternMatrix() noexcept { return patternMatrix; }
    bool isMatrixTabShown() const noexcept { return matrixTabShown; }

    //==============================================================================
    // MIDI routing of the pattern (StepEffectsRouting.cpp).

    /** Normalises the routing fields, announces what that changed, and brings the
        MIDI In, Out, multiplier and Mono / Poly boxes up to date. */
    void refreshMidiRouting();
    /** The MIDI In, Out and clock multiplier boxes. */
    StepMidiRouting& getMidiRouting() noexcept { return midiRouting; }
    void showStepAlternate (int step, int alternate);

    /** The bank the focused pattern plays now (-1 none); the editor keeps it. */
    int playingBank = -1;

    /** Stores the playing step (negative values as -1) and, when it changed,
        repaints the rows later on the message thread. Any thread may call it. */
    void setPlayingStep (int step);

    StepFxBankView getCurrentBankView() const;
    int getSequenceControlsPage() const;
    juce::Rectangle<int> getEmbeddedPanelBounds() const;

    /** The interval editor and the sequence controls, which the owner keeps
        (either may be null). From now on the panel moves the one the shown tab
        needs into getEmbeddedPanelBounds() and shows it, and hides the other,
        whenever the tab or the panel's layout changes; the owner still picks
        the sequence controls' page (getSequenceControlsPage) on onLayoutChanged. */
    void setEmbeddedPanels (juce::Component* intervalEditor, juce::Component* sequenceControls);
    void togglePatternMatrixTab();
    void setTab (int tab);

    /** Shows the pattern's play mode, velocity through, sync and shift as its settings hold
        them now (after a bank switch has loaded another layer of them). */
    void refreshPermanentControls();

    //==============================================================================
    int getCurrentTab() const noexcept { return currentTab; }
    int getStepCount() const noexcept { return stepCount; }
    int getPlayingStep() const noexcept { return playingStep.load(); }
    bool isDurationLocked() const noexcept { return durationLocked; }
    bool isVoidPatternMode() const noexcept { return voidPatternMode; }
    bool isPerStepDirectionActive() const noexcept { return perStepDirectionActive; }
    int getShownAlternate (int step) const;
    int getCcLaneCount() const;
    const std::vector<juce::String>& getStepNames() const noexcept { return stepNames; }
    /** The stack rows' note counts the panel last read, for each bank. */
    const StepStackNoteCounts& getStackNoteCounts() const noexcept { return stackNoteCounts; }

    /** How many repaints of the rows a change of the playing step has brought
        to the message thread so far. */
    int getPlayingStepRepaints() const noexcept { return playingStepRepaints; }

    StepColumnLayout computeColumnLayout() const;

    CircleKnob& getStepKnob (Knob kind, int step);
    /** The tab buttons. */
    StepTabStrip& getTabStrip() noexcept { return tabStrip; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    RowContent& getRowContent() noexcept { return rowContent; }
    /** The Cut and Fold knobs. */
    StepCutFoldKnobs& getCutFoldKnobs() noexcept { return cutFold; }
    juce::ComboBox& getMonoPolyBox() noexcept { return monoPolyBox; }
    /** The play mode and sync boxes, the step reset and velocity buttons and the shift knob. */
    StepPlayControls& getPlayControls() noexcept { return playControls; }
    /** The MIDI tab's lane knobs and the buttons that add and remove lanes. */
    StepLaneControls& getLaneControls() noexcept { return laneControls; }

    /** The values, states and curves behind the step knobs. */
    StepKnobRows& getKnobRows() noexcept { return knobRows; }

    /** The bank buttons A-D, their menu, the copied bank and the latched banks. */
    StepBankStrip& getBankStrip() noexcept { return bankStrip; }

    /** "Add MIDI CC Lane" and "Remove MIDI CC Lane". */
    void setCcLaneCount (int count);

    /** The rectangle of the header box that paint fills. */
    juce::Rectangle<int> getHeaderBounds() const;

    /** The rectangles of the eight pattern matrix rows, in the panel's coordinates. */
    std::array<juce::Rectangle<int>, 8> getMatrixRowBounds() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** One tick of the 12 Hz timer. */
    void timerCallback() override;

private:
    struct BodyMetrics
    {
        int T = 0, W = 0, H = 0, C = 0, A = 0, bodyTop = 0, bodyH = 0, tabY = 0, th = 0;
    };

    BodyMetrics computeBodyMetrics() const;
    void layoutHeader (juce::Rectangle<int> r);
    void layoutTabStrip (const BodyMetrics&);
    void layoutStepRows (const BodyMetrics&);
    void paintMatrixRows (juce::Graphics&);
    void paintStepColumnHeads (juce::Graphics&, juce::Rectangle<int> view);
    void pushLaneSettingsToSteps();
    int headerRightPartWidth() const;
    bool inputIsAnotherPattern() const;
    void layoutStepRow (int step, int y, const StepColumnLayout& layout);
    void hideStepRow (int step);
    void updateVisibility();
    void configureStepKnob (Knob kind, int step);
    void stepKnobChanged (Knob kind, int step);
    void notifyChanged();
    void updateTimer();
    void repaintRows();

    void wireShapingControls();

    void wireShapingKnob (Knob kind, int step);
    void wireStepKnobMenus (Knob kind, int step);
    void syncKnobRows();
    void showKnobRows();
    void wireBankStripAndRouting();
    void refreshAfterBankContents (int bank);
    void cutChanged (int value);
    void foldChanged (int position);
    void refreshCutFoldKnobs();

    void monoPolyChosen();
    void reloadAfterBankChoice();

    // The step rows and the model. Reading and writing are kept to the values
    // of the shown tab; the knob states, their curves and the stored modes are
    // handled by the rows' own logic.
    void rebuildStepColumns();
    std::vector<juce::String> buildStepLabels (const std::vector<int>& intervalSteps) const;
    void loadRowsFromBank();
    void storeShownSteps();
    void refreshStackGateKnobs();
    void reloadKnobsShowingAlternates();
    StepFxBank* cueBankOf() const;
    // The panel's controls, made and wired once by the constructor.
    void buildBankControls();
    void buildHeaderControls();
    void buildShiftAndLaneKnobs();
    std::vector<IntervalEntry>* shownList() const;

    StepFxPattern* model = nullptr;
    const StateLock* recordLock = nullptr;
    int currentTab = 0;
    bool matrixTabShown = false;
    std::atomic<int> playingStep { -1 };
    int stepCount = 1;
    std::vector<juce::String> stepNames;
    std::vector<int> lastIntervalSteps;
    bool perStepDirectionActive = false;
    bool durationLocked = false;
    bool voidPatternMode = false;
    std::array<int, maxStepRows> shownAlternate {};
    StepStackNoteCounts stackNoteCounts;
    bool loadingKnobs = false;
    int playingStepRepaints = 0;

    StepKnobRows knobRows;

    std::function<std::vector<juce::String>()> getStepNamesGetter;
    std::function<std::vector<int>()> getIntervalSteps;

    StepEmbeddedPanels embeddedPanels;

    VeltoVintageControlsLookAndFeel controlsLookAndFeel;
    juce::SharedResourcePointer<StepFxNoArrowComboLookAndFeel> comboLookAndFeel;
    juce::SharedResourcePointer<StepFxPatternTitleBrowserLookAndFeel> titleLookAndFeel;

    StepTabStrip tabStrip { controlsLookAndFeel };
    StepPatternTitle patternTitle { *this, titleLookAndFeel.get() };
    StepCutFoldKnobs cutFold;
    StepBankStrip bankStrip { *this, controlsLookAndFeel };
    juce::ComboBox monoPolyBox;
    StepPlayControls playControls { *this };
    StepMidiRouting midiRouting { *this };
    StepLaneControls laneControls { *this };

    juce::Viewport viewport;
    RowContent rowContent { *this };
    std::unique_ptr<HoverFadingScrollBars> scrollBars;
    std::array<std::array<std::unique_ptr<CircleKnob>, maxStepRows>, stepRowKinds> stepKnobs;
    StepPatternMatrix patternMatrix { *this, controlsLookAndFeel };

    // Made on the message thread, so that any thread may copy it to post a repaint.
    juce::Component::SafePointer<StepEffects> selfReference;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepEffects)
};
