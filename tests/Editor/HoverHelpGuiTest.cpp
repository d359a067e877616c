/*
 * The embedded manual is split into titled sections, and a control's tooltip is the key that finds
 * its section. The first tests check the text itself and then walk the component tree of a real
 * editor, looking up each tooltip. The last one moves the mouse over a control under a clock it
 * sets by hand, and follows the section in and out of the text display. The lists here are
 * compared whole and in order, so a change to the manual or to a tooltip has to be matched in
 * them.
 */
#include "support/GuiTestSupport.h"

#include "Editor/EditorPanels.h"
#include "Editor/HoverHelp.h"
#include "Editor/VeltoAudioProcessorEditor.h"
#include "Processor/VeltoAudioProcessor.h"
#include "State/TemporaryHome.h"
#include "Widgets/EmbeddedResources.h"
#include "support/MessageLoop.h"

#include <set>

// The manual as the program carries it, and the help it gives for the controls of
// the real window: every tooltip finds its section, and resting the mouse on a
// control shows that section in the text display.

using namespace velto::test;

namespace
{
    // The titles stand in the order of the manual, and the test compares the two lists element by
    // element: a section added, renamed or moved there needs the same change at the same place
    // here.
    const char* const manualTitles[] {
        "Intervals",
        "Steps",
        "Clock",
        "Stacks",
        "MIDI",
        "Pattern Matrix",
        "Cut",
        "Fold",
        "Offset",
        "Direction Read",
        "Step Direction",
        "Velocity",
        "Velocity Through",
        "Rest",
        "Gate",
        "Duration",
        "Ratchet #",
        "Ratchet Type",
        "Alternative",
        "Step Clock Bank",
        "Step Stack Bank",
        "Stack Gate",
        "Stack Relation",
        "Clock Relation",
        "MIDI CC Value",
        "MIDI CC Lane",
        "Fundamental",
        "MIDI Transpose / Fixed",
        "Starting Octave",
        "Start Offset",
        "Offset Keyboard",
        "Oct Shift",
        "MIDI Transpose Bank",
        "Play Mode",
        "Step Reset",
        "Pattern Sync",
        "MIDI In",
        "MIDI Out",
        "Mono / Poly",
        "Pattern MIDI Clock Multiplier",
        "Pattern Banks",
        "Method",
        "Range",
        "Direction Banks",
        "Add Direction Step",
        "Remove Direction Step",
        "Direction Step",
        "Direction Follow",
        "Add Step",
        "Remove Step",
        "Resolution",
        "Clock Mode",
        "Resolution Rhythm",
        "Swing Amount",
        "Clock Banks",
        "Clock Read Buttons",
        "Add Clock Read",
        "Remove Clock Read",
        "Duration Lock",
        "Note Length",
        "Skip / Rest",
        "Stack Banks",
        "Add Stack Note",
        "Remove Stack Note",
        "Stack Note",
        "Stack Bank Gate",
        "Stack Method",
        "Stack Ratchet",
        "Stack Arp",
        "Add Stack Slot",
        "Remove Stack Slot",
        "Add Clock Slot",
        "Remove Clock Slot",
        "Add MIDI CC Lane",
        "Remove MIDI CC Lane",
        "Source",
        "Source Detail",
        "Amount",
        "Destination",
        "Choose Alternate Steps",
        "Range Min",
        "Range Max",
        "Clear Matrix Row",
        "Velocity Probability",
        "Rest Probability",
        "Gate Probability",
        "Ratchet Probability",
        "Clock Probability",
        "Stack Probability",
        "Load Pattern",
        "Save Pattern",
        "Load",
        "Save",
        "General Settings",
        "Manual On / Off",
        "Tooltips On / Off",
        "Playback Settings",
        "Playback Settings (Standalone only)",
        "Sound Source",
        "Load Sample",
        "Clear Sample",
        "Sampler Fundamental",
        "Fundamental View",
        "Add Interval",
        "Remove Interval",
        "Ottava",
        "Dynamic Display",
        "Text Display",
        "Comments",
        "Settings",
        "XY Loader",
    };

    // Walks the whole tree, hidden components included, so that tooltips of tabs not on view are
    // gathered too. The set merges controls that share a tooltip and keeps the texts sorted; empty
    // ones are left out.
    void collectTooltips (juce::Component& c, std::set<juce::String>& tooltips)
    {
        if (auto* client = dynamic_cast<juce::TooltipClient*> (&c))
            if (const auto text = client->getTooltip().trim(); text.isNotEmpty())
                tooltips.insert (text);

        for (auto* child : c.getChildren())
            collectTooltips (*child, tooltips);
    }

    // Builds a processor with its editor but does not itself put the window on the desktop; a test
    // that needs it showing does that on its own.
    struct EditorOnDesktop
    {
        EditorOnDesktop()
        {
            processor.prepareToPlay (48000.0, 512);
            // createEditor() hands ownership to the caller as the base editor type; the cast gives
            // the tests access to the window's own panels.
            editor.reset (static_cast<VeltoAudioProcessorEditor*> (processor.createEditor()));
        }

        ~EditorOnDesktop()
        {
            // The editor refers to the processor, so it has to go first, before the resources are
            // released and the processor is destroyed.
            editor.reset();
            processor.releaseResources();
        }

        // Members are built from top to bottom and destroyed in reverse, so the temporary home is
        // in place before the processor is made and outlives it.
        TemporaryHome home;
        VeltoAudioProcessor processor;
        std::unique_ptr<VeltoAudioProcessorEditor> editor;
    };
}

TEST (Manual, HoldsItsSectionsInOrderAsPlainText)
{
    const auto manual = embeddedText ("manual.txt");
    // Stops here if the resource is empty, so that the comparisons below do not bury the cause.
    ASSERT_TRUE (manual.isNotEmpty());

    juce::StringArray expected;
    for (auto* title : manualTitles)
        expected.add (title);

    EXPECT_EQ (helpSectionTitles (manual), expected);
    EXPECT_EQ (buildHelpIndex().size(), (size_t) expected.size()) << "no two titles share a key, no section is empty";
    EXPECT_FALSE (manual.containsChar ('\r'));

    // Line feeds and the codes 32 to 126 pass; a tab, an accented letter or a typographic quote
    // stops the test and prints its code.
    for (auto c : manual)
        ASSERT_TRUE (c == '\n' || (c >= 32 && c < 127)) << "not plain ASCII: " << (int) c;

    // Two sections are compared word for word. The first one also shows that a line break inside a
    // section is kept as a single line feed.
    HelpTopic topic;
    ASSERT_TRUE (findHelpTopic ("Mono / Poly", topic));
    EXPECT_EQ (topic.text, "Monophonic: The pattern accepts one MIDI note at a time. Pattern Banks act as alternate settings "
                           "for one interval pattern.\nPolyphonic: The pattern accepts up to four MIDI notes at a time, using "
                           "Pattern Banks A-D as separate polyphonic entrances.");
    ASSERT_TRUE (findHelpTopic ("Manual On / Off", topic));
    EXPECT_EQ (topic.text, "Turns the in-house manual display on or off. It is on by default and uses the same three-second "
                           "hover delay as the pop-up tooltips.");

    // Both bounds are inclusive: a section has 30 to 900 characters, and a failure names its
    // title.
    for (const auto& [key, section] : buildHelpIndex())
    {
        EXPECT_GE (section.text.length(), 30) << section.title;
        EXPECT_LE (section.text.length(), 900) << section.title;
    }
}

// Looks up each distinct tooltip and collects those without a section, then expects exactly the
// known ones to be left. A control that loses its help and one that gains it both make the test
// fail.
TEST (Manual, EveryTooltipOfTheWindowFindsItsSection)
{
    EditorOnDesktop f;
    // The playback target is set before the tree is walked, since the walk sees only the
    // components and tooltips that exist at that moment.
    f.editor->getPatternSettings().setPlaybackTarget (&f.processor.getSampler(), false);
    std::set<juce::String> tooltips;
    collectTooltips (*f.editor, tooltips);
    // Guards against a walk that finds next to nothing and so has nothing to report: at least 51
    // different tooltips must turn up.
    ASSERT_GT (tooltips.size(), 50u);

    juce::StringArray without;

    // The set is read in sorted order, so the list of failures comes out sorted as well.
    for (const auto& tooltip : tooltips)
    {
        HelpTopic topic;

        if (! findHelpTopic (tooltip, topic))
            without.add (tooltip);
    }

    // The folder labels' tooltips are paths, not controls. The titles of the manual are
    // fixed, so these controls stay without help until it gains sections for them.
    for (int i = without.size(); --i >= 0;)
        if (juce::File::isAbsolutePath (without[i]))
            without.remove (i);

    // Keep this list sorted by character code, as the set delivers it: "Source Detail 1" comes
    // before "Source Detail 1: Cadence Mode", because a text sorts before its own extensions. Take
    // an entry out once its tooltip finds a section.
    const juce::StringArray knownWithout {
        "About Velto",
        "Attack",
        "Choose the folder used to save and load .vlt Pattern files",
        "Choose the folder used to save and load .vltp Preset files",
        "Choose which destination values are valid for this Pattern-note event",
        "Computer Keyboard Input",
        "Decay",
        "Destination Pattern Bank",
        "Direction",
        "Evaluation: Held or Event",
        "Init",
        "Input Rule",
        "Interval",
        "Load Preset",
        "Matrix Row Menu",
        "Maximum voices for the selected standalone sound source",
        "Mode",
        "Next Preset",
        "Output Behaviour",
        "Pool external MIDI Out",
        "Pool sources - click to add/remove Patterns or external MIDI channels",
        "Previous Preset",
        "Release",
        "Reset Pattern and Preset directory locations to Documents/Marobellundi/Velto",
        "Save Preset",
        "Selection Method",
        "Source Detail 1",
        "Source Detail 1: Cadence Mode",
        "Source Detail 2",
        "Source Detail 2: Fixed, Random, Round Robin, or Toggle",
        "Stop All Notes",
        "Target",
        "Tempo",
        "Toggle Pattern selector",
        "Toggle source selector",
        "Transpose",
        "Use full-key overlap shading instead of fixed A-D quarter sections",
        "Warn before deleting a Madrigal and all Patterns inside it",
    };
    EXPECT_EQ (without, knownWithout) << without.joinIntoString (" | ");
}

namespace
{
    // Searches depth first, a parent before its children, and returns the first match or nullptr.
    // The tooltip must match exactly. Showing means that the component and all its parents are
    // visible in a window on the desktop, and the non-empty bounds give the mouse a real point to
    // rest on.
    juce::Component* findShowingWithTooltip (juce::Component& c, const juce::String& tooltip)
    {
        if (auto* client = dynamic_cast<juce::TooltipClient*> (&c))
            if (client->getTooltip() == tooltip && c.isShowing() && ! c.getBounds().isEmpty())
                return &c;

        for (auto* child : c.getChildren())
            if (auto* found = findShowingWithTooltip (*child, tooltip))
                return found;

        return nullptr;
    }
}

// Follows one control through the whole cycle: hovered, shown after the delay, cleared by the
// setting, shown again, cleared by moving away. The message loop runs in real time while the delay
// is measured on the test's own clock.
TEST (HoverHelpInTheWindow, RestingOnAControlShowsItsSectionInTheTextDisplay)
{
    EditorOnDesktop f;
    auto& editor = *f.editor;
    // Has to come before the search for the control: without a window on the desktop no component
    // counts as showing, and nothing would be found.
    OnDesktop shown (editor, { 40, 40, editor.getWidth(), editor.getHeight() });
    double now = 100000.0;
    // The hover help reads the time from this variable by reference, so adding 3000 to it passes
    // three seconds without waiting.
    editor.getHoverHelp().nowMs = [&now] { return now; };
    auto& display = editor.getTextDisplayPattern();

    auto* cut = findShowingWithTooltip (editor, "Cut");
    ASSERT_NE (cut, nullptr);
    MouseDriver mouse (editor);

    // The X server's pointer goes where the events say, so that a crossing event of the new
    // window (it opens under the pointer) cannot move the mouse somewhere else.
    const auto moveTo = [&] (juce::Point<int> local) {
        // The two calls take different coordinates: the desktop wants screen positions, the mouse
        // driver positions inside the editor.
        juce::Desktop::setMousePosition (editor.localPointToGlobal (local));
        mouse.move (local.toFloat());
    };
    moveTo (editor.getLocalPoint (cut, cut->getLocalBounds().getCentre()));
    // The hover has to be noticed before the clock is moved, so that the delay is counted from
    // 100000. As no time has passed on that clock, the display is still without help.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return editor.getHoverHelp().getHoveredTooltip() == "Cut"; }));
    EXPECT_FALSE (display.isShowingHelp());

    // The clock now stands at 103000, exactly the three seconds the manual names for the delay.
    now += 3000.0;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return display.isShowingHelp(); }));

    // The manual switched off in the settings clears it at once and keeps it away.
    editor.getPatternSettings().onManualToggled (false);
    EXPECT_FALSE (display.isShowingHelp());
    now += 5000.0;
    // Updates the hover help directly instead of waiting for it to happen, so the check proves
    // that nothing appears even at 108000, well past the delay.
    editor.updateHoverHelp();
    EXPECT_FALSE (display.isShowingHelp());

    // On again: the delay starts afresh; moving away clears it.
    editor.getPatternSettings().onManualToggled (true);
    // The control has to be picked up again at 108000 before the clock goes on to 111000, or there
    // would be no hover for the delay to count from.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return editor.getHoverHelp().getHoveredTooltip() == "Cut"; }));
    now += 3000.0;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return display.isShowingHelp(); }));
    // A point in the bottom left corner of the editor, away from the control; this time the clock
    // is not moved, so the help goes without any delay on it.
    moveTo ({ 1, editor.getHeight() - 1 });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! display.isShowingHelp(); }));
}
