#pragma once

#include "Panels/StepEffects/StepBankOps.h"
#include "Engine/Realtime/StateLock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class StepEffects;

/** One of the four pattern bank buttons: a click, a double click, and a
    right-button press that never turns into a click. */
class StepBankButton : public juce::TextButton
{
public:
    std::function<void (const juce::MouseEvent&)> onRightClick;
    std::function<void (const juce::MouseEvent&)> onDoubleClick;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

private:
    bool rightPress = false;
};

/**
    The bank buttons A-D of the step panel and what they do to the shown
    pattern's banks: a click cues a bank, a double click cues it and makes it
    play, and the right button opens the bank menu (copy, paste, reset, prime,
    active, own MIDI input or output, swap). It keeps the copied bank and the
    mask of latched banks, and paints the buttons from the pattern.

    The owner's callbacks (onCurrentBankChanged, onBankPasted ...) are the
    panel's; what the panel itself must do after a change comes through the
    callbacks below. The buttons are the panel's children (addButtonsTo).
*/
class StepBankStrip
{
public:
    StepBankStrip (StepEffects& panel, juce::LookAndFeel& buttonLookAndFeel);
    ~StepBankStrip();

    /** Before a bank is read or replaced: the shown steps go back into the cue bank. */
    std::function<void()> onBeforeBankEdit;
    /** A bank's contents were replaced (copy of the prime bank, paste, reset, swap). */
    std::function<void (int bank)> onBankContentsReplaced;
    /** Another bank was cued (or the same bank made to play): the panel shows it. */
    std::function<void()> onCueBankChosen;
    /** The prime bank was set or cleared. */
    std::function<void()> onPrimeBankToggled;
    /** A bank's own MIDI input or output was switched. */
    std::function<void()> onBankRoutingToggled;
    /** After every change to the pattern. */
    std::function<void()> onChanged;

    void addButtonsTo (juce::Component& parent);
    void setRecordLock (const StateLock* lockOfRecords) noexcept { recordLock = lockOfRecords; }

    StepBankButton& getBankButton (int bank);

    /** Labels and colours of the buttons from the pattern and the latched banks. */
    void refreshBankButtons();
    void setLatchedBanksMask (int mask);
    int getLatchedBanksMask() const noexcept { return latchedBanksMask; }

    /** The menu a right-button press on bank button n opens, and its answer. */
    juce::PopupMenu getBankMenu (int bank) const;
    void applyBankMenuResult (int bank, int itemId);

private:
    void bankClicked (int bank);
    void bankDoubleClicked (int bank);
    void showBankMenu (int bank);
    void pasteBankFromClipboard (StepFxPattern& pattern, int bank);
    void togglePrimeBank (StepFxPattern& pattern, int bank);
    void swapBankWith (StepFxPattern& pattern, int bank, int other);
    bool inMadrigal() const;
    void tell (const std::function<void()>& f) const
    {
        if (f) f();
    }

    StepEffects& panel;
    const StateLock* recordLock = nullptr;
    std::array<StepBankButton, 4> bankButtons;
    BankClipboard bankClipboard;
    int latchedBanksMask = 0;

    JUCE_DECLARE_NON_COPYABLE (StepBankStrip)
};
