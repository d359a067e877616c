/*
 * Covers three layers that build on each other: normalising a label to a key with its aliases, an
 * index parsed from the manual's text, and a tracker that turns time spent over a component into
 * show and clear callbacks. The first two are compared against tables, and one small manual feeds
 * both the index and the tracker. The tracker test is a single long sequence in which a step
 * starts from the state the previous one left, so its steps can't be reordered or dropped singly.
 */
#include <gtest/gtest.h>

#include "Editor/HoverHelp.h"

#include <vector>

// The manual's index, its keys and aliases, and the hover tracking driven through
// its seams (the component under the mouse and the clock), without a window.

namespace
{
    // Six headings leave four index entries, because "[Empty]" has no text and "[Save]" and
    // "[save]" share a key. Changing a section here shifts expectations in both the index test and
    // the tracker test.
    const char* const smallManual =
        "# a comment before anything\n"
        "text before the first section belongs to none\n"
        "[ MIDI Transpose / Fixed ]\n"
        "Shifts the pattern.\n"
        "# a comment inside a section is skipped\n"
        "\n"
        "Second paragraph.\n"
        "[Save]\n"
        "Saves.\n"
        "[Empty]\n"
        "\n"
        "[Stack Banks]\n"
        "Four banks.\n"
        "[Play Mode]\n"
        "Sustain or trigger.\n"
        "[save]\n"
        "Saves again.\n";

    // A plain juce::Component holds no tooltip text, so the two bases are joined to get a hover
    // target that can be given one.
    struct Hovered : juce::Component, juce::SettableTooltipClient
    {};
}

// Only letters and digits survive, so "Ratchet #" becomes "ratchet" and a text of nothing but
// spaces becomes the empty key.
TEST (HelpKeys, NormalisingDropsCaseWhiteSpaceAndPunctuation)
{
    const struct
    {
        const char* text;
        const char* key;
    } cases[] {
        { "MIDI Transpose / Fixed", "miditransposefixed" },
        { "Ratchet #", "ratchet" },
        { "Playback Settings (Standalone only)", "playbacksettingsstandaloneonly" },
        { "  Step_Clock-Bank: [A]{b}.\t\r\n", "stepclockbankab" },
        { "   ", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (normaliseHelpKey (c.text), c.key) << c.text;
}

// An empty result means that no alias applies. The letter in a CC key is dropped on the way, so
// "ccbshape" gives "midiccshape", while "ccalane" has the right start but an unknown ending and
// gives nothing.
TEST (HelpKeys, AliasesAreTriedTopToBottom)
{
    const struct
    {
        const char* key;
        const char* alias;
    } cases[] {
        { "save", "savepreset" },
        { "load", "loadpreset" },
        { "sustain", "playmode" },
        { "patternplaystyle", "playmode" },
        { "sustaintriggermode", "playmode" },
        { "miditranspose", "miditransposefixed" },
        { "fixed", "miditransposefixed" },
        { "direction", "patterndirection" },
        { "clearthismatrixrow", "clearmatrixrow" },
        { "clear", "clearmatrixrow" },
        { "patternbankc", "patternbanks" },
        { "directionbank2", "directionbanks" },
        { "clockbank", "stepclockbank" },
        { "clockbankchoice", "clockbanks" },
        { "stackbank", "stepstackbank" },
        { "stackbankchoice", "stackbanks" },
        { "clockc", "stepclockbank" },
        { "stackd", "stepstackbank" },
        { "ccanumber", "midiccnumber" },
        { "ccbshape", "midiccshape" },
        { "cccvalue", "midiccvalue" },
        { "ccdslew", "midiccslew" },
        { "ccaprobability", "midiccprobability" },
        { "ccalane", "" },
        { "clocke", "" },
        { "velocity", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (helpTopicAlias (c.key), c.alias) << c.key;
}

TEST (HelpIndex, BuiltFromASmallManual)
{
    const auto index = buildHelpIndexFromText (smallManual);

    // The title list keeps the headings in file order, including the empty and the repeated one,
    // unlike the index checked next.
    EXPECT_EQ (helpSectionTitles (smallManual),
               juce::StringArray ({ "MIDI Transpose / Fixed", "Save", "Empty", "Stack Banks", "Play Mode", "save" }));
    EXPECT_EQ (index.size(), 4u) << "the empty section is not stored, the second \"save\" replaces the first";
    ASSERT_EQ (index.count ("miditransposefixed"), 1u);
    EXPECT_EQ (index.at ("miditransposefixed").title, "MIDI Transpose / Fixed");
    // The comment line vanishes without a gap, the blank line stays as a paragraph break, and the
    // newline at the end is trimmed.
    EXPECT_EQ (index.at ("miditransposefixed").text, "Shifts the pattern.\n\nSecond paragraph.");
    EXPECT_EQ (index.at ("save").title, "save");
    EXPECT_EQ (index.at ("save").text, "Saves again.");
    EXPECT_TRUE (buildHelpIndexFromText ("no sections at all\n").empty());

    // A null title means that no topic may be found. "Stack Bank Choice" gets there by its alias
    // "stackbanks"; "Save" is found under its own key although its alias "savepreset" has no
    // section here.
    const struct
    {
        const char* tooltip;
        const char* title;
    } lookups[] {
        { "MIDI Transpose", "MIDI Transpose / Fixed" },
        { "Save", "save" },
        { "Stack Bank Choice", "Stack Banks" },
        { "Sustain", "Play Mode" },
        { "CC B Shape", nullptr },
        { "Empty", nullptr },
        { "  ", nullptr },
        { "Unknown control", nullptr },
    };

    for (const auto& c : lookups)
    {
        HelpTopic topic;
        const auto found = findHelpTopic (index, c.tooltip, topic);
        EXPECT_EQ (found, c.title != nullptr) << c.tooltip;

        if (found)
        {
            EXPECT_EQ (topic.title, c.title) << c.tooltip;
        }
    }
}

TEST (HoverHelp, ShowsAfterTheDelayAndFollowsTheTooltipText)
{
    const auto index = buildHelpIndexFromText (smallManual);
    juce::Component parent;
    Hovered save, saveToo, other, blank, plain;
    save.setTooltip ("Save");
    saveToo.setTooltip ("Save");
    other.setTooltip ("Stack Bank Choice");
    blank.setTooltip ("   ");
    // The parent link is all that matters; nothing has to be visible, since the component under
    // the mouse comes from a lambda.
    parent.addChildComponent (blank);
    Hovered tipParent;
    tipParent.setTooltip ("Sustain");
    tipParent.addChildComponent (plain);

    juce::Component* under = nullptr;
    double now = 1000.0;
    std::vector<juce::String> shown;

    // The hooks capture locals declared above the tracker, which therefore outlive it.
    HoverHelpTracker tracker;
    tracker.componentUnderMouse = [&] { return under; };
    tracker.nowMs = [&] { return now; };
    tracker.lookUp = [&] (const juce::String& t, HelpTopic& topic) { return findHelpTopic (index, t, topic); };
    tracker.onShow = [&] (const HelpTopic& topic) { shown.push_back (topic.title); };
    tracker.onClear = [&] { shown.push_back ("-"); };

    // Returns the last callback of one tick. An empty string means that no callback came, which is
    // different from "-", a clear.
    const auto step = [&] (juce::Component* c, double at, bool manual = true) {
        shown.clear();
        under = c;
        now = at;
        tracker.update (manual);
        return shown.empty() ? juce::String() : shown.back();
    };

    // Rest, wait 3000 ms, see it; it stays shown on every tick while the mouse rests.
    EXPECT_EQ (step (&save, 1000), "-");
    // At 3999 only 2999 ms have passed since the rest began at 1000; at 4000 the full delay is
    // reached.
    EXPECT_EQ (step (&save, 3999), "");
    EXPECT_EQ (step (&save, 4000), "save");
    EXPECT_EQ (step (&save, 4001), "save");

    // Another control with the same text keeps the running delay.
    EXPECT_EQ (step (&saveToo, 4002), "save");
    // The tracked component changes even though the delay belongs to the text and runs on.
    EXPECT_EQ (tracker.getHoveredComponent(), &saveToo);

    // Another text clears at once and starts afresh.
    EXPECT_EQ (step (&other, 4003), "-");
    // The new delay began at 4003, so it ends at 7003 and not a millisecond earlier.
    EXPECT_EQ (step (&other, 7002), "");
    EXPECT_EQ (step (&other, 7003), "Stack Banks");

    // No tooltip (blank text walks on to a parent without one) clears and forgets.
    EXPECT_EQ (step (&blank, 7004), "-");
    EXPECT_EQ (tracker.getHoveredTooltip(), "");
    // The clear comes again although nothing was shown, so onClear has to cope with repeats.
    EXPECT_EQ (step (nullptr, 7005), "-");

    // A child without a tooltip shows its parent's.
    EXPECT_EQ (step (&plain, 8000), "-");
    EXPECT_EQ (step (&plain, 11000), "Play Mode");

    // The manual switched off clears at once and forgets; on again starts afresh.
    EXPECT_EQ (step (&plain, 11001, false), "-");
    EXPECT_EQ (tracker.getHoveredTooltip(), "");
    // The mouse never left, yet the old rest time doesn't count: the delay runs from 11002 to
    // 14002.
    EXPECT_EQ (step (&plain, 11002), "-");
    EXPECT_EQ (step (&plain, 14001), "");
    EXPECT_EQ (step (&plain, 14002), "Play Mode");

    // A tooltip whose section is missing leaves the help cleared after the delay.
    Hovered shape;
    shape.setTooltip ("CC B Shape");
    // This tick only starts the delay at 20000, so its result isn't looked at.
    step (&shape, 20000);
    EXPECT_EQ (step (&shape, 23000), "-");
}
