/*
 * Plain functions that turn tabs, codes, masks and pattern records into column positions, button
 * looks, menu ids and alternates. ensureBankInitialised and growStepList change what they are
 * given; the others compute a result or pick a list. The alternate helpers lean on
 * normalisedAlternateMask, whose mask has alternate 1 on, so there is an alternate to fall back on
 * for any index.
 */
#include "Panels/StepEffects/StepFxRules.h"

#include "Panels/StepEffects/StepBankOps.h"

#include "Widgets/Palette.h"

StepColumnLayout computeColumnLayout (int tab, bool perStepDirection, int laneCount)
{
    StepColumnLayout layout;
    layout.label = { 0, 80 };
    constexpr int w = 26;

    if (tab == StepFxTab::steps)
    {
        if (perStepDirection)
            layout[StepRow::direction] = { 84, w };

        // Without the direction column the others move 31 px to the left: velocity sits at 84
        // instead of 115, and the alternative column at 270 instead of 301.
        const auto a = perStepDirection ? 115 : 84;
        layout[StepRow::velocity] = { a, w };
        layout[StepRow::rest] = { a + 31, w };
        layout[StepRow::gate] = { a + 62, w };
        layout[StepRow::duration] = { a + 93, w };
        layout[StepRow::ratchetCount] = { a + 124, w };
        layout[StepRow::ratchetType] = { a + 155, w };
        layout[StepRow::alternative] = { a + 186, w };
    }
    else if (tab == StepFxTab::stacks)
    {
        layout[StepRow::ratchetCount] = { 84, w };
        layout[StepRow::ratchetType] = { 114, w };
        layout[StepRow::stackBank] = { 144, w };
        layout[StepRow::stackGate] = { 174, w };
        layout[StepRow::alternative] = { 204, w };
    }
    else if (tab == StepFxTab::midi)
    {
        // The alternative column follows the last lane: two lanes sit at 84 and 114, and it then
        // sits at 144.
        const auto lanes = juce::jlimit (0, maxCcLanes, laneCount);

        for (int k = 0; k < lanes; ++k)
            layout[laneRow (k)] = { 84 + 30 * k, w };

        layout[StepRow::alternative] = { 84 + 30 * lanes, w };
    }

    return layout;
}

int getColumnLayoutWidth (const StepColumnLayout& layout)
{
    // Starts at the label's right end, so a layout with no columns gives 80 + 6 = 86.
    int right = 80;

    for (const auto& column : layout.columns)
        if (column.width > 0)
            right = juce::jmax (right, column.x + column.width);

    return right + 6;
}

int sequenceControlsPageForTab (int tab)
{
    switch (tab)
    {
        case StepFxTab::intervals: return 1;
        case StepFxTab::steps:
        case StepFxTab::patternMatrix: return 2;
        case StepFxTab::stacks: return 4;
        default: return 0;
    }
}

BankButtonLook bankButtonLook (const StepFxPattern& pattern, int bank, int latchedBanksMask)
{
    const auto k = juce::jlimit (0, 3, bank);
    const auto poly = pattern.midiInputHandling == MidiInputHandling::bankMode;
    const auto active = pattern.banks[(size_t) k].patternBankActive;
    const auto inactive = poly && ! active;
    const auto isPrime = pattern.primeBank == k;
    const auto isLive = pattern.liveBank == k;
    const auto isCue = pattern.cueBank == k;
    // Latching counts in bank mode alone; in the other modes the mask is ignored.
    const auto latched = poly && (latchedBanksMask & (1 << k)) != 0;

    BankButtonLook look;
    // Bank 2 reads "C", or "c" when it is inactive in bank mode.
    look.label = juce::String::charToString ((juce::juce_wchar) ((inactive ? 'a' : 'A') + k));

    if (isPrime)
        look.label << "*";

    const juce::Colour white (Palette::stepBankText);

    // Returns before the latch and prime colours apply, so an inactive prime bank keeps its star
    // but has the inactive text colour.
    if (inactive)
    {
        look.button = (isLive || isCue) ? Palette::stepBankInactiveUsed : Palette::stepBankInactive;
        look.text = Palette::stepBankInactiveText;
        return look;
    }

    if (isLive && isCue)
    {
        look.button = latched ? Palette::stepBankLatched : Palette::stepBankLive;
        look.text = white;
    }
    else if (isLive)
    {
        look.button = latched ? Palette::stepBankLatched.withAlpha (0.25f) : Palette::stepBankLive.withAlpha (0.4f);
        look.text = latched ? white : Palette::stepBankLiveText;
    }
    else if (isCue)
    {
        look.button = latched ? Palette::stepBankCueLatched : Palette::stepBankCue.withAlpha (0.2f);
        look.text = white;
    }
    else
    {
        look.button = latched ? Palette::stepBankLive.withAlpha (0.15f) : Palette::stepBankIdle;
        look.text = latched ? white : Palette::stepBankIdleText;
    }

    // Comes after the cases above so that it overrides the text colour each of them chose.
    if (isPrime)
        look.text = white;

    return look;
}

int snapToFoldDivisor (int fold, int count)
{
    const auto n = juce::jmax (1, count);

    if (fold <= 0)
        return n;

    // Walks down to the first divisor: count 12 with fold 5 tries 5, then returns 4. Count 7 with
    // fold 6 finds none above 1 and returns 1.
    for (int d = juce::jmin (fold, n); d > 1; --d)
        if (n % d == 0)
            return d;

    return 1;
}

int midiInItemId (int code, int sourceBlock)
{
    // An internal block without a valid source number falls through to the tests below.
    if (code == MidiChannelCode::internalBlock && sourceBlock >= 0)
        return 10000 + sourceBlock;

    if (code >= MidiChannelCode::firstPool && code < MidiChannelCode::firstPool + MidiChannelCode::poolCount)
        return code - 800;

    // The named codes are tested before the sign, so one that is negative still gets its own id
    // instead of 101.
    if (code == MidiChannelCode::noInput) return 1;
    if (code == MidiChannelCode::anyChannel) return 2;
    if (code == MidiChannelCode::globalMatrix) return 200;
    if (code < 0) return 101;
    // Channel 5 gives 105. A code that no test matched shares 116 with channel 16.
    if (code >= 1 && code <= 16) return code + 100;
    return 116;
}

bool ensureBankInitialised (StepFxPattern& pattern, int bank)
{
    if (bank < 1 || bank > 3)
        return false;

    auto& target = pattern.banks[(size_t) bank];

    if (target.patternBankInitialised)
        return false;

    // A bank that already holds something is just marked, so the copy from bank A cannot overwrite
    // it.
    if (! target.isUntouched())
    {
        target.patternBankInitialised = true;
        return false;
    }

    copyBankKeepingRouting (pattern.banks[0], target);
    // Set after the copy, so that bank A's mode does not carry over.
    target.mode = BankStepMode::rowPerStep;
    target.patternBankInitialised = true;
    return true;
}

int normalisedAlternateMask (int mask)
{
    // Mask 4 becomes 5, mask 0 becomes 1, and a mask above 15 switches all four on.
    return mask > 15 ? 15 : ((mask | 1) & 15);
}

int snapAlternate (int index, int mask)
{
    const auto m = normalisedAlternateMask (mask);

    // With mask 5 (alternates 1 and 3), index 4 gives 3 and index 2 gives 1.
    for (int a = juce::jlimit (1, 4, index); a > 1; --a)
        if ((m & (1 << (a - 1))) != 0)
            return a;

    return 1;
}

int highestAlternate (int mask)
{
    // Gaps do not matter: mask 5 gives 3 although alternate 2 is off.
    if ((mask & 8) != 0) return 4;
    if ((mask & 4) != 0) return 3;
    if ((mask & 2) != 0) return 2;
    return 1;
}

std::vector<IntervalEntry>& alternateList (StepFxBank& bank, int alternate)
{
    switch (juce::jlimit (1, 4, alternate))
    {
        case 2: return bank.PatternAlt2Entries;
        case 3: return bank.PatternAlt3Entries;
        case 4: return bank.PatternAlt4Entries;
        default: return bank.PatternEntries;
    }
}

const std::vector<IntervalEntry>& alternateList (const StepFxBank& bank, int alternate)
{
    // The cast lets both overloads share one switch; nothing is written, and the result is const
    // again.
    return alternateList (const_cast<StepFxBank&> (bank), alternate);
}

void growStepList (std::vector<IntervalEntry>& list, int n)
{
    // Growing may move the steps, so references into the list taken earlier must be fetched again.
    if ((int) list.size() < n)
        list.resize ((size_t) n);
}
