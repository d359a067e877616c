#include "BlockRouter.h"

BlockRouter::BlockRouter (std::vector<std::unique_ptr<PatternBlock>>& blockList,
                          std::map<juce::String, int>& zoneBehaviours)
    : blocks (blockList), regionMap (zoneBehaviours)
{
}

void BlockRouter::routeNoteOn (int note, int, int channel)
{
    if (onInputNote)
        onInputNote (true, note, channel);
}

void BlockRouter::routeNoteOff (int note, int channel)
{
    if (onInputNote)
        onInputNote (false, note, channel);
}

void BlockRouter::reset() {}
