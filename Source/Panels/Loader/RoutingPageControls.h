#pragma once

#include "Widgets/CircleKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** The routing pages' combo box look: dark, no arrow. */
void styleRoutingCombo (juce::ComboBox& box, const juce::String& tooltip);

/** The routing pages' bold type. */
juce::Font routingFont (float height);

/** A routing page's heading or row label: bold 10.5 px, left-aligned, white at `alpha`. */
void styleRoutingLabel (juce::Label& label, float alpha);

/** The madrigal page's shared routing: a heading, the input, mode and output boxes and the Toggle knob. */
struct MadrigalPageControls
{
    MadrigalPageControls();
    ~MadrigalPageControls();

    juce::Label heading;
    juce::ComboBox inputBox, modeBox, outputBox;
    CircleKnob toggleKnob;

    std::array<juce::Component*, 5> all() noexcept { return { &heading, &inputBox, &modeBox, &outputBox, &toggleKnob }; }
};

/** One pool row of the "Pools" page. */
struct PoolRowControls
{
    PoolRowControls();
    ~PoolRowControls();

    juce::TextButton sourcesButton;
    juce::ComboBox ruleBox, behaviourBox, evaluationBox, outputBox;
    CircleKnob toggleKnob;

    std::array<juce::Component*, 6> all() noexcept
    {
        return { &sourcesButton, &ruleBox, &toggleKnob, &behaviourBox, &evaluationBox, &outputBox };
    }
};

/** One row of the "MIDI I/O" page: a madrigal's or a pattern's name, input and output. */
struct MidiIoRowControls
{
    MidiIoRowControls();
    ~MidiIoRowControls();

    juce::Label label;
    juce::ComboBox inputBox, outputBox;
    int pattern = -1;
    int madrigal = -1;

    bool showsSomething() const noexcept { return pattern >= 0 || madrigal >= 0; }
};

/** A block's "MIDI In" and "MIDI Out" selectors. */
struct BlockRouteSelectors
{
    BlockRouteSelectors();
    ~BlockRouteSelectors();

    juce::ComboBox inputBox, outputBox;
    int blockIndex = -1;
    juce::int64 blockId = 0;
    bool hasRoute = false;
    bool member = false;
};
