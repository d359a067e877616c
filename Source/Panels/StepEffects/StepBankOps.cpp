/*
 * Copies, pastes, resets, swaps and primes the four banks of a step pattern, and builds the menu
 * that offers these actions. Content moves between slots while the routing stays put: the eight
 * fields in BankRouting are saved from the target before it is overwritten and written back
 * afterwards. Functions that change a pattern check the bank index first and do nothing outside
 * 0..3. None of them repaints or calls back, so the caller must act on the returned flags.
 */
#include "Panels/StepEffects/StepBankOps.h"

#include "Panels/StepEffects/StepFxRules.h"

// The values are matched to the members of BankRouting by position, so this list must follow their
// declaration order. A new routing field has to be added to the struct, here and in restoreInto,
// or it will travel with the bank's contents.
BankRouting BankRouting::of (const StepFxBank& b) noexcept
{
    return { b.patternBankActive, b.midiInChannel, b.separateMidiInput, b.midiInOverrideChannel,
             b.internalMidiSourceBlock, b.internalMidiClockMultiplier, b.separateMidiOutput, b.midiOutChannel };
}

void BankRouting::restoreInto (StepFxBank& b) const noexcept
{
    b.patternBankActive = patternBankActive;
    b.midiInChannel = midiInChannel;
    b.separateMidiInput = separateMidiInput;
    b.midiInOverrideChannel = midiInOverrideChannel;
    b.internalMidiSourceBlock = internalMidiSourceBlock;
    b.internalMidiClockMultiplier = internalMidiClockMultiplier;
    b.separateMidiOutput = separateMidiOutput;
    b.midiOutChannel = midiOutChannel;
}

void copyBankKeepingRouting (const StepFxBank& source, StepFxBank& target)
{
    // With one bank as both source and target there is nothing to move, so the copy and the
    // restore are skipped.
    if (&source == &target)
        return;

    // Must be read before the assignment below, which replaces the target's routing fields with
    // those of the source.
    const auto routing = BankRouting::of (target);
    target = source;   // the step lists keep their storage when their sizes fit
    routing.restoreInto (target);
}

namespace
{
    // Clamps the bank first, so an index out of range still gives a letter: 7 gives "D" and -1
    // gives "A".
    juce::String letter (int bank) { return juce::String::charToString ((juce::juce_wchar) ('A' + juce::jlimit (0, 3, bank))); }

    bool validBank (int bank) { return bank >= 0 && bank <= 3; }
}

juce::PopupMenu buildBankMenu (const StepFxPattern& pattern, int bank, const BankClipboard& clipboard, bool inMadrigal)
{
    juce::PopupMenu menu;
    const auto n = juce::jlimit (0, 3, bank);
    const auto& b = pattern.banks[(size_t) n];
    const auto L = letter (n);

    // The active flag is offered only while the pattern handles its MIDI input in bank mode.
    if (pattern.midiInputHandling == MidiInputHandling::bankMode)
    {
        menu.addItem (BankMenuId::activate, (b.patternBankActive ? "Deactivate Bank " : "Activate Bank ") + L);
        menu.addSeparator();
    }

    menu.addItem (BankMenuId::copy, "Copy Bank " + L);
    menu.addItem (BankMenuId::paste, "Paste to Bank " + L, clipboard.holdsCopy());
    menu.addSeparator();

    // Matches the refusal in swapBanks: while a prime bank is set, the submenu is left out.
    if (pattern.primeBank < 0)
    {
        juce::PopupMenu swap;

        // The item id carries the other bank, so bank C is id 12. The menu's own bank is skipped,
        // which leaves three entries.
        for (int m = 0; m < 4; ++m)
            if (m != n)
                swap.addItem (BankMenuId::swapFirst + m, "Swap with Bank " + letter (m));

        menu.addSubMenu ("Swap Bank " + L + " with", swap);
        menu.addSeparator();
    }

    // In Madrigal both routing items stay visible but disabled, and their ticks still show the
    // stored flags.
    menu.addItem (BankMenuId::separateInput, "Separate MIDI Input", ! inMadrigal, b.separateMidiInput);
    menu.addItem (BankMenuId::separateOutput, "Separate MIDI Output", ! inMadrigal, b.separateMidiOutput);
    menu.addSeparator();
    menu.addItem (BankMenuId::reset, "Reset Bank " + L);
    menu.addItem (BankMenuId::prime, pattern.primeBank == n ? "Clear Prime" : "Set as Prime");
    return menu;
}

void copyBank (const StepFxPattern& pattern, int bank, BankClipboard& clipboard)
{
    if (! validBank (bank))
        return;

    // The address only identifies the source for pasteBank's comparison. The contents include the
    // source's routing, which pasteBank leaves behind.
    clipboard.sourcePattern = &pattern;
    clipboard.sourceIndex = bank;
    clipboard.contents = pattern.banks[(size_t) bank];
}

bool pasteBank (StepFxPattern& pattern, int bank, const BankClipboard& clipboard)
{
    if (! validBank (bank) || ! clipboard.holdsCopy())
        return false;

    auto& target = pattern.banks[(size_t) bank];

    // Pasting a bank onto the very bank it was copied from changes nothing.
    if (clipboard.sourcePattern == &pattern && clipboard.sourceIndex == bank)
        return false;

    copyBankKeepingRouting (*clipboard.contents, target);
    // This flag is not part of the routing, so the copy brought over the source's value. It is set
    // here in case the source was copied before it had been initialised.
    target.patternBankInitialised = true;
    return true;
}

void resetBank (StepFxPattern& pattern, int bank)
{
    if (! validBank (bank))
        return;

    auto& target = pattern.banks[(size_t) bank];
    copyBankKeepingRouting (StepFxBank {}, target);
    // Has to follow the copy, which overwrites the mode with that of a default bank.
    target.mode = BankStepMode::rowPerStep;
    target.patternBankInitialised = true;
}

bool swapBanks (StepFxPattern& pattern, int a, int b)
{
    if (! validBank (a) || ! validBank (b) || a == b || pattern.primeBank >= 0)
        return false;

    // Both banks are initialised before anything moves, so the exchange never carries an unfilled
    // bank into the other slot.
    ensureBankInitialised (pattern, a);
    ensureBankInitialised (pattern, b);

    auto& x = pattern.banks[(size_t) a];
    auto& y = pattern.banks[(size_t) b];
    // Both routings are saved before the swap. Afterwards x holds b's contents but still refers to
    // slot a, so routingX goes back into x and routingY into y.
    const auto routingX = BankRouting::of (x);
    const auto routingY = BankRouting::of (y);
    std::swap (x, y);
    routingX.restoreInto (x);
    routingY.restoreInto (y);
    x.patternBankInitialised = y.patternBankInitialised = true;
    return true;
}

bool setPrimeBank (StepFxPattern& pattern, int bank)
{
    if (! validBank (bank))
        return false;

    // Comes before the loop, because the bank must hold its final contents when it is copied over
    // the other three, whose own contents are lost.
    const auto copied = ensureBankInitialised (pattern, bank);
    pattern.primeBank = bank;

    for (int k = 0; k < 4; ++k)
    {
        if (k == bank)
            continue;

        copyBankKeepingRouting (pattern.banks[(size_t) bank], pattern.banks[(size_t) k]);
        pattern.banks[(size_t) k].patternBankInitialised = true;
    }

    return copied;
}

void propagatePrimeBank (StepFxPattern& pattern)
{
    const auto prime = pattern.primeBank;

    // A primeBank of -1 fails the range check, so a pattern without a prime bank is left alone. So
    // is one whose cue bank is not the prime bank.
    if (! validBank (prime) || prime != pattern.cueBank)
        return;

    for (int k = 0; k < 4; ++k)
        if (k != prime)
            copyBankKeepingRouting (pattern.banks[(size_t) prime], pattern.banks[(size_t) k]);
}

void toggleSeparateMidiInput (StepFxPattern& pattern, int bank)
{
    if (! validBank (bank))
        return;

    auto& b = pattern.banks[(size_t) bank];

    // The pattern's input is taken only when switching on, so the bank starts from the input it
    // was using. Switching off leaves the bank's values stored, but the next switch on overwrites
    // them.
    if (! b.separateMidiInput)
    {
        b.midiInOverrideChannel = pattern.midiInChannel;
        b.internalMidiSourceBlock = pattern.internalMidiSourceBlock;
        b.internalMidiClockMultiplier = pattern.internalMidiClockMultiplier;
    }

    b.separateMidiInput = ! b.separateMidiInput;
}

void toggleSeparateMidiOutput (StepFxPattern& pattern, int bank)
{
    if (! validBank (bank))
        return;

    auto& b = pattern.banks[(size_t) bank];

    // Tested before the flag flips, so the pattern's channel is taken on the way on and not on the
    // way off.
    if (! b.separateMidiOutput)
        b.midiOutChannel = pattern.midiOutChannel;

    b.separateMidiOutput = ! b.separateMidiOutput;
}
