#include "Model/MadrigalState.h"

#include <algorithm>

namespace
{
    /** Takes a member off an exclusion list (`excluded` false) or lists it once (`excluded` true). */
    void setExcluded (std::vector<juce::int64>& list, juce::int64 blockId, bool excluded)
    {
        if (blockId == 0)
            return;

        if (! excluded)
            list.erase (std::remove (list.begin(), list.end(), blockId), list.end());
        else if (std::find (list.begin(), list.end(), blockId) == list.end())
            list.push_back (blockId);
    }
}

void MadrigalState::setReceivesMadrigalInput (juce::int64 blockId, bool receives)
{
    setExcluded (inputExcluded, blockId, ! receives);
}

void MadrigalState::setUsesMadrigalOutput (juce::int64 blockId, bool uses)
{
    setExcluded (outputExcluded, blockId, ! uses);
}
