/*
 * Keeps a list of note names and paints it as a wrapped row, or a help text in its place. The
 * names have two sources, and the pane's own notes win over the interval sequence while they are
 * set. Changes to either source end in rebuildNames, which repaints only when the names differ and
 * are visible. Help mode leaves the names alone, so they stay current behind it.
 */
#include "Panels/Displays/TextDisplayPattern.h"

#include "Panels/Displays/DisplayText.h"

namespace
{
    juce::Font patternFont() { return juce::Font (13.0f, juce::Font::bold); }
}

// The sequence keeps a plain pointer to its listeners, so the pane has to leave before it dies.
// For the same reason a sequence must not be destroyed while it is still set here.
TextDisplayPattern::~TextDisplayPattern()
{
    if (intervalSequence != nullptr)
        intervalSequence->removeChangeListener (this);
}

void TextDisplayPattern::setIntervalSequence (IntervalSequence* sequence)
{
    if (intervalSequence != nullptr)
        intervalSequence->removeChangeListener (this);

    intervalSequence = sequence;

    if (intervalSequence != nullptr)
        intervalSequence->addChangeListener (this);

    // Registering sends no message, so the names of the new sequence, or their absence for null,
    // are fetched here.
    rebuildNames();
}

void TextDisplayPattern::changeListenerCallback (juce::ChangeBroadcaster*)
{
    rebuildNames();
}

void TextDisplayPattern::setNotes (std::vector<int> notes)
{
    ownNotes = std::move (notes);
    // A flag of its own, because an empty list counts too: it shows "[ ]" and does not fall back
    // to the sequence.
    showsOwnNotes = true;
    rebuildNames();
}

void TextDisplayPattern::clearNotes()
{
    if (! showsOwnNotes && ownNotes.empty())
        return;

    showsOwnNotes = false;
    ownNotes.clear();
    rebuildNames();
}

void TextDisplayPattern::showHelp (const juce::String& title, const juce::String& text)
{
    if (helpMode && title == helpTitle && text == helpText)
        return;

    helpMode = true;
    helpTitle = title;
    helpText = text;
    repaint();
}

void TextDisplayPattern::clearHelp()
{
    if (! helpMode && helpTitle.isEmpty() && helpText.isEmpty())
        return;

    helpMode = false;
    helpTitle.clear();
    helpText.clear();
    repaint();
}

void TextDisplayPattern::rebuildNames()
{
    juce::StringArray newNames;

    if (showsOwnNotes)
    {
        for (auto n : ownNotes)
            newNames.add (noteNameOf (n));
    }
    else if (intervalSequence != nullptr)
    {
        newNames = intervalSequence->getNoteNames();
    }

    // The pattern text follows from the names alone; help mode does not show them.
    if (newNames == names)
        return;

    names = std::move (newNames);

    // Names that change behind the help text need no repaint now, since clearHelp repaints when it
    // ends.
    if (! helpMode)
        repaint();
}

juce::String TextDisplayPattern::getPatternText() const
{
    if (names.isEmpty())
        return "[ ]";

    return "[ " + names.joinIntoString (" ") + " (" + names[0] + ") ]";
}

juce::Rectangle<float> TextDisplayPattern::textArea() const
{
    const auto w = juce::jmax (0, getWidth() - 10);
    const auto h = juce::jmax (0, getHeight() - 6);
    return juce::Rectangle<int> (5, 3, w, h).toFloat();
}

juce::StringArray TextDisplayPattern::layOutPatternLines() const
{
    juce::StringArray lines;

    if (names.isEmpty())
    {
        lines.add ("[ ]");
        return lines;
    }

    juce::StringArray tokens;
    tokens.add ("[");
    tokens.addArray (names);
    tokens.add ("(" + names[0] + ")");
    tokens.add ("]");

    const auto font = patternFont();
    const auto area = textArea();
    const auto lineHeight = font.getHeight() + 1.0f;
    auto top = area.getY();
    juce::String line;

    for (const auto& token : tokens)
    {
        if (line.isNotEmpty()
            && font.getStringWidthFloat (line + " " + token) > area.getWidth()
            && top + lineHeight <= area.getBottom())
        {
            lines.add (line);
            line.clear();
            top += lineHeight;
        }

        line += (line.isEmpty() ? juce::String() : juce::String (" ")) + token;
    }

    if (line.isNotEmpty())
        lines.add (line);

    return lines;
}

void TextDisplayPattern::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);

    if (helpMode)
    {
        paintHelp (g);
        return;
    }

    const auto font = patternFont();
    const auto area = textArea();
    const auto lineHeight = font.getHeight() + 1.0f;
    g.setColour (juce::Colours::white);
    g.setFont (font);
    auto top = area.getY();

    for (const auto& line : layOutPatternLines())
    {
        g.drawText (line, juce::Rectangle<float> (area.getX(), top, area.getWidth(), lineHeight),
                    juce::Justification::topLeft, false);
        top += lineHeight;
    }
}

void TextDisplayPattern::paintHelp (juce::Graphics& g) const
{
    const juce::Font titleFont (13.0f, juce::Font::bold);
    const juce::Font wordFont (13.0f, juce::Font::plain);
    const auto lineHeight = juce::jmax (titleFont.getHeight(), wordFont.getHeight()) + 1.0f;
    const auto area = textArea();

    const auto title = helpTitle.trim();
    // Line breaks become spaces, so the paragraph is wrapped to the pane alone; the empty tokens
    // left by double spaces are removed below.
    const auto text = helpText.trim().replaceCharacters ("\r\n", "  ").trim();
    auto words = juce::StringArray::fromTokens (text, " ", {});
    words.removeEmptyStrings();

    g.setColour (juce::Colours::white.withAlpha (0.94f));
    juce::Point<float> pen (area.getX(), area.getY());

    const auto place = [&] (const juce::String& piece, const juce::Font& font, bool isWord) {
        const auto width = font.getStringWidthFloat (piece + " ");

        // Wraps only when something already stands on the line; a piece wider than the pane would
        // otherwise leave an empty line above it.
        if (pen.x > area.getX() && pen.x + width > area.getRight())
            pen = { area.getX(), pen.y + lineHeight };

        if (pen.y + lineHeight > area.getBottom())
            return ! isWord;   // a word ends the layout; the title is only left out

        g.setFont (font);
        g.drawText (piece + " ", juce::Rectangle<float> (pen.x, pen.y, juce::jmin (width, area.getRight() - pen.x), lineHeight),
                    juce::Justification::topLeft, false);
        pen.x += width;
        return true;
    };

    if (title.isNotEmpty())
        place (title + ":", titleFont, false);

    // The pen never moves back up, so after the first word that finds no room no later one can
    // fit.
    for (const auto& word : words)
        if (! place (word, wordFont, true))
            break;
}
