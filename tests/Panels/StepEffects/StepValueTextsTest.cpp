/*
 * Checks the functions that turn a step knob's integer into the text it shows, and the one that
 * turns a duration index into a length in quarter notes. The first test runs a table in which each
 * row carries its function, input and expected text; the second compares lengths by index. Both
 * include values outside the valid range, which must give a fixed fallback. The two share the
 * duration index, so a change to its order has to be made in both.
 */
#include <gtest/gtest.h>

#include "Panels/StepEffects/StepValueTexts.h"

namespace
{
    // The code points used here lie in Unicode's private use area, so they show as notes only in a
    // font that defines them; the tests compare the characters, not their look.
    juce::String glyph (int codepoint) { return juce::String::charToString ((juce::juce_wchar) codepoint); }

    struct TextCase
    {
        // Used only in the failure message, so several rows may share a name.
        const char* function;
        // Wrapping each call in a lambda gives all rows one signature, even where the function
        // takes a second argument, as the lane slew row does.
        std::function<juce::String (int)> text;
        int value;
        juce::String expected;
    };
}

TEST (StepValueTexts, EveryTextFunctionOverItsValuesAndEdges)
{
    // The rows pin the edges. Durations outside 1 to 13 read "G", and an even index is the dotted
    // form of the one after it. Gate drops a trailing zero, so 50 is ".5" but 5 is ".05", and
    // stops at "1.0". Milliseconds turn into seconds at 1000 and stop at "5.00s". Lane numbers are
    // shifted by one because 0 is the matrix, so 128 is "CC127". Notes wrap after 12, making 13
    // "C#", while a negative one gives "?".
    const std::vector<TextCase> cases {
        { "duration", [] (int v) { return stepDurationText (v); }, 0, "G" },
        { "duration", [] (int v) { return stepDurationText (v); }, 14, "G" },
        { "duration", [] (int v) { return stepDurationText (v); }, -1, "G" },
        { "duration", [] (int v) { return stepDurationText (v); }, 1, glyph (0xe1d0) },
        { "duration", [] (int v) { return stepDurationText (v); }, 2, glyph (0xe1d2) + "." },
        { "duration", [] (int v) { return stepDurationText (v); }, 3, glyph (0xe1d2) },
        { "duration", [] (int v) { return stepDurationText (v); }, 4, glyph (0xe1d3) + "." },
        { "duration", [] (int v) { return stepDurationText (v); }, 5, glyph (0xe1d3) },
        { "duration", [] (int v) { return stepDurationText (v); }, 6, glyph (0xe1d5) + "." },
        { "duration", [] (int v) { return stepDurationText (v); }, 7, glyph (0xe1d5) },
        { "duration", [] (int v) { return stepDurationText (v); }, 8, glyph (0xe1d7) + "." },
        { "duration", [] (int v) { return stepDurationText (v); }, 9, glyph (0xe1d7) },
        { "duration", [] (int v) { return stepDurationText (v); }, 10, glyph (0xe1d9) + "." },
        { "duration", [] (int v) { return stepDurationText (v); }, 11, glyph (0xe1d9) },
        { "duration", [] (int v) { return stepDurationText (v); }, 12, glyph (0xe1db) + "." },
        { "duration", [] (int v) { return stepDurationText (v); }, 13, glyph (0xe1db) },
        { "gate", [] (int v) { return stepGateText (v); }, 10, ".1" },
        { "gate", [] (int v) { return stepGateText (v); }, 50, ".5" },
        { "gate", [] (int v) { return stepGateText (v); }, 55, ".55" },
        { "gate", [] (int v) { return stepGateText (v); }, 35, ".35" },
        { "gate", [] (int v) { return stepGateText (v); }, 5, ".05" },
        { "gate", [] (int v) { return stepGateText (v); }, 99, ".99" },
        { "gate", [] (int v) { return stepGateText (v); }, 100, "1.0" },
        { "gate", [] (int v) { return stepGateText (v); }, 120, "1.0" },
        { "ms", [] (int v) { return millisecondText (v); }, -3, "0ms" },
        { "ms", [] (int v) { return millisecondText (v); }, 250, "250ms" },
        { "ms", [] (int v) { return millisecondText (v); }, 999, "999ms" },
        { "ms", [] (int v) { return millisecondText (v); }, 1000, "1.00s" },
        { "ms", [] (int v) { return millisecondText (v); }, 1250, "1.25s" },
        { "ms", [] (int v) { return millisecondText (v); }, 6000, "5.00s" },
        { "stack", [] (int v) { return stackBankText (v); }, -2, "Off" },
        { "stack", [] (int v) { return stackBankText (v); }, 0, "Off" },
        { "stack", [] (int v) { return stackBankText (v); }, 1, "A" },
        { "stack", [] (int v) { return stackBankText (v); }, 12, "L" },
        { "alternative", [] (int v) { return alternativeText (v); }, 0, "A1" },
        { "alternative", [] (int v) { return alternativeText (v); }, 3, "A3" },
        { "alternative", [] (int v) { return alternativeText (v); }, 9, "A4" },
        { "lane", [] (int v) { return ccLaneNumberText (v); }, 0, "Matrix" },
        { "lane", [] (int v) { return ccLaneNumberText (v); }, 1, "CC0" },
        { "lane", [] (int v) { return ccLaneNumberText (v); }, 128, "CC127" },
        { "lane slew", [] (int v) { return ccLaneNumberText (v, true); }, 40, "40" },
        { "signed", [] (int v) { return signedNumberText (v); }, 2, "+2" },
        { "signed", [] (int v) { return signedNumberText (v); }, 0, "0" },
        { "signed", [] (int v) { return signedNumberText (v); }, -1, "-1" },
        { "amount", [] (int v) { return matrixAmountText (v); }, 0, "-" },
        { "amount", [] (int v) { return matrixAmountText (v); }, -35, "-35" },
        { "amount", [] (int v) { return matrixAmountText (v); }, 60, "60" },
        { "number", [] (int v) { return nonNegativeNumberText (v); }, -2, "0" },
        { "number", [] (int v) { return nonNegativeNumberText (v); }, 7, "7" },
        { "note", [] (int v) { return noteNameText (v); }, 0, "C" },
        { "note", [] (int v) { return noteNameText (v); }, 13, "C#" },
        { "note", [] (int v) { return noteNameText (v); }, 11, "B" },
        { "note", [] (int v) { return noteNameText (v); }, -1, "?" },
    };

    // The expectation is not fatal, so one run reports every wrong row with its function and
    // value.
    for (const auto& c : cases)
        EXPECT_EQ (c.text (c.value), c.expected) << c.function << " of " << c.value;
}

TEST (StepValueTexts, DurationValuesAndTheirLengthsInQuarterNotes)
{
    // The position is the duration index. From 2 on, an even index is one and a half times the
    // next entry: index 2 is 6.0 beside 4.0 at index 3. Index 0, shown as "G", has no length of
    // its own and gives 0.
    const double lengths[] = { 0.0, 8.0, 6.0, 4.0, 3.0, 2.0, 1.5, 1.0, 0.75, 0.5, 0.375, 0.25, 0.1875, 0.125 };

    for (int v = 0; v <= 13; ++v)
        EXPECT_DOUBLE_EQ (noteLengthForIndex (v), lengths[v]) << v;

    // Just past either end the result is 0.0, the same as for index 0, so a caller cannot tell a
    // bad index from "G" by the length.
    EXPECT_DOUBLE_EQ (noteLengthForIndex (14), 0.0);
    EXPECT_DOUBLE_EQ (noteLengthForIndex (-1), 0.0);
}
