#pragma once

#include "Model/SequenceSettings.h"
#include "Model/StepFxRecords.h"
#include "Model/StepRecords.h"

#include <juce_core/juce_core.h>

#include <map>

/*  What a stored pattern may hold beyond what this program plays: values outside
    their ranges and more interval rows than the table has. Reading a preset or a
    pattern fits them in, and names each kind of fit once per owner, with how many
    values it changed and the first of them. */

/** The interval rows a pattern keeps: the interval table holds no more. */
constexpr int maxIntervalRows = 32;

/** The fits made while reading, as sentences for a message box. */
class FitReport
{
public:
    /** A value of `what` in `owner` that was fitted into min..max. */
    void add (const juce::String& owner, const juce::String& what, int from, int to, int min, int max);

    /** A count of `what` in `owner` cut to the `kept` the program holds. */
    void addCount (const juce::String& owner, const juce::String& what, size_t held, int kept);

    bool isEmpty() const noexcept { return fits.empty(); }

    /** One sentence per owner and kind of fit, in the order they were first met. */
    void appendTo (juce::StringArray& sentences) const;

private:
    struct Fit
    {
        int order = 0;
        juce::String text;
        int count = 0;
    };

    std::map<juce::String, Fit> fits;
};

/** Fits the interval rows, the sequence settings and the step records of one pattern;
    `owner` names it in the report ("Block 2"), and `report` may be null. */
void fitPatternRecords (IntervalInputState& input, SequenceSettings& settings, StepFxPattern& stepFx,
                        const juce::String& owner, FitReport* report);

/** Fits one set of sequence settings (a bank's layer as well as the main settings). */
void fitSequenceSettings (SequenceSettings& settings, const juce::String& owner, FitReport* report);
