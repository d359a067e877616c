/*
 * Tallies how often each of the twelve pitch classes occurs in one source list and paints a single
 * octave of keys tinted by that tally. The setters and the sequence's change message all end in
 * recountAndRepaint(), which refills used and counts; paint() reads the result and takes the tint
 * from heatColour() and the place from keyBounds(). An explicit note list, even an empty one,
 * hides the interval sequence until clearNotes() is called.
 */
#include "Panels/Displays/KbDisplayIdentity.h"

#include "Widgets/KeyboardGeometry.h"
#include "Widgets/Palette.h"

#include <algorithm>
#include <map>

namespace
{
    constexpr int whitePitchClasses[] = { 0, 2, 4, 5, 7, 9, 11 };
    constexpr int blackPitchClasses[] = { 1, 3, 6, 8, 10 };
    // Left edges in white-key widths, in the order of blackPitchClasses. A black key is 0.6 wide,
    // so an offset of 0.7 centres it on the border at 1.0.
    constexpr float blackKeyOffsets[] = { 0.7f, 1.7f, 3.7f, 4.7f, 5.7f };
}

KbDisplayIdentity::~KbDisplayIdentity()
{
    if (intervalSequence != nullptr)
        intervalSequence->removeChangeListener (this);
}

void KbDisplayIdentity::setIntervalSequence (IntervalSequence* sequence)
{
    if (intervalSequence != nullptr)
        intervalSequence->removeChangeListener (this);

    // The sequence is not owned. It must outlive this display or be replaced first, null being
    // allowed, because the destructor still unregisters from it.
    intervalSequence = sequence;

    if (intervalSequence != nullptr)
        intervalSequence->addChangeListener (this);

    recountAndRepaint();
}

void KbDisplayIdentity::changeListenerCallback (juce::ChangeBroadcaster*)
{
    recountAndRepaint();
}

void KbDisplayIdentity::setNotes (std::vector<int> notes)
{
    hasExplicitNotes = true;
    explicitNotes = std::move (notes);
    recountAndRepaint();
}

void KbDisplayIdentity::clearNotes()
{
    if (! hasExplicitNotes && explicitNotes.empty())
        return;

    hasExplicitNotes = false;
    explicitNotes.clear();
    recountAndRepaint();
}

void KbDisplayIdentity::recountAndRepaint()
{
    const auto oldCounts = counts;
    used.fill (false);
    counts.fill (0);

    std::vector<int> source;

    if (hasExplicitNotes)
        source = explicitNotes;
    else if (intervalSequence != nullptr)
        source = intervalSequence->getPitchClasses();

    for (auto v : source)
    {
        const auto p = pitchClassOf (v);
        used[(size_t) p] = true;
        counts[(size_t) p] += 1;
    }

    // The keys follow from the counts alone.
    if (counts != oldCounts)
        repaint();
}

juce::Colour KbDisplayIdentity::heatColour (int pitchClass, float alpha) const
{
    const auto c = counts[(size_t) pitchClassOf (pitchClass)];

    if (c <= 0)
        return juce::Colours::transparentBlack;

    const auto base = Palette::heatCool;
    const auto e = *std::max_element (counts.begin(), counts.end());

    if (e <= 1)
        return base.withAlpha (alpha);

    // The typical count: the one most pitch classes share, the smaller on a tie.
    std::map<int, int> howMany;

    for (auto count : counts)
        if (count > 0)
            ++howMany[count];

    // The map runs from small counts to large ones and the comparison is strict, which is why the
    // smaller count wins a tie. Counts 1, 1, 1, 2, 4 give m = 1 and e = 4.
    auto m = 0, best = 0;

    for (const auto& [count, classes] : howMany)
        if (classes > best)
            m = count, best = classes;

    m = juce::jmin (m, e);

    if (c <= m)
        return base.withAlpha (alpha);

    // Up to a maximum of 8, each use above the typical count adds 0.2: with m = 1 and e = 4, a
    // count of 4 gives 0.6. Beyond that the step shrinks with the spread: with m = 1 and e = 11, a
    // count of 6 gives 0.5 and 11 gives 1.0, cut to 0.86.
    float step, cap;

    if (e > 8)
    {
        step = 1.0f / (float) juce::jmax (1, e - m);
        cap = e > 16 ? 0.97f : 0.86f;
    }
    else
    {
        step = 0.2f;
        cap = e > 4 ? 0.72f : 0.62f;
    }

    const auto t = juce::jlimit (0.0f, cap, (float) (c - m) * step);
    const auto purple = Palette::heatWarm;
    const auto result = t <= 0.7f ? base.interpolatedWith (purple, juce::jlimit (0.0f, 1.0f, t / 0.7f))
                                  : purple.interpolatedWith (Palette::heatHot, juce::jlimit (0.0f, 1.0f, (t - 0.7f) / 0.3f));
    return result.withAlpha (alpha);
}

juce::Rectangle<float> KbDisplayIdentity::keyBounds (int pitchClass) const
{
    const auto whiteWidth = (float) getWidth() / 7.0f;
    const auto h = (float) getHeight();
    pitchClass = pitchClassOf (pitchClass);

    for (int i = 0; i < 7; ++i)
        if (whitePitchClasses[i] == pitchClass)
            return { (float) i * whiteWidth, 0.0f, whiteWidth, h };

    for (int i = 0; i < 5; ++i)
        if (blackPitchClasses[i] == pitchClass)
            return { whiteWidth * blackKeyOffsets[i], 0.0f, whiteWidth * 0.6f, h * 0.62f };

    return {};
}

void KbDisplayIdentity::paint (juce::Graphics& g)
{
    g.fillAll (Palette::displayBackground);

    for (auto p : whitePitchClasses)
    {
        const auto r = keyBounds (p);
        g.setColour (juce::Colours::white);
        g.fillRect (r);

        if (used[(size_t) p])
        {
            g.setColour (heatColour (p, 0.55f));
            g.fillRect (r);
        }

        g.setColour (juce::Colours::black);
        g.drawRect (r, 1.0f);
    }

    // Black keys overlap the white ones and so have to be painted after them.
    for (auto p : blackPitchClasses)
    {
        const auto r = keyBounds (p);
        g.setColour (juce::Colours::black);
        g.fillRect (r);

        if (used[(size_t) p])
        {
            g.setColour (heatColour (p, 0.75f));
            g.fillRect (r);
        }
    }
}
