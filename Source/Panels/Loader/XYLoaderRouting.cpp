#include "Panels/Loader/XYLoader.h"

#include "Panels/Loader/MadrigalPage.h"
#include "Panels/Loader/MidiIoPage.h"
#include "Panels/Loader/MidiPoolsPage.h"

#include "Panels/Loader/RoutingPageControls.h"
#include "Panels/Loader/RoutingPageLists.h"
#include "Panels/Loader/ZoneStrip.h"
#include "Model/StepFxRecords.h"
#include "Widgets/IntervalEditorLookAndFeels.h"
#include "Widgets/Palette.h"

#include <algorithm>

/*  The loader's side of the MIDI routing: rebuilding what the routing pages show,
    and the routing of a madrigal member's own input and output.

    One edit can reach the pages along several paths (the loader announces a change,
    the editor hands it to the processor and asks for the pages again); while an edit
    runs those requests only mark the pages stale, and the pages are built once when
    the outermost edit ends. */

void styleRoutingCombo (juce::ComboBox& box, const juce::String& tooltip)
{
    static NoArrowComboLookAndFeel look;
    box.setLookAndFeel (&look);
    box.setColour (juce::ComboBox::backgroundColourId, Palette::loaderButton);
    box.setColour (juce::ComboBox::outlineColourId, juce::Colours::white.withAlpha (0.18f));
    box.setColour (juce::ComboBox::textColourId, juce::Colours::white.withAlpha (0.88f));
    box.setColour (juce::ComboBox::arrowColourId, juce::Colours::transparentBlack);
    box.setTooltip (tooltip);
}

juce::Font routingFont (float height)
{
    return juce::Font (height, juce::Font::bold);
}

void styleRoutingLabel (juce::Label& label, float alpha)
{
    label.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (alpha));
    label.setFont (routingFont (10.5f));
    label.setJustificationType (juce::Justification::centredLeft);
}

XYLoader::RoutingEditScope::RoutingEditScope (XYLoader& owner) : loader (owner)
{
    ++loader.routingEditDepth;
}

XYLoader::RoutingEditScope::~RoutingEditScope()
{
    if (--loader.routingEditDepth == 0 && loader.routingRebuildPending)
    {
        loader.routingRebuildPending = false;
        loader.rebuildPagesNow();
    }
}

void XYLoader::routingEdit (const std::function<void()>& edit)
{
    const RoutingEditScope scope (*this);
    edit();
}

void XYLoader::rebuildRoutingPages()
{
    if (routingEditDepth > 0)
    {
        routingRebuildPending = true;
        return;
    }

    rebuildPagesNow();
}

void XYLoader::refusePoolInput()
{
    showWarning ("Pool Feedback", "That Pool already receives MIDI from this Pattern, so using it as the Pattern's "
                                  "input would create a feedback loop.");
    rebuildRoutingPages();
}

void XYLoader::rebuildPagesNow()
{
    madrigalPage->buildMadrigalPage();
    madrigalPage->layoutMadrigalPage();
    midiIoPage->buildMidiIoPage();
    midiPoolsPage->buildPoolsPage();
    midiIoPage->layoutMidiIoPage();
    midiPoolsPage->layoutPoolsPage();

    if (matrixPageOpen)
        buildGlobalMatrixPage();

    repaint();
}

void XYLoader::madrigalsChanged()
{
    routingEdit ([this] {
        RoutingPageLists::normaliseMadrigals (madrigals);

        if (onMadrigalsChanged)
            onMadrigalsChanged (madrigals);

        relayoutLanes();
        zoneStrip->rebuildZones();
        rebuildRoutingPages();
    });
}

bool XYLoader::setMadrigalMemberInput (int pattern, bool takesMadrigalInput, int sourcePattern)
{
    const auto m = getLookup().findMadrigalOfPattern (pattern);

    if (m < 0)
        return false;

    routingEdit ([&] {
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
    });

    return true;
}

bool XYLoader::setMadrigalMemberOutput (int pattern, bool usesMadrigalOutput)
{
    const auto m = getLookup().findMadrigalOfPattern (pattern);

    if (m < 0)
        return false;

    madrigals[(size_t) m].setUsesMadrigalOutput (blocks[(size_t) pattern].id, usesMadrigalOutput);
    madrigalsChanged();
    return true;
}

//==============================================================================
std::vector<XYLoader::PatternIoRoute> XYLoader::fetchListedRoutes()
{
    auto routes = getPatternIoRoutes ? getPatternIoRoutes() : std::vector<PatternIoRoute>();

    // The pages list only the patterns the loader shows: when the last block is deleted the
    // processor keeps it until the next one drawn replaces it, and the window shows none.
    routes.erase (std::remove_if (routes.begin(), routes.end(),
                                  [lookup = getLookup()] (const PatternIoRoute& route) { return lookup.findBlockIndexById (route.blockId) < 0; }),
                  routes.end());

    shownRoutes = RoutingPageLists::sortedRoutes (std::move (routes));
    return RoutingPageLists::listedRoutes (shownRoutes, madrigals);
}
