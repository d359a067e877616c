/*
 * Splits a manual's text into a map of titled sections and finds the section that explains the
 * tooltip under the mouse. Titles and tooltips pass through the same normalisation, so that they
 * meet on equal keys; a tooltip whose key names no section gets a second try through an alias. The
 * tracker lives on repeated calls of update: a changed text restarts the delay, a text that stays
 * long enough is looked up, and the outcome leaves through onShow or onClear.
 */
#include "Editor/HoverHelp.h"

#include "Widgets/EmbeddedResources.h"

namespace
{
    const char* const removedKeyCharacters = " \t\r\n_-/:#[](){}.";

    // Expects a trimmed line. The brackets differ, so a match has at least two characters and the
    // title can be cut out between them; "[]" gives an empty title.
    bool isSectionLine (const juce::String& line)
    {
        return line.startsWithChar ('[') && line.endsWithChar (']');
    }

    /** Walks the manual's lines, handing each section (title, text) to `store`. */
    template <typename Store>
    void forEachSection (const juce::String& manual, Store&& store)
    {
        juce::String title, text;
        auto lines = juce::StringArray::fromLines (manual);

        for (const auto& raw : lines)
        {
            const auto line = raw.trim();

            // Skipped before anything is appended, so a comment inside a section leaves no blank
            // line in its text.
            if (line.startsWithChar ('#'))
                continue;

            if (isSectionLine (line))
            {
                // A title line closes the section before it. The first one therefore hands over an
                // empty title and text, which a store function has to ignore.
                store (title, text);
                title = line.substring (1, line.length() - 1).trim();
                text.clear();
                continue;
            }

            if (title.isEmpty())
                continue;

            // Blank lines inside a section survive as empty lines, but leading ones vanish because
            // the text is still empty then.
            if (text.isNotEmpty())
                text << "\n";

            text << line;
        }

        // No title line follows the last section, so it is handed over here.
        store (title, text);
    }

    bool startsWithAny (const juce::String& key, std::initializer_list<const char*> starts)
    {
        for (auto* s : starts)
            if (key.startsWith (s))
                return true;

        return false;
    }

    bool equalsAny (const juce::String& key, std::initializer_list<const char*> texts)
    {
        for (auto* s : texts)
            if (key == s)
                return true;

        return false;
    }
}

juce::String normaliseHelpKey (const juce::String& text)
{
    // For example, "Clock Bank: A" becomes "clockbanka".
    return text.trim().toLowerCase().removeCharacters (removedKeyCharacters);
}

void addHelpSection (HelpIndex& index, const juce::String& title, const juce::String& text)
{
    const auto trimmedTitle = title.trim();
    const auto trimmedText = text.trim();
    const auto key = normaliseHelpKey (trimmedTitle);

    // Titles that normalise alike, such as "Play Mode" and "play-mode", share one entry, and the
    // later section replaces the earlier.
    if (key.isNotEmpty() && trimmedTitle.isNotEmpty() && trimmedText.isNotEmpty())
        index[key] = { trimmedTitle, trimmedText };
}

HelpIndex buildHelpIndexFromText (const juce::String& manual)
{
    HelpIndex index;
    forEachSection (manual, [&index] (const juce::String& title, const juce::String& text) { addHelpSection (index, title, text); });
    return index;
}

juce::StringArray helpSectionTitles (const juce::String& manual)
{
    juce::StringArray titles;

    forEachSection (manual, [&titles] (const juce::String& title, const juce::String&) {
        if (title.isNotEmpty())
            titles.add (title);
    });

    return titles;
}

const HelpIndex& buildHelpIndex()
{
    // Built once and kept to the end of the process; every window shares it.
    static const HelpIndex index = buildHelpIndexFromText (embeddedText ("manual.txt"));
    return index;
}

// The order of the tests matters: "clockbank" alone must be caught before the prefix test, which
// sends "clockbanka" to "clockbanks". Both the keys tested and the results must be in normalised
// form.
juce::String helpTopicAlias (const juce::String& key)
{
    if (key == "save") return "savepreset";
    if (key == "load") return "loadpreset";
    if (equalsAny (key, { "sustain", "patternplaystyle", "sustaintriggermode" })) return "playmode";
    if (equalsAny (key, { "miditranspose", "fixed" })) return "miditransposefixed";
    if (key == "direction") return "patterndirection";
    if (equalsAny (key, { "clearthismatrixrow", "clear" })) return "clearmatrixrow";
    if (key.startsWith ("patternbank")) return "patternbanks";
    if (key.startsWith ("directionbank")) return "directionbanks";
    if (key == "clockbank") return "stepclockbank";
    if (key.startsWith ("clockbank")) return "clockbanks";
    if (key == "stackbank") return "stepstackbank";
    if (key.startsWith ("stackbank")) return "stackbanks";
    if (equalsAny (key, { "clocka", "clockb", "clockc", "clockd" })) return "stepclockbank";
    if (equalsAny (key, { "stacka", "stackb", "stackc", "stackd" })) return "stepstackbank";

    // The four letters share their sections: "ccbslew" becomes "midiccslew". A key with another
    // ending falls through to the empty result.
    if (startsWithAny (key, { "cca", "ccb", "ccc", "ccd" }))
    {
        for (auto* ending : { "number", "shape", "value", "slew", "probability" })
            if (key.endsWith (ending))
                return juce::String ("midicc") + ending;
    }

    return {};
}

bool findHelpTopic (const HelpIndex& index, const juce::String& tooltip, HelpTopic& found)
{
    const auto key = normaliseHelpKey (tooltip);

    if (key.isEmpty())
        return false;

    // A direct match wins over an alias, and an alias is followed only once. On failure `found`
    // keeps its old value.
    auto it = index.find (key);

    if (it == index.end())
    {
        const auto alias = helpTopicAlias (key);

        if (alias.isEmpty())
            return false;

        it = index.find (alias);

        if (it == index.end())
            return false;
    }

    if (it->second.title.isEmpty() || it->second.text.isEmpty())
        return false;

    found = it->second;
    return true;
}

bool findHelpTopic (const juce::String& tooltip, HelpTopic& found)
{
    return findHelpTopic (buildHelpIndex(), tooltip, found);
}

//==============================================================================
HoverHelpTracker::HoverHelpTracker()
    : componentUnderMouse ([] { return juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse(); }),
      nowMs ([] { return juce::Time::getMillisecondCounterHiRes(); }),
      lookUp ([] (const juce::String& text, HelpTopic& topic) { return findHelpTopic (text, topic); })
{
}

juce::String HoverHelpTracker::tooltipAt (juce::Component* c)
{
    // A component with a blank tooltip, or none, leaves the answer to its parent.
    for (; c != nullptr; c = c->getParentComponent())
        if (auto* client = dynamic_cast<juce::TooltipClient*> (c))
            if (const auto text = client->getTooltip().trim(); text.isNotEmpty())
                return text;

    return {};
}

void HoverHelpTracker::clear()
{
    if (onClear)
        onClear();
}

// Runs on every tick without a tooltip or with the manual off, so onClear must bear repeated
// calls.
void HoverHelpTracker::reset()
{
    component = nullptr;
    tooltip.clear();
    firstSeenMs = 0.0;
    answered = false;
    clear();
}

bool HoverHelpTracker::waitsToShow (bool manualOn) const noexcept
{
    return manualOn && tooltip.isNotEmpty() && ! answered;
}

void HoverHelpTracker::update (bool manualOn)
{
    if (! manualOn)
    {
        reset();
        return;
    }

    auto* hovered = componentUnderMouse ? componentUnderMouse() : nullptr;
    const auto text = tooltipAt (hovered);

    if (text.isEmpty())
    {
        reset();
        return;
    }

    // Taken before the texts are compared, so that moving to another control with the same tooltip
    // updates the component without restarting the delay.
    component = hovered;
    const auto now = nowMs();

    // The old help goes at once, and the new text is looked up on a later tick at the earliest,
    // even with a delay of zero.
    if (text != tooltip)
    {
        tooltip = text;
        firstSeenMs = now;
        answered = false;
        clear();
        return;
    }

    // With the delay at 3000 and the text first seen at 10000, a tick at 12999 still waits and one
    // at 13000 looks it up.
    if (now - firstSeenMs < (double) hoverDelayMs)
        return;

    // Set even when no help is found, so that waitsToShow turns false for such a tooltip too.
    answered = true;
    HelpTopic topic;

    if (lookUp && lookUp (text, topic))
    {
        if (onShow)
            onShow (topic);
    }
    else
    {
        clear();
    }
}
