#pragma once

#include "Panels/Loader/XYLoader.h"
#include "Panels/StepEffects/StepEffects.h"

#include <functional>
#include <utility>
#include <vector>

class FocusedPattern;
class VeltoAudioProcessor;

/**
    The patterns' MIDI routes: each pattern's input and output, its place in a madrigal's
    routing, and what the routing pages and the step effects panel ask of them. The routing
    pages and the step effects panel choose a route; the processor stores it under its lock
    and rebuilds its routes, and the pattern the route changed is rebuilt in place.

    The loader and the step effects panel bindings call it directly. The window's part, the
    piano's rows after an input changed, goes out through the connection at the end; unset,
    it does nothing.
*/
class PatternRoutes
{
public:
    PatternRoutes (VeltoAudioProcessor& processor, XYLoader& loader, StepEffects& steps, FocusedPattern& focused);

    //==============================================================================
    /** The pattern takes its notes from the input code (from the source pattern, for the
        internal input). A pool that would feed the pattern back into itself is refused. */
    void setInput (int pattern, int input, int source);
    void setOutputChannel (int pattern, int channel);

    /** Whether the pattern takes its madrigal's input (or else source's) / feeds its
        madrigal's output; false when nothing changed. */
    bool setMadrigalMemberInput (int pattern, bool takesMadrigalInput, int source);
    bool setMadrigalMemberOutput (int pattern, bool feedsMadrigalOutput);

    /** The routing pages show the routes again. */
    void showAgain();

    //==============================================================================
    /** Every pattern's route, for the routing pages and the zones. */
    std::vector<XYLoader::PatternIoRoute> getIoRoutes() const;
    /** The steps of a block that play alternates, with how many, for the matrix's targets. */
    std::vector<XYLoader::AlternateStepTargetInfo> getAlternateStepTargets (juce::int64 blockId) const;
    /** The patterns other than the focused one a pattern's internal input may come from. */
    std::vector<std::pair<int, juce::String>> getPatternChoices() const;
    /** The pattern whose step effects these are, as a member of its madrigal. */
    StepEffects::MadrigalRoutingContext getMadrigalContext (const StepFxPattern& stepFx) const;

    //==============================================================================
    /** After a pattern's input changed: the window rebuilds the piano's rows. */
    std::function<void()> inputChanged;

private:
    juce::String labelOf (int index) const;
    void showChangedPattern (int pattern);

    VeltoAudioProcessor& processor;
    XYLoader& loader;
    StepEffects& stepEffects;
    FocusedPattern& focused;

    JUCE_DECLARE_NON_COPYABLE (PatternRoutes)
};
