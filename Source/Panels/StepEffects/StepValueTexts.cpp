/*
 * Turns knob values into short display texts, and duration values into lengths in quarter notes.
 * The functions keep no state beyond constant tables; out-of-range values are clamped or get a
 * fallback text. stepDurationText and noteLengthForIndex read the same 1..13 scale, so a change to
 * one needs the same change in the other.
 */
#include "Panels/StepEffects/StepValueTexts.h"

#include <array>
#include <utility>

namespace
{
    const juce::String& glyph (juce::juce_wchar codepoint)
    {
        // One string per code point, made once and shared by every knob.
        static const auto table = [] {
            std::array<juce::String, 0x20> notes, rests;

            for (int i = 0; i < 0x20; ++i)
            {
                notes[(size_t) i] = juce::String::charToString ((juce::juce_wchar) (0xe1d0 + i));
                rests[(size_t) i] = juce::String::charToString ((juce::juce_wchar) (0xe4e0 + i));
            }

            return std::make_pair (notes, rests);
        }();

        // The rest block has the higher code points, so one comparison picks the table. The index
        // is not checked: callers must stay within 0x20 of either base.
        if (codepoint >= 0xe4e0)
            return table.second[(size_t) (codepoint - 0xe4e0)];

        return table.first[(size_t) (codepoint - 0xe1d0)];
    }
}

namespace StepGlyphs
{
    const juce::String& doubleWholeNote() { return glyph (0xe1d0); }
    const juce::String& wholeNote() { return glyph (0xe1d2); }
    const juce::String& halfNote() { return glyph (0xe1d3); }
    const juce::String& quarterNote() { return glyph (0xe1d5); }
    const juce::String& eighthNote() { return glyph (0xe1d7); }
    const juce::String& sixteenthNote() { return glyph (0xe1d9); }
    const juce::String& thirtySecondNote() { return glyph (0xe1db); }
    const juce::String& sixtyFourthNote() { return glyph (0xe1dd); }

    const juce::String& rest (int index)
    {
        return glyph ((juce::juce_wchar) (0xe4e2 + juce::jlimit (0, 6, index)));
    }
}

juce::String stepDurationText (int value)
{
    if (value < 1 || value > 13)
        return "G";

    using namespace StepGlyphs;
    // Durations 1..13 pair up: an odd value is a plain note, the even value
    // before the next plain note its dotted form one step longer.
    static const juce::String* plain[] = { &doubleWholeNote(), &wholeNote(), &halfNote(), &quarterNote(),
                                           &eighthNote(), &sixteenthNote(), &thirtySecondNote() };

    // Integer halving finds the note: 5 gives plain[2], the half note, and 4 gives the same note
    // with a dot.
    if (value % 2 == 1)
        return *plain[value / 2];

    return *plain[value / 2] + ".";
}

juce::String stepGateText (int value)
{
    if (value >= 100)
        return "1.0";

    // Whole tenths drop the trailing zero, so 50 shows .5; the two-digit format below keeps 5 as
    // .05, distinct from it.
    if (value % 10 == 0)
        return "." + juce::String (value / 10);

    return juce::String::formatted (".%02d", value % 100);
}

juce::String millisecondText (int value)
{
    const auto ms = juce::jlimit (0, 5000, value);

    // Dividing by 1000.0 keeps the fraction: 1250 shows 1.25s and 1000 shows 1.00s.
    if (ms >= 1000)
        return juce::String (ms / 1000.0, 2) + "s";

    return juce::String (ms) + "ms";
}

juce::String stackBankText (int value)
{
    if (value <= 0)
        return "Off";

    // Values start at 1 for A, hence the - 1; anything above 12 stays at L.
    return juce::String::charToString ((juce::juce_wchar) ('A' + juce::jmin (value, 12) - 1));
}

juce::String alternativeText (int value)
{
    return "A" + juce::String (juce::jlimit (1, 4, value));
}

juce::String ccLaneNumberText (int value, bool showsSlew)
{
    if (showsSlew)
        return juce::String (value);

    if (value <= 0)
        return "Matrix";

    // 0 is taken by Matrix, so controller numbers sit one higher: 1 shows CC0 and 128 shows CC127.
    return "CC" + juce::String (value - 1);
}

juce::String signedNumberText (int value)
{
    return value > 0 ? "+" + juce::String (value) : juce::String (value);
}

juce::String matrixAmountText (int value)
{
    return value == 0 ? juce::String ("-") : juce::String (value);
}

juce::String nonNegativeNumberText (int value)
{
    return juce::String (juce::jmax (0, value));
}

juce::String noteNameText (int pitchClass)
{
    // Must come before the modulo, which stays negative for most negative values and would index
    // outside the names.
    if (pitchClass < 0)
        return "?";

    static const char* names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return names[pitchClass % 12];
}

double noteLengthForIndex (int value)
{
    // Entry 0 is padding so that the value indexes directly. Even entries are one and a half times
    // the next: 4 gives 3.0, the dotted form of the 2.0 at 5.
    static constexpr double lengths[] = { 0.0, 8.0, 6.0, 4.0, 3.0, 2.0, 1.5, 1.0, 0.75, 0.5, 0.375, 0.25, 0.1875, 0.125 };

    if (value < 1 || value > 13)
        return 0.0;

    return lengths[value];
}
