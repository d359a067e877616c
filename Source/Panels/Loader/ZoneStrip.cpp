/*
 * Turns overlaps between the loader's blocks into zones with buttons, and turns a zone into a
 * madrigal on request. A rebuild goes from note ranges to zones, then to buttons, then to button
 * positions; zones and buttons share one index, so the two lists must keep the same length. A menu
 * choice comes back later with a zone index. A handling is then stored in the zone and in the
 * host's region map, while extrapolation fills a madrigal slot, derives its routing from the
 * members' present routes and passes the slot index to the host. Blocks, madrigals and the region
 * map are references into the host's data.
 */
#include "Panels/Loader/ZoneStrip.h"

#include "Model/OverlapZones.h"
#include "Widgets/Palette.h"

//==============================================================================
// Zones: where two or more blocks of the block map overlap, their buttons, the
// handling menu and turning a zone into a madrigal.

namespace
{
    // The routing below compares route fields with these three values and writes them into the
    // madrigal, so they have to agree with the codes the route provider delivers.
    constexpr int inputOff = -1;
    constexpr int inputFromPattern = 1000;
    constexpr int outputNone = 18;

    // Joins the ids in the order given: 12 and 7 make "12,7", while 7 and 12 make a different key.
    // A stored handling is found again only when the zone lists its blocks in the same order.
    juce::String regionKeyOf (const std::vector<juce::int64>& ids)
    {
        juce::StringArray parts;

        for (auto id : ids)
            parts.add (juce::String (id));

        return parts.joinIntoString (",");
    }

    bool listHolds (const std::vector<juce::int64>& list, juce::int64 id)
    {
        return std::find (list.begin(), list.end(), id) != list.end();
    }

    using PatternIoRoute = XYLoader::PatternIoRoute;

    /** A zone's members and the routes that feed them, read to route the madrigal made from the zone. */
    struct ZoneRoutes
    {
        // The zone and the blocks are references, so this struct must not outlive them. The routes
        // are held by value, which keeps the pointers returned by routeOf valid for as long as the
        // struct lives.
        const XYLoaderZone& zone;
        const std::vector<PatternIoRoute> routes;
        const std::vector<XYLoaderBlock>& blocks;

        // The first route found for the block wins; null means that no route was listed for it.
        const PatternIoRoute* routeOf (int blockIndex) const
        {
            for (const auto& route : routes)
                if (route.patternIndex == blockIndex)
                    return &route;

            return nullptr;
        }

        // Takes a position within the zone, not a block index. blockIndices and blockIds run in
        // parallel, so one position serves both.
        const PatternIoRoute* memberRoute (size_t member) const { return routeOf (zone.blockIndices[member]); }

        // The id of the block a route takes its notes from, 0 when there is none.
        juce::int64 sourceIdOf (const PatternIoRoute& route) const
        {
            return juce::isPositiveAndBelow (route.sourcePatternIndex, (int) blocks.size())
                ? blocks[(size_t) route.sourcePatternIndex].id
                : juce::int64 { 0 };
        }

        // True when another member of the same zone feeds this one. A route that names the member
        // itself, or a source that does not exist, does not count.
        bool fedFromInside (size_t member) const
        {
            const auto* route = memberRoute (member);

            if (route == nullptr || route->inputCode != inputFromPattern)
                return false;

            const auto source = sourceIdOf (*route);
            return source != 0 && route->sourcePatternIndex != zone.blockIndices[member] && listHolds (zone.blockIds, source);
        }

        /** How many members the chain that starts at a member feeds, the member included. */
        size_t chainLength (size_t start) const
        {
            const auto& ids = zone.blockIds;
            std::vector<juce::int64> chain { ids[start] };

            // Passes repeat until one adds nothing, because a member may be listed before the one
            // that feeds it. Take ids 1, 2, 3 where 3 feeds 2 and 2 feeds 1, starting at 3: the
            // first pass adds 2, the second adds 1, the third adds nothing, and the result is 3.
            for (bool added = true; added;)
            {
                added = false;

                for (size_t m = 0; m < ids.size(); ++m)
                {
                    // Skipping collected ids also ends the search when the routes form a circle,
                    // as the chain cannot grow beyond the zone's own ids.
                    if (listHolds (chain, ids[m]))
                        continue;

                    const auto* route = memberRoute (m);

                    if (route != nullptr && route->inputCode == inputFromPattern)
                    {
                        const auto source = sourceIdOf (*route);

                        if (source != 0 && source != ids[m] && listHolds (chain, source))
                        {
                            chain.push_back (ids[m]);
                            added = true;
                        }
                    }
                }
            }

            return chain.size();
        }

        // A code that is neither off nor from-pattern counts as outside input. A pattern source
        // counts only if it exists and lies outside the zone, so a member that feeds itself has
        // none.
        bool hasOutsideInput (const PatternIoRoute& route) const
        {
            if (route.inputCode == inputOff)
                return false;

            if (route.inputCode != inputFromPattern)
                return true;

            const auto source = sourceIdOf (route);
            return source != 0 && ! listHolds (zone.blockIds, source);
        }
    };

    // Translates the menu's handling ids into the madrigal's own numbers. Values without a case of
    // their own, Combine among them, become 0.
    void takeZoneBehaviour (MadrigalState& madrigal, int zoneBehaviour)
    {
        switch (zoneBehaviour)
        {
            case XYLoader::zoneIgnore:
                madrigal.behaviourId = 1;
                madrigal.toggleMemberIndex = 0;
                break;
            case XYLoader::zoneRoundRobin: madrigal.behaviourId = 2; break;
            case XYLoader::zoneRandom: madrigal.behaviourId = 3; break;
            default: madrigal.behaviourId = 0; break;
        }
    }

    /** Members fed from inside the zone and members that send nowhere are left out; the
        first member that sends somewhere gives the madrigal its output channel. */
    void routeMadrigalOutputs (MadrigalState& madrigal, const ZoneRoutes& routes)
    {
        const auto& ids = routes.zone.blockIds;
        bool outputTaken = false;

        for (size_t m = 0; m < ids.size(); ++m)
        {
            const auto* route = routes.memberRoute (m);

            // A member without a route enters neither exclusion list and cannot supply the output
            // channel.
            if (route == nullptr)
                continue;

            if (routes.fedFromInside (m))
                madrigal.inputExcluded.push_back (ids[m]);

            // Input and output are judged separately, so a member fed from inside can still supply
            // the channel. With outputs 18, 3 and 5 the first member is excluded, the madrigal
            // takes 3, and the 5 is not kept.
            if (route->outputChannel == outputNone)
            {
                madrigal.outputExcluded.push_back (ids[m]);
            }
            else if (! outputTaken)
            {
                madrigal.midiOutChannel = route->outputChannel;
                outputTaken = true;
            }
        }
    }

    /** The member that takes notes from outside and feeds the most others becomes the madrigal's input. */
    void routeMadrigalInput (MadrigalState& madrigal, const ZoneRoutes& routes)
    {
        const PatternIoRoute* candidate = nullptr;
        bool candidateOutside = false;
        size_t candidateChain = 0;

        for (size_t m = 0; m < routes.zone.blockIds.size(); ++m)
        {
            const auto* route = routes.memberRoute (m);

            if (route == nullptr || routes.fedFromInside (m))
                continue;

            const auto outside = routes.hasOutsideInput (*route);
            const auto chain = routes.chainLength (m);

            // Outside input outranks chain length, which only decides between members that are
            // equal in that respect; a tie keeps the earlier member. A member with outside input
            // and a chain of 1 therefore beats one without it and a chain of 3.
            if (candidate == nullptr || (outside && ! candidateOutside)
                || (outside == candidateOutside && chain > candidateChain))
            {
                candidate = route;
                candidateOutside = outside;
                candidateChain = chain;
            }
        }

        // Without outside input the madrigal keeps the input the caller set before, which is off.
        if (candidate != nullptr && candidateOutside)
        {
            madrigal.midiInChannel = candidate->inputCode;
            madrigal.internalSourceBlockId = candidate->inputCode == inputFromPattern ? routes.sourceIdOf (*candidate) : 0;
        }
    }
}

ZoneStrip::ZoneStrip (Host hostToUse) : host (std::move (hostToUse))
{
    // The first flag lets clicks on the strip fall through to what lies behind it, the second
    // keeps its child buttons clickable.
    setInterceptsMouseClicks (false, true);
}

ZoneStrip::~ZoneStrip()
{
    // The buttons are owned by the vector and only parented here, so they are detached first and
    // deleted with the vector.
    for (auto& button : zoneButtons)
        removeChildComponent (button.get());
}

juce::String ZoneStrip::getBehaviourText (int behaviourId)
{
    switch (behaviourId)
    {
        case XYLoader::zoneIgnore: return "Ignore";
        case XYLoader::zoneRoundRobin: return "Round Robin";
        case XYLoader::zoneRandom: return "Random";
        default: return "Combine";
    }
}

void ZoneStrip::rebuildZones()
{
    // Madrigal members lie outside the keys, so they cover nothing; inactive
    // blocks count like the others, as they do for the note router's zone key.
    std::vector<std::pair<int, int>> ranges;
    ranges.reserve (host.blocks.size());

    // Each block gets a range, madrigal members included, so that a position in ranges equals a
    // block index. Leaving members out would shift the indices that the overlaps return. A range
    // from 128 to -1 starts above its end and is empty.
    for (const auto& block : host.blocks)
        ranges.push_back (host.isInMadrigal (block) ? std::pair<int, int> { 128, -1 }
                                               : std::pair<int, int> { block.lowNote, block.highNote });

    std::vector<XYLoaderZone> found;

    for (const auto& overlap : buildOverlapZones (ranges))
    {
        XYLoaderZone zone;
        zone.lowNote = overlap.startNote;
        zone.highNote = overlap.endNote;
        zone.blockIndices = overlap.blockIndices;

        for (auto index : overlap.blockIndices)
            zone.blockIds.push_back (host.blocks[(size_t) index].id);

        zone.regionKey = regionKeyOf (zone.blockIds);

        // The handling is looked up by the blocks involved, not by the zone's position, so it
        // survives a rebuild that renumbers the zones. A missing key means Combine and adds no
        // entry to the map.
        const auto entry = host.regionMap.find (zone.regionKey);
        zone.behaviourId = entry != host.regionMap.end() ? entry->second : XYLoader::zoneCombine;
        found.push_back (std::move (zone));
    }

    // The new list must be in place before the buttons are built from it. The host is told last,
    // when zones and buttons agree.
    zones = std::move (found);
    buildZonePopup();
    host.zonesRebuilt();
}

XYLoader::HoverTextButton* ZoneStrip::getZoneButton (int zone) const
{
    return juce::isPositiveAndBelow (zone, (int) zoneButtons.size()) ? zoneButtons[(size_t) zone].get() : nullptr;
}

void ZoneStrip::buildZonePopup()
{
    // Only the difference in number is removed or created; the remaining buttons stay the same
    // objects and get a new tooltip and action below. A button leaves its parent before pop_back
    // deletes it.
    while (zoneButtons.size() > zones.size())
    {
        removeChildComponent (zoneButtons.back().get());
        zoneButtons.pop_back();
    }

    while (zoneButtons.size() < zones.size())
    {
        auto button = std::make_unique<XYLoader::HoverTextButton>();
        button->setColour (juce::TextButton::buttonColourId, Palette::loaderButton);
        button->setColour (juce::TextButton::buttonOnColourId, Palette::loaderButtonOn);
        button->setColour (juce::TextButton::textColourOffId, juce::Colours::white.withAlpha (0.78f));
        button->setColour (juce::TextButton::textColourOnId, juce::Colours::white.withAlpha (0.96f));
        button->setWantsKeyboardFocus (false);
        addAndMakeVisible (*button);
        zoneButtons.push_back (std::move (button));
    }

    for (int i = 0; i < (int) zones.size(); ++i)
    {
        const auto& zone = zones[(size_t) i];
        auto* button = zoneButtons[(size_t) i].get();

        button->setTooltip ("Zone " + juce::String (i + 1) + " - " + XYLoader::noteNameWithOctave (zone.lowNote) + " to "
                            + XYLoader::noteNameWithOctave (zone.highNote) + " - " + getBehaviourText (zone.behaviourId)
                            + " (click to change handling)");

        // The button owns this callback, so the captured pointer to itself cannot outlive it. The
        // index is renewed at each rebuild.
        button->onPress = [this, i, button] { showZoneHandlingMenu (i, button); };
    }

    positionZoneButtons();
}

void ZoneStrip::positionZoneButtons()
{
    const auto hidden = host.isCovered();

    for (int i = 0; i < (int) zoneButtons.size(); ++i)
    {
        auto& button = *zoneButtons[(size_t) i];
        const auto bounds = hidden ? juce::Rectangle<int>() : getZoneButtonBounds (i);

        // Empty bounds stand for a covered block map as well as for a zone without room, and both
        // hide the button.
        if (bounds.isEmpty())
        {
            button.setVisible (false);
            continue;
        }

        const auto number = juce::String (i + 1);
        const auto width = bounds.getWidth();
        // The label shrinks with the width: zone 2 reads "2" at 20 pixels, "Z2" at 40 and "Zone 2"
        // from 58 on.
        button.setButtonText (width < 26 ? number : width < 58 ? "Z" + number
                                                               : "Zone " + number);
        button.setBounds (bounds);
        button.setVisible (true);
    }
}

juce::PopupMenu ZoneStrip::buildZoneHandlingMenu (int zone) const
{
    juce::PopupMenu menu;

    if (! juce::isPositiveAndBelow (zone, (int) zones.size()))
        return menu;

    const auto behaviour = zones[(size_t) zone].behaviourId;

    // The item ids are the handling values themselves, so applyZoneHandling can store the result
    // unconverted.
    for (const auto id : { XYLoader::zoneCombine, XYLoader::zoneIgnore, XYLoader::zoneRoundRobin, XYLoader::zoneRandom })
        menu.addItem (id, getBehaviourText (id), true, behaviour == id);

    menu.addSeparator();
    menu.addItem (XYLoader::extrapolateItem, "Extrapolate");
    return menu;
}

void ZoneStrip::showZoneHandlingMenu (int zone, juce::Component* button)
{
    if (! juce::isPositiveAndBelow (zone, (int) zones.size()))
        return;

    // Pressing the button of the zone whose menu is open closes that menu instead of launching it
    // again.
    if (openZoneMenu == zone)
    {
        juce::PopupMenu::dismissAllActiveMenus();
        openZoneMenu = -1;
        return;
    }

    openZoneMenu = zone;

    auto options = juce::PopupMenu::Options();

    if (button != nullptr)
        options = options.withTargetScreenArea ({ button->getScreenX() + button->getWidth() / 2,
                                                  button->getScreenY() + button->getHeight(), 1, 1 });

    // The answer arrives later, so the callback holds a weak reference and does nothing once the
    // strip is gone. The zones may have been rebuilt by then, which is why applyZoneHandling
    // checks the index again.
    host.launchMenu (buildZoneHandlingMenu (zone), options,
                     [weak = juce::WeakReference<ZoneStrip> (this), zone] (int result) {
        if (auto* strip = weak.get())
            strip->applyZoneHandling (zone, result);
    });
}

void ZoneStrip::applyZoneHandling (int zone, int result)
{
    // Cleared for a dismissed menu too, which reports 0; otherwise the next press on that zone
    // would count as closing it.
    openZoneMenu = -1;

    if (result == 0 || ! juce::isPositiveAndBelow (zone, (int) zones.size()))
        return;

    if (result == XYLoader::extrapolateItem)
    {
        extrapolateZone (zone);
        return;
    }

    auto& target = zones[(size_t) zone];
    // The zone's own value feeds the tooltip at once, the map entry brings the handling back at
    // the next rebuild.
    target.behaviourId = result;
    host.regionMap[target.regionKey] = result;

    buildZonePopup();
    repaint();

    if (host.onZonesChanged)
        host.onZonesChanged();
}

void ZoneStrip::extrapolateZone (int zoneIndex)
{
    if (! juce::isPositiveAndBelow (zoneIndex, (int) zones.size()))
        return;

    // A copy, so the ids used below stay valid even if the zone list is replaced.
    const auto zone = zones[(size_t) zoneIndex];
    const auto& ids = zone.blockIds;

    // This refusal comes before madrigalForExtrapolation, which may already append a madrigal.
    if ((int) ids.size() > maxMadrigalMembers)
    {
        host.showWarning ("Cannot Extrapolate", "This Zone contains more than four Patterns. A Madrigal has four Pattern slots.");
        return;
    }

    const auto target = madrigalForExtrapolation();

    if (target < 0)
        return;

    // The reference is taken after the slot is found, because appending can move the vector's
    // contents. The fields are reset one by one since the slot may be an emptied madrigal with old
    // routing.
    auto& madrigal = host.madrigals[(size_t) target];
    madrigal.members = ids;
    madrigal.inputExcluded.clear();
    madrigal.outputExcluded.clear();
    madrigal.midiInChannel = inputOff;
    madrigal.internalSourceBlockId = 0;
    madrigal.midiOutChannel = outputNone;
    takeZoneBehaviour (madrigal, zone.behaviourId);

    if (host.getPatternIoRoutes)
    {
        const ZoneRoutes routes { zone, host.getPatternIoRoutes(), host.blocks };
        routeMadrigalOutputs (madrigal, routes);
        routeMadrigalInput (madrigal, routes);
    }

    // The zone's sets of blocks are gone from the block map, and with them their entries.
    for (auto entry = host.regionMap.begin(); entry != host.regionMap.end();)
    {
        // The added commas make ids match whole: in ",12,7," the search for ",2," fails although
        // 12 contains a 2.
        const auto wrapped = "," + entry->first + ",";
        const auto named = std::any_of (ids.begin(), ids.end(), [&wrapped] (juce::int64 id) { return wrapped.contains ("," + juce::String (id) + ","); });

        // One shared member is enough to drop an entry. erase returns the next iterator, so the
        // loop header does not advance.
        entry = named ? host.regionMap.erase (entry) : std::next (entry);
    }

    host.madrigalExtrapolated (target);
}

// Reuses the first madrigal without members, which keeps its id and name, and appends one only if
// none is empty. A result of -1 means the limit was reached and the warning was shown.
int ZoneStrip::madrigalForExtrapolation()
{
    auto& madrigals = host.madrigals;

    for (int m = 0; m < (int) madrigals.size(); ++m)
        if (madrigals[(size_t) m].members.empty())
            return m;

    if ((int) madrigals.size() >= maxMadrigals)
    {
        host.showWarning ("Out of Madrigals", "All four Madrigals are already in use.");
        return -1;
    }

    MadrigalState made;
    made.madrigalId = takeNextMadrigalId();
    made.name = "Madrigal " + juce::String ((int) madrigals.size() + 1);
    madrigals.push_back (made);
    return (int) madrigals.size() - 1;
}

juce::Rectangle<int> ZoneStrip::getZoneButtonBounds (int zone) const
{
    const auto geometry = host.geometry();
    const auto strip = geometry.getZoneStripBounds();

    // A strip of two pixels or less would give the button no height, as two are taken off below.
    if (! juce::isPositiveAndBelow (zone, (int) zones.size()) || strip.getHeight() <= 2 || geometry.getBodyBounds().getWidth() <= 0)
        return {};

    const auto& z = zones[(size_t) zone];
    const auto x = juce::roundToInt (geometry.getNoteLeft (z.lowNote));
    auto right = juce::roundToInt (geometry.getNoteRight (z.highNote));

    // The next zone's left edge limits this one, so neighbouring buttons do not overlap. With a
    // left edge of 100, a right edge of 120 and the next zone at 118, the width is 18.
    if (juce::isPositiveAndBelow (zone + 1, (int) zones.size()))
        right = juce::jmin (right, juce::roundToInt (geometry.getNoteLeft (zones[(size_t) zone + 1].lowNote)));

    // A very narrow zone still gets three pixels.
    return { x, geometry.getBodyBounds().getY() + 1, juce::jmax (right - x, 3), strip.getHeight() - 2 };
}

void ZoneStrip::paintZoneStrip (juce::Graphics& g) const
{
    const auto geometry = host.geometry();
    const auto strip = geometry.getZoneStripBounds();

    if (strip.getHeight() <= 0)
        return;

    g.setColour (Palette::loaderZoneStrip);
    g.fillRect (strip);

    g.setColour (juce::Colours::white.withAlpha (0.055f));

    // One line per octave, at notes 24, 36, 48 and so on.
    for (int note = 24; note <= LoaderGeometry::highestNote; note += 12)
        g.drawVerticalLine (juce::roundToInt (geometry.getNoteLeft (note)), (float) strip.getY(), (float) strip.getBottom());

    g.setColour (juce::Colours::white.withAlpha (0.09f));
    // getBottom lies one row past the strip, so the line goes one pixel higher to stay inside.
    g.drawHorizontalLine (strip.getBottom() - 1, 0.0f, (float) geometry.getBodyBounds().getWidth());
}
