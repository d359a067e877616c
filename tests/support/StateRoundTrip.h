#pragma once

#include "Processor/VeltoAudioProcessor.h"
#include "State/StateStreams.h"
#include "State/TreeCompare.h"

namespace velto::test
{
    /** Where the host's state of the processor, set into a fresh instance and taken again,
        differs from itself (empty when it comes back as the same bytes or, read back, as the
        same tree). Call it where the processor is a plug-in's. */
    inline juce::String roundTripDifference (VeltoAudioProcessor& processor)
    {
        juce::MemoryBlock first, second;
        processor.getStateInformation (first);

        VeltoAudioProcessor fresh;
        fresh.setStateInformation (first.getData(), (int) first.getSize());
        fresh.handleUpdateNowIfNeeded();
        fresh.getStateInformation (second);

        if (first == second)
            return {};

        const auto a = valueTreeFromBinary (first.getData(), (int) first.getSize());
        const auto b = valueTreeFromBinary (second.getData(), (int) second.getSize());
        const auto difference = TreeCompare::firstDifference (a, b);

        if (difference.isNotEmpty() || ! a.isValid())
            return "state differs at " + difference;

        return {};
    }
}
