/*
 * Turns presses on the four bank buttons and answers from their menu into changes to the pattern
 * the panel shows. The model is fetched from the panel for each action, and nothing happens when
 * there is none. Actions that read or replace a bank's contents first call onBeforeBankEdit, so
 * that the shown steps are back in the cue bank, then use the bank operations, and then tell the
 * owner through the panel's callbacks and the panel through the strip's own. Button handlers hold
 * the record lock, when one is set, while they run.
 */
#include "Panels/StepEffects/StepBankStrip.h"

#include "Panels/StepEffects/StepEffects.h"
#include "Panels/StepEffects/StepFxRules.h"
#include "Panels/StepEffects/StepPanelMenu.h"
#include "Widgets/Palette.h"

//==============================================================================
void StepBankButton::mouseDown (const juce::MouseEvent& e)
{
    // Remembered for the whole press: the base class is not told of a right press, so its drag and
    // release must be withheld from it as well.
    rightPress = e.mods.isRightButtonDown();

    if (rightPress)
    {
        if (onRightClick)
            onRightClick (e);

        return;
    }

    juce::TextButton::mouseDown (e);
}

void StepBankButton::mouseDrag (const juce::MouseEvent& e)
{
    if (! rightPress)
        juce::TextButton::mouseDrag (e);
}

void StepBankButton::mouseUp (const juce::MouseEvent& e)
{
    // Reads and clears the flag in one step, so the next press starts fresh. Without the early
    // return the base button would get a release for a press it never saw.
    if (std::exchange (rightPress, false))
        return;

    juce::TextButton::mouseUp (e);
}

void StepBankButton::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Two quick right presses only open the menu and must not make the bank play.
    if (e.mods.isRightButtonDown())
        return;

    if (onDoubleClick)
        onDoubleClick (e);
}

//==============================================================================
StepBankStrip::StepBankStrip (StepEffects& panelToServe, juce::LookAndFeel& buttonLookAndFeel)
    : panel (panelToServe)
{
    for (int k = 0; k < 4; ++k)
    {
        auto& button = bankButtons[(size_t) k];
        button.setButtonText (juce::String::charToString ((juce::juce_wchar) ('A' + k)));
        button.setTooltip ("Pattern Banks");
        button.setLookAndFeel (&buttonLookAndFeel);
        button.setColour (juce::TextButton::buttonColourId, Palette::bankButtonFace);
        button.setColour (juce::TextButton::textColourOffId, Palette::controlText);
        // The bank number is captured by value, as the loop variable is gone when the button is
        // clicked. The lock pointer is read at click time, so setRecordLock may be called after
        // construction.
        button.onClick = [this, k] {
            const StateLock::ScopedLockIfAny records (recordLock);
            bankClicked (k);
        };
        button.onDoubleClick = [this, k] (const juce::MouseEvent&) {
            const StateLock::ScopedLockIfAny records (recordLock);
            bankDoubleClicked (k);
        };
        button.onRightClick = [this, k] (const juce::MouseEvent&) {
            const StateLock::ScopedLockIfAny records (recordLock);
            showBankMenu (k);
        };
    }
}

StepBankStrip::~StepBankStrip()
{
    // The look and feel belongs to someone else and may be destroyed after the strip, so the
    // buttons let go of it here.
    for (auto& button : bankButtons)
        button.setLookAndFeel (nullptr);
}

void StepBankStrip::addButtonsTo (juce::Component& parent)
{
    // The parent only shows the buttons and does not own them. They remain members of the strip,
    // which must outlive their use there.
    for (auto& button : bankButtons)
        parent.addAndMakeVisible (button);
}

StepBankButton& StepBankStrip::getBankButton (int bank)
{
    // Clamped, so an index out of range gives the nearest button, such as D for 7.
    return bankButtons[(size_t) juce::jlimit (0, 3, bank)];
}

void StepBankStrip::refreshBankButtons()
{
    auto* model = panel.getModel();

    if (model == nullptr)
        return;

    for (int k = 0; k < 4; ++k)
    {
        const auto look = bankButtonLook (*model, k, latchedBanksMask);
        auto& button = bankButtons[(size_t) k];
        button.setButtonText (look.label);
        button.setColour (juce::TextButton::buttonColourId, look.button);
        button.setColour (juce::TextButton::textColourOffId, look.text);
    }
}

void StepBankStrip::setLatchedBanksMask (int mask)
{
    // Keeps one bit for each of the four banks, so 0x1f is stored as 0xf.
    latchedBanksMask = mask & 0xf;
    refreshBankButtons();
}

//==============================================================================
void StepBankStrip::bankClicked (int bank)
{
    auto* model = panel.getModel();

    // Clicking the bank that is already cued does nothing, so the second click of a double click
    // causes no second change.
    if (model == nullptr || bank == model->cueBank)
        return;

    // Must run while cueBank still names the old bank, or the shown steps would be written into
    // the newly chosen one.
    tell (onBeforeBankEdit);
    const auto copied = ensureBankInitialised (*model, bank);
    const auto previous = model->cueBank;

    // The owner is told before cueBank changes, so during this call the model still names the
    // previous bank.
    if (panel.onCurrentBankChanged)
        panel.onCurrentBankChanged (previous, bank, copied);

    model->cueBank = bank;
    tell (onCueBankChosen);
}

void StepBankStrip::bankDoubleClicked (int bank)
{
    auto* model = panel.getModel();

    if (model == nullptr)
        return;

    tell (onBeforeBankEdit);
    const auto copied = ensureBankInitialised (*model, bank);
    const auto previous = model->cueBank;

    // The first click of a double click has normally cued the bank through bankClicked, so the
    // owner is told here only if the cue really moves.
    if (bank != previous && panel.onCurrentBankChanged)
        panel.onCurrentBankChanged (previous, bank, copied);

    model->liveBank = bank;
    model->cueBank = bank;
    tell (onCueBankChosen);
    tell (onChanged);
}

//==============================================================================
bool StepBankStrip::inMadrigal() const
{
    auto* model = panel.getModel();
    // Without a model, or when the owner has set no routing callback, the answer is false.
    return model != nullptr && panel.getMadrigalRoutingContext ? panel.getMadrigalRoutingContext (*model).inMadrigal : false;
}

juce::PopupMenu StepBankStrip::getBankMenu (int bank) const
{
    auto* model = panel.getModel();

    if (model == nullptr)
        return {};

    return buildBankMenu (*model, bank, bankClipboard, inMadrigal());
}

void StepBankStrip::showBankMenu (int bank)
{
    // The answer is applied to the bank whose button was pressed, whichever bank is cued by then.
    showStepPanelMenu (getBankMenu (bank), getBankButton (bank), panel, recordLock, [this, bank] (int id) { applyBankMenuResult (bank, id); });
}

// Carries out a chosen menu item. The model is fetched again, since the panel may show another
// pattern by the time the answer arrives. An id that matches no branch, such as the 0 JUCE gives
// for a dismissed menu, changes nothing.
void StepBankStrip::applyBankMenuResult (int bank, int id)
{
    auto* model = panel.getModel();

    if (model == nullptr || bank < 0 || bank > 3)
        return;

    if (id == BankMenuId::copy)
    {
        // Copying changes no bank, but the cue bank must first receive the shown steps or the copy
        // would miss the latest edits.
        tell (onBeforeBankEdit);
        copyBank (*model, bank, bankClipboard);
    }
    else if (id == BankMenuId::paste)
    {
        pasteBankFromClipboard (*model, bank);
    }
    else if (id == BankMenuId::reset)
    {
        tell (onBeforeBankEdit);
        resetBank (*model, bank);

        if (panel.onBankReset)
            panel.onBankReset (bank);

        if (onBankContentsReplaced)
            onBankContentsReplaced (bank);

        refreshBankButtons();
        tell (onChanged);
    }
    else if (id == BankMenuId::prime)
    {
        togglePrimeBank (*model, bank);
    }
    else if (id == BankMenuId::activate)
    {
        auto& b = model->banks[(size_t) bank];
        // The flag belongs to the slot's routing, so a later paste, reset or swap leaves this
        // choice in place.
        b.patternBankActive = ! b.patternBankActive;

        if (panel.onBankActiveChanged)
            panel.onBankActiveChanged (bank, b.patternBankActive);

        refreshBankButtons();
        panel.repaint();
        tell (onChanged);
    }
    else if (id == BankMenuId::separateInput || id == BankMenuId::separateOutput)
    {
        // The menu disables these items in Madrigal. The check is repeated because this method is
        // public and can be called without the menu.
        if (inMadrigal())
            return;

        if (id == BankMenuId::separateInput)
            toggleSeparateMidiInput (*model, bank);
        else
            toggleSeparateMidiOutput (*model, bank);

        tell (onBankRoutingToggled);
        tell (onChanged);
    }
    else if (id >= BankMenuId::swapFirst && id < BankMenuId::swapFirst + 4)
    {
        // Turns the id back into a bank: 12 gives 2, which is bank C. The bank's own id passes the
        // range test but is refused by swapBanks.
        swapBankWith (*model, bank, id - BankMenuId::swapFirst);
    }
}

void StepBankStrip::pasteBankFromClipboard (StepFxPattern& model, int bank)
{
    tell (onBeforeBankEdit);

    if (pasteBank (model, bank, bankClipboard))
    {
        // The source index is a position in the pattern that was copied from, which need not be
        // the one shown now.
        if (panel.onBankPasted)
            panel.onBankPasted (bankClipboard.sourceIndex, bank);

        if (onBankContentsReplaced)
            onBankContentsReplaced (bank);

        tell (onChanged);
    }

    refreshBankButtons();
}

// Choosing the current prime bank clears it, and choosing another moves the prime there directly.
// Clearing only resets the index, so the banks keep the contents they were given.
void StepBankStrip::togglePrimeBank (StepFxPattern& model, int bank)
{
    const auto previous = model.primeBank;

    if (previous != bank)
    {
        tell (onBeforeBankEdit);
        const auto copied = setPrimeBank (model, bank);

        // Setting a prime bank overwrites the other three, so the cue bank, whose steps are on
        // show, is the one reported.
        if (onBankContentsReplaced)
            onBankContentsReplaced (model.cueBank);

        if (panel.onPrimeBankChanged)
            panel.onPrimeBankChanged (previous, bank, copied);
    }
    else
    {
        model.primeBank = -1;

        if (panel.onPrimeBankChanged)
            panel.onPrimeBankChanged (bank, -1, false);
    }

    tell (onPrimeBankToggled);
    refreshBankButtons();
    panel.repaint();
    tell (onChanged);
}

void StepBankStrip::swapBankWith (StepFxPattern& model, int bank, int other)
{
    tell (onBeforeBankEdit);

    if (swapBanks (model, bank, other))
    {
        if (panel.onBanksSwapped)
            panel.onBanksSwapped (bank, other);

        if (onBankContentsReplaced)
        {
            // Both slots hold new contents, so each is reported, whichever of them is cued.
            onBankContentsReplaced (bank);
            onBankContentsReplaced (other);
        }

        tell (onChanged);
    }

    refreshBankButtons();
}
