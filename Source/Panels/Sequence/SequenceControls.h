/*
 * Declares a JUCE panel whose widgets, drawn keyboard and clock-read buttons edit one pair of
 * settings objects handed in by pointer. Input arrives through the private click and change
 * handlers or the mouse overrides, and the outcome is announced through the public std::function
 * members. Direction, stack and clock values are held for one bank at a time, so each of these
 * groups has a load method and a commit method to move them in and out. The settings and the lock
 * are held as raw pointers and must stay alive while the panel points at them.
 */
#pragma once

#include "Model/PatternBlockState.h"
#include "Model/SequenceSettings.h"
#include "Engine/Realtime/StateLock.h"
#include "Widgets/CircleKnob.h"
#include "Widgets/Palette.h"
#include "Widgets/SequenceKnobs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

/**
    The control strip of a pattern's sequence settings: the offset keyboard, the
    transpose row (fundamental, octave, shift, range, loop state), the direction,
    clock and stack groups with their banks, and the clock-read buttons. It edits
    the focused block's SequenceSettings and PatternRuntimeState in place and
    reports every change through its callbacks; it keeps working copies only of
    the edited banks and a few per-key flags, which refreshFromSettings writes back.
*/
class SequenceControls : public juce::Component,
                         public juce::TooltipClient
{
public:
    // The callbacks, set and cleared by the owner; unset ones are skipped.
    std::function<void()> onPitchSettingsChanged;
    // Callbacks that carry an argument do not fit fire(), which takes a void() function, so their
    // callers have to test them for being set before the call.
    std::function<void (int loopState)> onLoopStateChanged;
    std::function<void (int resolution)> onClockModeChanged;
    std::function<void()> onSequenceInputChanged;
    std::function<void()> onDirectionBankChanged;
    std::function<void()> onOffsetSettingsChanged;
    std::function<void()> onApplyRequested;
    std::function<void()> onControlsChanged;
    std::function<void()> onStackSettingsChanged;
    std::function<void()> onTransposeModeChanged;
    std::function<void (bool)> onVelocityThroughChanged;
    std::function<void()> onSustainModeChanged;
    std::function<void (bool locked)> onDurationLockChanged;
    std::function<void (bool perStepDirection)> onDirectionReadStateChanged;
    std::function<void()> onStepLayoutChanged;
    std::function<void()> onCommitRequested;
    std::function<void()> onStopPatternRequested;

    /** Set by the owner while it points the controls at other settings and refills
        them; refreshFromSettings then leaves the settings alone. */
    bool loading = false;

    enum Page
    {
        // The values are explicit and not consecutive, so they must not be used to index or count
        // pages. setPage and getPage pass plain int, which also admits numbers that have no name
        // here.
        transposePage = 2,
        stackPage = 4,
        emptyPage = 7
    };

    SequenceControls (SequenceSettings* settings, PatternRuntimeState* runtime);
    ~SequenceControls() override;

    void setSequenceSettings (SequenceSettings* settings, PatternRuntimeState* runtime);
    /** The lock of the settings the panel edits: its handlers, menus and paint take it before
        they read or write them. Set by the owner (none: no lock). */
    void setRecordLock (const StateLock* lockOfRecords) noexcept { recordLock = lockOfRecords; }
    void refreshTransposeModeAndSustain();
    void refreshFromSettings();
    void resetSettingsToDefaults();
    void setVelocityThrough (bool value, bool notify);
    void setPage (int page);
    int getPage() const noexcept { return currentPage; }
    void setClockSyncMode (int mode);
    void setSustainMode (int displayIndex);
    void notifySettingsChanged();
    void setPlayingClockRead (int index);
    int getPlayingClockRead() const noexcept { return playingClockRead; }
    void setStartOffsetLimit (int limit);
    void setLiveNote (int note, bool notify);
    void setReferenceNote (int note);
    void setStepCount (int count);
    // Returns a vector by value: the caller gets its own list, which later edits in the panel do
    // not change.
    std::vector<StkEntry> getStackNotes (int bank) const;
    int getSustainDisplayIndex() const;
    int getClockSyncMode() const;

    //==============================================================================
    // The offset keyboard.
    int keyValue (int pitchClass) const;
    void setKeyValue (int pitchClass, int value);
    void toggleKeyBank (int pitchClass);
    bool isKeyBankMode (int pitchClass) const;
    juce::Rectangle<int> getKeyboardBounds() const noexcept { return keyboardArea; }
    // Float, unlike the whole-pixel keyboard area, so key edges may fall between pixels; keyAt
    // takes a float point for the same reason of scale.
    juce::Rectangle<float> getKeyBounds (int pitchClass) const;
    juce::String getKeyLabel (int pitchClass) const;

    /** The keyboard's pop-up menu: "Optimize Offset". */
    juce::PopupMenu makeOffsetMenu() const;

    // The clock-read buttons.
    int clockReadButtonAt (juce::Point<int> p) const;
    juce::Rectangle<int> getClockReadButtonBounds (int index) const;
    void setClockReadChoice (int index, bool chosen);
    void addClockRead();
    void removeClockRead();
    // Answers from the working copy clockWork, not from the settings object, so it reflects
    // whichever clock bank was loaded last together with any edits made to it since.
    int getClockReadCount() const noexcept { return clockWork.clockReadValue; }
    // An index outside 0 to 31 is clamped instead of rejected: 40 reads circle 31 and -1 reads
    // circle 0. The check is against the array's range and not against getClockReadCount, so a
    // circle beyond the current count still reports its stored flag.
    bool isClockReadChosen (int index) const { return clockWork.clockCircles[(size_t) juce::jlimit (0, 31, index)]; }

    // JUCE's tooltip window asks the component directly under the mouse. Child buttons and combos
    // therefore answer for themselves, and this override covers the parts the panel draws itself.
    juce::String getTooltip() override;

    //==============================================================================
    // Banks.
    void loadDirectionBank (int bank, bool keepRange);
    void commitDirectionBank();
    void loadStackBank (int bank);
    void commitStackBank();
    void setStackNoteCount (int count);
    void loadClockBank (int bank, bool notify);
    // A single clockWork serves all four clock banks, so edits that have not reached the settings
    // when it is refilled are lost. Keep the order commit, then load.
    void commitClockBank();
    void recolourBankButtons();

    void clickDirectionBank (int bank);
    void pinDirectionBank (int bank);
    void clickStackBank (int bank);
    void pinStackBank (int bank);

    // This getter and the next two read the panel's own members, not the settings object.
    int getDirectionStepCount() const noexcept { return dirStepCount; }
    int getStackNoteCount() const noexcept { return stackNoteCount; }
    // A reference to the live member, not a snapshot: its contents change with later edits and
    // bank loads. Copy it to compare before and after.
    const ClockBankSettings& getClockWorkingCopy() const noexcept { return clockWork; }

    /** The "Resolution" knob in Step mode: knob position of a resolution and back. */
    static int stepPositionOfResolution (int resolution);
    // Static, like its counterpart, so it depends on no panel state and can be called without a
    // panel.
    static int resolutionOfStepPosition (int position);
    /** The text the "Resolution" knob shows at a position in a clock mode. */
    static juce::String resolutionText (int clockMode, int position);

    //==============================================================================
    // The widgets, for the owner's layout checks and for tests.
    juce::TextButton& getTransposeButton() noexcept { return transposeButton; }
    juce::TextButton& getVelocityButton() noexcept { return velocityButton; }
    juce::ComboBox& getFundamentalCombo() noexcept { return fundamentalCombo; }
    CircleKnob& getOctaveKnob() noexcept { return octaveKnob; }
    CircleKnob& getShiftKnob() noexcept { return shiftKnob; }
    CircleKnob& getRangeKnob() noexcept { return rangeKnob; }
    juce::TextButton& getLoopButton() noexcept { return loopButton; }
    juce::TextButton& getSustainButton() noexcept { return sustainButton; }
    juce::TextButton& getStepResetButton() noexcept { return stepResetButton; }
    juce::TextButton& getPatternMatrixButton() noexcept { return patternMatrixButton; }
    juce::ComboBox& getSyncCombo() noexcept { return syncCombo; }
    // The index goes straight into the array after a cast, so i must be 0 to 10. A negative value
    // would turn into a huge unsigned one.
    SequenceGreyCircleKnob& getStartOffsetHolder (int i) { return startOffsetHolders[(size_t) i]; }
    // Takes 0 to 11, one more than getStartOffsetHolder accepts.
    SequenceGreyCircleKnob& getTransposeBankHolder (int i) { return transposeBankHolders[(size_t) i]; }
    juce::TextButton& getDirectionButton() noexcept { return directionButton; }
    juce::TextButton& getDirectionMinus() noexcept { return directionMinus; }
    juce::TextButton& getDirectionPlus() noexcept { return directionPlus; }
    CircleKnob& getDirectionStepKnob (int i) { return directionStepKnobs[(size_t) i]; }
    // Valid for 0 to 3; the step knobs of the same group take 0 to 7.
    SequenceBankButton& getDirectionBankButton (int i) { return directionBankButtons[(size_t) i]; }
    SequenceGreyCircleKnob& getArpKnob() noexcept { return arpKnob; }
    SequenceGreyCircleKnob& getGateKnob() noexcept { return gateKnob; }
    juce::TextButton& getRatchetButton() noexcept { return ratchetButton; }
    juce::TextButton& getMethodButton() noexcept { return methodButton; }
    juce::TextButton& getStackMinus() noexcept { return stackMinus; }
    juce::TextButton& getStackPlus() noexcept { return stackPlus; }
    CircleKnob& getStackNoteKnob (int i) { return stackNoteKnobs[(size_t) i]; }
    // Valid for 0 to 11, as there are twelve stack banks against four each for direction and
    // clock.
    SequenceBankButton& getStackBankButton (int i) { return stackBankButtons[(size_t) i]; }
    SequenceBankButton& getClockBankButton (int i) { return clockBankButtons[(size_t) i]; }
    juce::TextButton& getClockModeButton() noexcept { return clockModeButton; }
    SequenceKnobWithLabel& getResolutionKnob() noexcept { return resolutionKnob; }
    juce::ComboBox& getRhythmCombo() noexcept { return rhythmCombo; }
    CircleKnob& getSwingKnob() noexcept { return swingKnob; }
    juce::TextButton& getClockMinus() noexcept { return clockMinus; }
    juce::TextButton& getClockPlus() noexcept { return clockPlus; }

    // JUCE paints a component before its children, so child widgets appear on top of whatever is
    // drawn here.
    void paint (juce::Graphics& g) override;
    // JUCE calls this when the size changes. Switching page or visibility at an unchanged size
    // does not trigger it, so such a change needs an explicit call if the layout depends on it.
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    // JUCE keeps sending drags to the component where the press began, even once the pointer has
    // left it, so positions here may lie outside the panel or the area first pressed.
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

protected:
    /** Shows a pop-up menu and hands its result to `onResult` later (asynchronously). */
    virtual void showPopupMenu (juce::PopupMenu menu, std::function<void (int)> onResult);

private:
    // Widgets and their behaviour.
    void buildTransposeRow();
    void buildShiftAndRangeKnobs();
    void buildPatternButtons();
    void buildDirectionGroup();
    void buildStackGroup();
    void buildClockGroup();
    void styleButton (juce::TextButton& b, const juce::String& text, const juce::String& tooltip,
                      juce::Colour face = Palette::controlFace);
    void styleCombo (juce::ComboBox& c, const juce::String& tooltip);

    void transposeClicked();
    void fundamentalChanged();
    void configureOctaveKnob();
    void octaveChanged (int value);
    void octaveClicked();
    void shiftChanged (int value);
    void shiftToggled();
    void rangeChanged (int value);
    void rangeToggled();
    void applyTransposeVisibility();
    void showFundamental();
    void relabelStartOffsetHolders();
    void refreshKeyHolder (int pitchClass);
    void refreshKeyHolder (int pitchClass, bool transposeMode);
    void refreshAllHolders();
    void deriveKeyFlags();
    int startOffsetBound() const;
    int rootPitchClass() const;

    // What a key of the keyboard edits.
    struct KeyFields
    {
        // These are pointers, so a write through them changes the target itself. Fetch the struct
        // again after the settings have been replaced instead of keeping it.
        int* offset;
        int* bank;
        bool* bankMode;
        SequenceGreyCircleKnob* holder;
        bool isFixedRoot;
    };
    KeyFields fieldsOfKey (int pitchClass);
    // Takes the transpose mode as an argument, where the one-argument overload leaves the caller
    // no say in it.
    KeyFields fieldsOfKey (int pitchClass, bool transposeMode);
    void writeBackKeyHolder (int pitchClass);

    void directionClicked();
    void loopClicked();
    void addDirectionStep();
    void removeDirectionStep();
    void refreshDirectionReadState();
    void ratchetClicked();
    void methodClicked();
    void configureArpKnob (int previousMode);
    void addStackNote();
    void removeStackNote();
    void stackChanged();
    void clockModeClicked();
    void configureResolutionKnob (bool limitValueFirst);
    void resolutionChanged (int position);
    void rhythmChanged();
    void swingChanged (int value);
    void updateClockVisibility();
    void refreshClockReads();
    void setPlayingClockReadSilently (int index);

    // Layouts.
    void layoutTransposePage (juce::Rectangle<int> column);
    void layoutDirectionGroup (juce::Rectangle<int> area);
    void layoutClockGroup (juce::Rectangle<int> area);
    void layoutStackGroup (juce::Rectangle<int> area);
    void paintKeyboard (juce::Graphics& g);
    void paintClockReads (juce::Graphics& g);
    int keyAt (juce::Point<float> p) const;

    void fire (const std::function<void()>& f)
    {
        // Calling an empty std::function throws, hence the test. The function is passed by
        // reference and not copied, so a callback must not clear or replace the very member it is
        // running from.
        if (f) f();
    }

    // Members are destroyed in reverse order, so declaring this ahead of the widgets keeps it
    // alive until they are gone. Keep it above them.
    VeltoVintageControlsLookAndFeel lookAndFeel;
    // Starts at 0, which matches none of the Page values, so no named page is current until one is
    // set.
    int currentPage = 0;

    // Transpose row.
    juce::TextButton transposeButton;
    juce::TextButton velocityButton;
    juce::ComboBox fundamentalCombo;
    CircleKnob octaveKnob { "Oct", {} };
    std::array<SequenceGreyCircleKnob, 11> startOffsetHolders;
    CircleKnob shiftKnob { "Shift", {} };
    bool rootBankMode = false;
    // Eleven flags here plus rootBankMode make twelve, the size of transposeKeyBankModes. Index 11
    // is valid there but out of range here, so the two arrays cannot share an index unchecked.
    std::array<bool, 11> keyBankModes {};
    std::array<bool, 12> transposeKeyBankModes {};
    std::array<SequenceGreyCircleKnob, 12> transposeBankHolders;
    int startOffsetLimit = 0;

    juce::TextButton patternMatrixButton;
    juce::TextButton sustainButton;
    juce::TextButton stepResetButton;
    juce::ComboBox syncCombo;
    juce::TextButton durationButton;

    // Direction group (the loop state and the range belong to the direction bank).
    juce::TextButton loopButton;
    CircleKnob rangeKnob { "Range", {} };
    juce::TextButton directionButton;
    juce::TextButton directionMinus, directionPlus;
    // Components cannot be copied, so each knob is built in place from its own brace pair. The two
    // outer pairs belong to std::array and the plain array inside it. A change of size needs a
    // matching number of entries.
    std::array<CircleKnob, 8> directionStepKnobs { { { "Step", {} }, { "Step", {} }, { "Step", {} }, { "Step", {} }, { "Step", {} }, { "Step", {} }, { "Step", {} }, { "Step", {} } } };
    std::array<SequenceBankButton, 4> directionBankButtons;
    juce::TextButton skipRestButton;
    // There are eight step knobs, so a dirStepCount above 8 would index past directionStepKnobs.
    // It starts at 1, whereas stackNoteCount starts at 0.
    int directionState = 0, dirStepCount = 1, loopState = 0;
    bool skipRest = false;

    // Stack group.
    SequenceGreyCircleKnob arpKnob, gateKnob;
    juce::TextButton ratchetButton, methodButton;
    juce::TextButton stackMinus, stackPlus;
    std::array<CircleKnob, 8> stackNoteKnobs { { { "Stack", {} }, { "Stack", {} }, { "Stack", {} }, { "Stack", {} }, { "Stack", {} }, { "Stack", {} }, { "Stack", {} }, { "Stack", {} } } };
    std::array<SequenceBankButton, 12> stackBankButtons;
    int stackNoteCount = 0, ratchetMode = 0, method = 0;
    bool reachIgnoresMethod = false;
    juce::Rectangle<int> stackStripArea;

    // Clock group.
    juce::TextButton clockModeButton;
    SequenceKnobWithLabel resolutionKnob { {}, {} };
    juce::ComboBox rhythmCombo;
    CircleKnob swingKnob { {}, {} };
    juce::TextButton clockMinus, clockPlus;
    std::array<SequenceBankButton, 4> clockBankButtons;
    CircleKnob stepsKnob { "Steps", {} };
    ClockBankSettings clockWork;
    int syncWork = 0;
    // -1 lies outside the button indices, which start at 0, so initially no button matches as the
    // playing one.
    int playingClockRead = -1;
    // A default rectangle is empty and contains no point, so a hit test against it fails until a
    // layout has assigned it.
    juce::Rectangle<int> clockReadArea;
    bool paintingClockReads = false;
    bool paintedState = false;
    // Starts at -1 so that it differs from any real button index, including 0.
    int lastPaintedIndex = -1;

    // Offset keyboard.
    juce::Rectangle<int> keyboardArea;
    // -1 stands for no key, since pitch classes run from 0 to 11. Test for it before using the
    // value as an index.
    int pressedKey = -1;
    float pressY = 0.0f;
    int pressStartValue = 0;
    bool keyMoved = false;
    bool groupDrag = false;
    // One value for each of the twelve pitch classes, where pressStartValue has room for a single
    // key.
    std::array<int, 12> groupStartValues {};

    SequenceSettings* settings = nullptr;
    PatternRuntimeState* runtime = nullptr;
    // Null means that no lock is taken, so code using it has to test the pointer first.
    const StateLock* recordLock = nullptr;

    // Lets a juce::WeakReference to the panel become null when the panel is destroyed. Pop-up
    // results arrive later, possibly after that, so a deferred callback should hold such a
    // reference and check it instead of capturing a bare this.
    JUCE_DECLARE_WEAK_REFERENCEABLE (SequenceControls)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequenceControls)
};
