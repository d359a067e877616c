#include "Panels/Loader/XYLoader.h"

#include <algorithm>

/*  The loader's side of the MIDI routing: what the routing pages show, and the
    routing of a madrigal member's own input and output. */

void XYLoader::rebuildRoutingPages()
{
    if (getMidiPools)
        midiPools = getMidiPools();

    if (getPatternIoRoutes)
        shownRoutes = getPatternIoRoutes();
    else
        shownRoutes.clear();

    if (matrixPageOpen)
        buildGlobalMatrixPage();

    repaint();
}

int XYLoader::findMadrigalOfPattern (int pattern) const
{
    return juce::isPositiveAndBelow (pattern, (int) blocks.size()) ? findMadrigalOfBlockId (blocks[(size_t) pattern].id) : -1;
}

bool XYLoader::setMadrigalMemberInput (int pattern, bool takesMadrigalInput, int sourcePattern)
{
    const auto m = findMadrigalOfPattern (pattern);

    if (m < 0)
        return false;

    const auto id = blocks[(size_t) pattern].id;

    auto& madrigal = madrigals[(size_t) m];
    const auto& members = madrigal.members;
    const auto validSource = juce::isPositiveAndBelow (sourcePattern, (int) blocks.size()) && sourcePattern != pattern
                             && std::find (members.begin(), members.end(), blocks[(size_t) sourcePattern].id) != members.end();

    madrigal.setReceivesMadrigalInput (id, takesMadrigalInput);

    if (onPatternIoRouteChanged)
    {
        if (validSource)
            onPatternIoRouteChanged (pattern, MidiChannelCode::internalBlock, sourcePattern);
        else
            onPatternIoRouteChanged (pattern, MidiChannelCode::noInput, -1);
    }

    madrigalsChanged();
    return true;
}

bool XYLoader::setMadrigalMemberOutput (int pattern, bool usesMadrigalOutput)
{
    const auto m = findMadrigalOfPattern (pattern);

    if (m < 0)
        return false;

    madrigals[(size_t) m].setUsesMadrigalOutput (blocks[(size_t) pattern].id, usesMadrigalOutput);
    madrigalsChanged();
    return true;
}
