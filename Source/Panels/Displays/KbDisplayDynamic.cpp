/*
 * Draws a keyboard with two octaves per row and marks the notes of an interval walk with their
 * positions. New intervals, explicit notes, a new width and change messages from the sequence all
 * go through refresh, which rebuilds the notes when asked, then sets the size, then repaints if
 * the resize did not. Painting reads the resulting notes and lastPosition and takes each key's
 * place from keyBounds.
 */
#include "Panels/Displays/KbDisplayDynamic.h"

#include "Panels/Displays/DisplayText.h"
#include "Widgets/KeyboardGeometry.h"
#include "Widgets/Palette.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Two octaves of seven white keys; updateSize counts its rows on the same basis.
    constexpr int whiteKeysPerRow = 14;
}

KbDisplayDynamic::KbDisplayDynamic()
{
    setSize (780, rowHeight);
}

KbDisplayDynamic::~KbDisplayDynamic()
{
    if (intervalSequence != nullptr)
        intervalSequence->removeChangeListener (this);
}

void KbDisplayDynamic::setIntervalSequence (IntervalSequence* sequence)
{
    // The old sequence is let go first, so that the display listens to one at most; null leaves it
    // with none.
    if (intervalSequence != nullptr)
        intervalSequence->removeChangeListener (this);

    intervalSequence = sequence;

    if (intervalSequence != nullptr)
        intervalSequence->addChangeListener (this);

    refresh (true);
}

void KbDisplayDynamic::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh (true);
}

void KbDisplayDynamic::setIntervals (const std::vector<int>& newIntervals, int newFundamental)
{
    intervals = newIntervals;
    fundamental = newFundamental;
    refresh (true);
}

void KbDisplayDynamic::setNotes (std::vector<int> newNotes)
{
    // The flag is kept apart from the list, so that an empty explicit list shows no notes instead
    // of falling back to the walk.
    hasExplicitNotes = true;
    explicitNotes = std::move (newNotes);
    refresh (true);
}

void KbDisplayDynamic::clearNotes()
{
    if (! hasExplicitNotes && explicitNotes.empty())
        return;

    hasExplicitNotes = false;
    explicitNotes.clear();
    refresh (true);
}

void KbDisplayDynamic::setDisplayWidth (int width)
{
    if (width == displayWidth)
        return;

    displayWidth = width;
    // The width does not affect the notes, so only the size is worked out again.
    refresh (false);
}

void KbDisplayDynamic::refresh (bool rebuild)
{
    // Copied before the rebuild, to tell afterwards whether anything visible changed.
    const auto oldNotes = notes;
    const auto oldLast = lastPosition;
    const auto oldSize = std::make_pair (getWidth(), getHeight());

    if (rebuild)
        rebuildNotes();

    updateSize();

    // A resize repaints by itself; otherwise repaint only when the notes changed.
    if (std::make_pair (getWidth(), getHeight()) == oldSize && (notes != oldNotes || lastPosition != oldLast))
        repaint();
}

void KbDisplayDynamic::rebuildNotes()
{
    notes.clear();
    // Stays -1 on the early returns below, so that no position is taken for the closing note.
    lastPosition = -1;
    const auto k = (int) intervals.size();

    if (hasExplicitNotes)
    {
        notes = explicitNotes;

        if (notes.empty() || k == 0)
            return;

        const auto count = (int) notes.size();
        // Adds the closing note with the interval that is next in turn. Notes 60, 64, 67 with
        // intervals 4, 3 use index 2 % 2 = 0 and close on 71.
        notes.push_back (notes.back() + intervals[(size_t) ((count - 1) % k)]);
    }
    else
    {
        if (k == 0 || intervalSequence == nullptr)
            return;

        // Only the number of pitch classes counts here: it sets how many notes the walk has before
        // its closing one.
        const auto n = (int) intervalSequence->getPitchClasses().size();

        if (n == 0)
            return;

        auto v = fundamental;
        notes.push_back (v);

        for (int i = 1; i < n; ++i)
        {
            // The intervals repeat when the walk is longer than their list. From 60 with intervals
            // 4, 3 and n = 4 it gives 60, 64, 67, 71 and then closes on 74.
            v += intervals[(size_t) ((i - 1) % k)];
            notes.push_back (v);
        }

        notes.push_back (notes.back() + intervals[(size_t) ((n - 1) % k)]);
    }

    // Positions count from 1, so the size is the position of the closing note just added.
    lastPosition = (int) notes.size();
}

int KbDisplayDynamic::firstNote() const
{
    // Notes must not be empty here or in endNote, because the iterator is dereferenced.
    const auto lo = *std::min_element (notes.begin(), notes.end());
    // Rounds down to a C for negative notes too: -1 gives -12, where integer division would give
    // 0.
    return (int) std::floor (lo / 12.0) * 12;
}

int KbDisplayDynamic::endNote() const
{
    const auto hi = *std::max_element (notes.begin(), notes.end());
    // The end is exclusive, hence the + 1: a highest note of 71 ends at 72, but 72 needs the next
    // octave and ends at 84.
    return (int) std::ceil ((hi + 1) / 12.0) * 12;
}

void KbDisplayDynamic::updateSize()
{
    auto height = rowHeight;

    if (! notes.empty())
    {
        const auto lo = *std::min_element (notes.begin(), notes.end());
        const auto hi = *std::max_element (notes.begin(), notes.end());
        const auto octaves = (int) std::ceil ((hi + 1) / 12.0) - (int) std::floor (lo / 12.0);
        // An odd octave takes a row of its own. Notes 60..74 span two octaves and one row; 60..84
        // span three and need two rows.
        const auto rows = (int) std::ceil (octaves * 0.5);
        height = juce::jmax (1, rows) * rowHeight;
    }

    setSize (displayWidth, height);
}

std::vector<int> KbDisplayDynamic::positionsOf (int note) const
{
    std::vector<int> positions;

    for (size_t i = 0; i < notes.size(); ++i)
        if (notes[i] == note)
            positions.push_back ((int) i + 1);

    return positions;
}

juce::Rectangle<float> KbDisplayDynamic::keyBounds (int note) const
{
    if (notes.empty() || note < firstNote() || note >= endNote())
        return {};

    const auto whiteWidth = (float) displayWidth / (float) whiteKeysPerRow;
    const auto blackWidth = whiteWidth * 0.6f;
    // White keys are counted from the first C shown, so that each row begins on a C.
    const auto w0 = keyboardWhiteKeyIndex (firstNote());

    if (isBlackKey (note))
    {
        const auto j = keyboardWhiteKeyIndex (note) - w0 - 1;
        // Centres the black key on the right edge of white key j, in that key's row.
        return { whiteWidth * (float) (j % whiteKeysPerRow + 1) - blackWidth / 2.0f,
                 (float) (rowHeight * (j / whiteKeysPerRow)), blackWidth, blackKeyHeight };
    }

    const auto k = keyboardWhiteKeyIndex (note) - w0;
    // The remainder gives the column and the quotient the row: k = 16 lies in column 2 of row 1,
    // both counted from 0.
    return { whiteWidth * (float) (k % whiteKeysPerRow), (float) (rowHeight * (k / whiteKeysPerRow)),
             whiteWidth, (float) rowHeight };
}

void KbDisplayDynamic::paint (juce::Graphics& g)
{
    g.fillAll (Palette::displayBackground);

    // Leaves only the background, and keeps firstNote and endNote from reading an empty list.
    if (notes.empty())
        return;

    const auto first = firstNote();
    const auto end = endNote();

    // White keys come first, because the black ones overlap them and must be drawn on top.
    for (int pass = 0; pass < 2; ++pass)
    {
        const auto black = pass == 1;

        for (int n = first; n < end; ++n)
        {
            if (isBlackKey (n) != black)
                continue;

            const auto positions = positionsOf (n);
            const auto used = ! positions.empty();
            // The first or closing position decides the colour even if the walk also meets this
            // key in between.
            const auto endNoteOfWalk = std::any_of (positions.begin(), positions.end(),
                                                    [this] (int p) { return p == 1 || p == lastPosition; });
            const auto r = keyBounds (n);

            juce::Colour fill;

            if (black)
                fill = ! used       ? juce::Colours::black
                    : endNoteOfWalk ? Palette::walkEnd.darker (0.3f)
                                    : Palette::walkNote.darker (0.4f);
            else
                fill = ! used       ? juce::Colours::white
                    : endNoteOfWalk ? Palette::walkEnd
                                    : Palette::walkNote;

            g.setColour (fill);
            g.fillRect (r);
            g.setColour (black ? Palette::displayBlackKeyOutline : Palette::displayKeyOutline);
            g.drawRect (r, 1.0f);

            if (! used)
                continue;

            // A key met several times is split into equal bands, from the top in walk order, with
            // one label each.
            const auto bandHeight = r.getHeight() / (float) positions.size();

            for (size_t b = 0; b < positions.size(); ++b)
            {
                const auto band = juce::Rectangle<float> (r.getX(), r.getY() + bandHeight * (float) b, r.getWidth(), bandHeight);

                if (b > 0)
                {
                    g.setColour (juce::Colours::black.withAlpha (black ? 0.5f : 0.4f));
                    g.drawLine (band.getX(), band.getY(), band.getRight(), band.getY(), 1.0f);
                }

                const auto p = positions[b];
                // The closing note shows a star instead of its number.
                drawStepLabel (g, p == lastPosition ? juce::String ("*") : juce::String (p), band, juce::Colours::white);
            }
        }
    }
}
