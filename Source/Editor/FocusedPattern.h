#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class VeltoAudioProcessor;
class SequenceControls;
class StepEffects;
struct PatternBlock;

/**
    The focused pattern's banks: which bank the panels edit, whether a pattern is being
    loaded into the panels, and the sequence settings each of the focused block's four
    banks keeps. The sequence controls edit the block's settings in place; these keep its
    layers in step as banks are switched, pasted, swapped and reset. The bindings call it
    directly; what it asks of the window goes out through `bankShown`.
*/
class FocusedPattern
{
public:
    FocusedPattern (VeltoAudioProcessor& processor, SequenceControls& sequenceControls, StepEffects& stepEffects);

    /** The processor's focused block, or nullptr. */
    PatternBlock* getBlock() const;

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

    /** After the edited bank changed: the window shows that bank's playing step. */
    std::function<void (int bank)> bankShown;

private:
    void syncPrimeBankLayers (PatternBlock& block);
    /** Keeps the sequence controls' settings in the layer of the bank the step panel cues; gives that bank. */
    int keepSettingsInCuedLayer (PatternBlock& block);
    void loadBankLayerIntoControls (PatternBlock& block, int bank);
    PatternBlock* blockForBankLayerEdit (bool storeEditedLayer);
    /** Copies (or with exchange, swaps) one bank's sequence layer onto another. */
    void moveBankLayer (int from, int to, bool exchange);

    VeltoAudioProcessor& processor;
    SequenceControls& sequenceControls;
    StepEffects& stepEffects;
    int currentBank = 0;
    bool loading = false;

    JUCE_DECLARE_NON_COPYABLE (FocusedPattern)
};
