#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class VeltoAudioProcessor;
class IntervalInputComponent;
class SequenceControls;
class StepEffects;
class CommentsBinding;
struct PatternBlock;
struct PatternBuildRequest;

/**
    The focused pattern: which block the panels edit, how they are pointed at it and filled
    from it, and how their edits reach the processor. The interval editor, the sequence
    controls and the step effects panel edit the focused block's records in place on the
    message thread; the audio thread never reads those records, it plays what the processor
    built from them. Every edit therefore ends in apply, whose rebuild installs the new
    pattern under the processor's lock.

    It also keeps the sequence settings of the focused block's four banks: the sequence
    controls edit the block's settings in place; the bank layers follow as banks are
    switched, pasted, swapped and reset.

    The bindings call it directly. What is the window's (its displays and its layout) goes
    out through the connections at the end; unset, they do nothing.
*/
class FocusedPattern
{
public:
    /** The panels that edit the focused block, and the comment's binding. */
    struct Panels
    {
        IntervalInputComponent& intervals;
        SequenceControls& controls;
        StepEffects& steps;
        CommentsBinding& comments;
    };

    FocusedPattern (VeltoAudioProcessor& processor, Panels panels);

    /** The processor's focused block, or nullptr. */
    PatternBlock* getBlock() const;
    bool isVoid() const;

    //==============================================================================
    /** Focuses the block: the outgoing block takes what the panels show, the panels then
        edit the incoming one. The block focused already is only shown again, unless forced. */
    void select (int index, bool force);

    /** The panels refill from the focused block, which the processor then rebuilds. */
    void refresh();

    /** The processor rebuilds the focused pattern from its records (keepPosition: it plays
        on from its place). Nothing happens while a pattern loads or no pattern shows. */
    void apply (bool keepPosition);

    /** The processor rebuilds a block's pattern in place; the focused one with the step
        count its bank shows. */
    void applyBlock (int index);

    /** The panels edit the block's records from now on. */
    void pointPanelsAt (PatternBlock& block);
    /** Points the panels at nothing, before the blocks they edit may go. */
    void detachPanels();
    /** Whether the panels edit the focused block's records, or were let go of on purpose. */
    bool panelsShowFocusedBlock() const;
    /** Points the panels back at the focused block when they still point into another one. */
    void keepPanelsOnFocusedBlock();
    /** The focused block takes what the panels show of it. */
    void flushPanels();
    /** The step effects panel shows the focused block's records again, after others (the madrigals) changed them. */
    void reloadStepEffects();

    /** While the window shows no pattern, the panels' edits reach no block. */
    bool isShowingNone() const noexcept { return showingNone; }
    void setShowingNone (bool none) noexcept { showingNone = none; }

    //==============================================================================
    int getCurrentBank() const noexcept { return currentBank; }
    void setCurrentBank (int bank) noexcept;

    /** While a pattern is loaded into the panels, their edits rebuild nothing. */
    bool isLoading() const noexcept { return loading; }
    void setLoading (bool isLoadingNow) noexcept { loading = isLoadingNow; }

    /** Marks a pattern as loading for its lifetime, then gives the flag its old value back. */
    class ScopedLoading
    {
    public:
        explicit ScopedLoading (FocusedPattern& pattern) : owner (pattern), wasLoading (pattern.loading) { owner.loading = true; }
        ~ScopedLoading() { owner.loading = wasLoading; }

    private:
        FocusedPattern& owner;
        const bool wasLoading;
        JUCE_DECLARE_NON_COPYABLE (ScopedLoading)
    };

    /** Around a bulk refill: sets the interval editor's and the sequence controls' loading
        flags, and the pattern's when asked, and gives all of them their old values back when
        it ends, so that no panel writes half-filled state back. */
    class ScopedRefill
    {
    public:
        ScopedRefill (FocusedPattern& pattern, bool includingLoadingPattern);
        ~ScopedRefill();

    private:
        FocusedPattern& owner;
        const bool includesLoadingPattern;
        const bool intervalsWereLoading, controlsWereLoading, patternWasLoading;
        JUCE_DECLARE_NON_COPYABLE (ScopedRefill)
    };

    /** The edited bank's layer takes what the panels show. */
    void storeFocusedBankLayer();
    /** The edited bank's layer takes the controls' settings; the prime bank's spreads to all. */
    void storeSequenceSettingsToCurrentBank();
    void switchStepEffectsBank (int previousBank, int newBank, bool copyFromFirst);
    void switchSequenceBank (int previousPrime, int newPrime, bool copyFromFirst);
    void pasteSequenceBank (int source, int target);
    void swapSequenceBanks (int a, int b);
    void resetSequenceBank (int bank);

    /** The sequence controls and the permanent controls show the block's settings again. */
    void reloadSequenceControlsFromBlock();

    //==============================================================================
    /** The settings one panel edits for another. Each goes through the panel that keeps it,
        whose own callbacks store it and have the pattern rebuilt. */
    void commitIntervals();
    void setSustainMode (int displayIndex);
    void setClockSyncMode (int mode);
    /** A Void pattern keeps its velocity in its own settings; an ordinary one's is the sequence controls'. */
    void setVelocityThrough (bool on);
    void setDurationLocked (bool locked);
    void setPerStepDirectionActive (bool active);

    /** The focused pattern's notes stop. */
    void stop();

    //==============================================================================
    // The window's part.

    /** After the edited bank changed (-1: the cued bank): the window shows that bank's playing step. */
    std::function<void (int bank)> bankShown;
    /** Before another block is focused: the window forgets the notes it showed of the outgoing one. */
    std::function<void()> leaving;
    /** After a block was focused (switched: another than before), for the window's displays and layout. */
    std::function<void (bool switched)> shown;
    /** The focused pattern's records changed and go to the processor, or were shown afresh
        (keepPosition as apply has it): the window shows what depends on them. */
    std::function<void (bool keepPosition)> changed;

private:
    PatternBuildRequest makeBuildRequest() const;
    void refillPanels();
    void storeOutgoing (PatternBlock& outgoing);
    void syncPrimeBankLayers (PatternBlock& block);
    /** Keeps the sequence controls' settings in the layer of the bank the step panel cues; gives that bank. */
    int keepSettingsInCuedLayer (PatternBlock& block);
    void loadBankLayerIntoControls (PatternBlock& block, int bank);
    PatternBlock* blockForBankLayerEdit (bool storeEditedLayer);
    /** Copies (or with exchange, swaps) one bank's sequence layer onto another. */
    void moveBankLayer (int from, int to, bool exchange);

    VeltoAudioProcessor& processor;
    IntervalInputComponent& intervalInput;
    SequenceControls& sequenceControls;
    StepEffects& stepEffects;
    CommentsBinding& comments;
    int currentBank = 0;
    bool loading = false;
    bool showingNone = false;

    JUCE_DECLARE_NON_COPYABLE (FocusedPattern)
};
