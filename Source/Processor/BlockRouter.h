#pragma once

#include "PatternBlock.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

/** The processor's note router and pattern-build service. */
class BlockRouter
{
public:
    BlockRouter (std::vector<std::unique_ptr<PatternBlock>>& blockList,
                 std::map<juce::String, int>& zoneBehaviours);

    void routeNoteOn (int note, int velocity, int channel);
    void routeNoteOff (int note, int channel);

    /** Resets every engine of every block, with their bank slots and chained notes. */
    void reset();

    /** Called for every note from outside after it was routed: (isOn, note, channel). */
    std::function<void (bool, int, int)> onInputNote;

private:
    std::vector<std::unique_ptr<PatternBlock>>& blocks;
    std::map<juce::String, int>& regionMap;

    JUCE_DECLARE_NON_COPYABLE (BlockRouter)
};
