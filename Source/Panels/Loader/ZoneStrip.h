#pragma once

#include "Model/MadrigalState.h"
#include "Model/XYLoaderBlock.h"
#include "Panels/Loader/LoaderGeometry.h"
#include "Panels/Loader/XYLoader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/**
    The strip above the loader's lanes: it finds the zones where two or more blocks of
    the block map overlap, gives each a button that opens its handling menu (Combine,
    Ignore, Round Robin, Random, or Extrapolate into a madrigal) and paints the strip
    behind them. It keeps the chosen handling in the loader's region map and reaches the
    rest of the loader through its Host. Like the loader's pages it covers the loader
    whole and takes no clicks itself; the loader calls its painting in order.
*/
class ZoneStrip : public juce::Component
{
public:
    /** What the strip needs from the loader that shows it. */
    struct Host
    {
        const std::vector<XYLoaderBlock>& blocks;
        std::vector<MadrigalState>& madrigals;
        RegionMap& regionMap;
        const std::function<std::vector<XYLoader::PatternIoRoute>()>& getPatternIoRoutes;
        const std::function<void()>& onZonesChanged;
        std::function<LoaderGeometry()> geometry;
        std::function<bool()> isCovered;   // a routing page covers the block map
        std::function<bool (const XYLoaderBlock&)> isInMadrigal;
        std::function<void()> zonesRebuilt;
        /** A zone became madrigal `madrigal`: the loader announces it and shows it. */
        std::function<void (int madrigal)> madrigalExtrapolated;
        std::function<void (const juce::PopupMenu&, const juce::PopupMenu::Options&, std::function<void (int)>)> launchMenu;
        std::function<void (const juce::String& title, const juce::String& message)> showWarning;
    };

    explicit ZoneStrip (Host hostToUse);
    ~ZoneStrip() override;

    /** Finds the zones again from the blocks and the region map and rebuilds their buttons. */
    void rebuildZones();
    void buildZonePopup();
    /** Places the zone buttons over their keys, or hides them while a page is open. */
    void positionZoneButtons();
    void showZoneHandlingMenu (int zone, juce::Component* button);
    juce::PopupMenu buildZoneHandlingMenu (int zone) const;
    void applyZoneHandling (int zone, int result);
    /** Turns a zone into a madrigal of its blocks, routed as the blocks were. */
    void extrapolateZone (int zone);

    void paintZoneStrip (juce::Graphics&) const;

    const std::vector<XYLoaderZone>& getZones() const noexcept { return zones; }
    int getOpenZoneMenu() const noexcept { return openZoneMenu; }
    XYLoader::HoverTextButton* getZoneButton (int zone) const;
    juce::Rectangle<int> getZoneButtonBounds (int zone) const;

    static juce::String getBehaviourText (int behaviourId);

private:
    int madrigalForExtrapolation();

    Host host;
    std::vector<XYLoaderZone> zones;
    std::vector<std::unique_ptr<XYLoader::HoverTextButton>> zoneButtons;
    int openZoneMenu = -1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ZoneStrip)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZoneStrip)
};
