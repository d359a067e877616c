#pragma once

#include "Model/StepFxRecords.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** What stays with a bank slot when whole banks are copied, reset or swapped:
    whether it plays, and where its MIDI comes from and goes to. */
struct BankRouting
{
    bool patternBankActive = true;
    int midiInChannel = 0;
    bool separateMidiInput = false;
    int midiInOverrideChannel = 0;
    int internalMidiSourceBlock = -1;
    int internalMidiClockMultiplier = 1;
    bool separateMidiOutput = false;
    int midiOutChannel = 1;

    static BankRouting of (const StepFxBank& bank) noexcept;
    void restoreInto (StepFxBank& bank) const noexcept;
};

/** Copies every bank field of `source` into `target` except target's routing. */
void copyBankKeepingRouting (const StepFxBank& source, StepFxBank& target);

/** Bank menu item ids. */
namespace BankMenuId
{
    constexpr int copy = 1, paste = 2, reset = 3, prime = 4, activate = 5, separateInput = 6, separateOutput = 7;
    constexpr int swapFirst = 10;   // 10 + the other bank
}

/** A copied bank: its contents, taken when "Copy Bank" is chosen, so that a
    paste into another pattern pastes what was copied. */
struct BankClipboard
{
    const StepFxPattern* sourcePattern = nullptr;   // only compared, never read
    int sourceIndex = -1;
    std::optional<StepFxBank> contents;

    bool holdsCopy() const noexcept { return contents.has_value(); }
};

/** The bank menu of bank n (0..3). */
juce::PopupMenu buildBankMenu (const StepFxPattern& pattern, int bank, const BankClipboard& clipboard, bool inMadrigal);

/** "Copy Bank": takes a copy of bank n. */
void copyBank (const StepFxPattern& pattern, int bank, BankClipboard& clipboard);

/** "Paste to Bank": the copied contents into bank n, keeping n's routing; false
    (and no change) when nothing is held or the copy is bank n of this pattern. */
bool pasteBank (StepFxPattern& pattern, int bank, const BankClipboard& clipboard);

/** "Reset Bank": the default bank, keeping n's routing, marked initialised. */
void resetBank (StepFxPattern& pattern, int bank);

/** Exchanges the contents of two different banks (only while no prime bank
    is set), each slot keeping its routing; false when refused. */
bool swapBanks (StepFxPattern& pattern, int a, int b);

/** Makes n the prime bank and copies it into the others (each keeping its
    routing); returns whether bank n was first filled from bank A. */
bool setPrimeBank (StepFxPattern& pattern, int bank);

/** Copies the prime bank (when it is the cue bank) into the other banks, each keeping its routing. */
void propagatePrimeBank (StepFxPattern& pattern);

/** Flips a bank's own MIDI input; switching it on takes the pattern's input first. */
void toggleSeparateMidiInput (StepFxPattern& pattern, int bank);

/** Flips a bank's own MIDI output; switching it on takes the pattern's output first. */
void toggleSeparateMidiOutput (StepFxPattern& pattern, int bank);
