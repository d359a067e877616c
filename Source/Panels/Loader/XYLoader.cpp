/*
 * Holds the loader's pattern blocks and madrigals and ties together the pages that show and edit
 * them. The constructor gives each page a Host made of this object's members and callbacks, so an
 * edit on a page comes back to the setters here. A setter checks its index, writes the block,
 * tells the listeners and has the routing pages rebuilt, in that order. Lanes are worked out on a
 * copy of the blocks, and zones are rebuilt after the blocks they show have changed. Menus and
 * warnings are asynchronous, so their answers arrive after the call that opened them has returned.
 */
#include "Panels/Loader/XYLoader.h"

#include "Panels/Loader/BlockMenus.h"
#include "Panels/Loader/GlobalMatrixPage.h"
#include "Panels/Loader/MadrigalPage.h"
#include "Panels/Loader/MidiIoPage.h"
#include "Panels/Loader/MidiPoolsPage.h"
#include "Panels/Loader/RoutingPageControls.h"
#include "Panels/Loader/ZoneStrip.h"

#include "Widgets/KeyboardGeometry.h"
#include "Model/PatternBlockState.h"

#include <cmath>

//==============================================================================
XYLoader::HoverTextButton::~HoverTextButton()
{
    // Emptied before the base button is torn down, so the guards in the mouse handlers find
    // nothing to call from here on.
    onHover = nullptr;
    onPress = nullptr;
    onRightClick = nullptr;
}

// The base class goes first, so the button's own hover state is already up to date when onHover
// runs.
void XYLoader::HoverTextButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::TextButton::mouseEnter (e);

    if (onHover)
        onHover (true);
}

void XYLoader::HoverTextButton::mouseExit (const juce::MouseEvent& e)
{
    juce::TextButton::mouseExit (e);

    if (onHover)
        onHover (false);
}

// A right press returns before the base class sees it: the button does not go down and no click
// follows on release, so the press reaches onRightClick alone, with a position relative to the
// button. Other presses go to the base class first and then to onPress, which fires on the press
// and not on the release.
void XYLoader::HoverTextButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        if (onRightClick)
            onRightClick (e.getPosition());

        return;
    }

    juce::TextButton::mouseDown (e);

    if (onPress)
        onPress();
}

//==============================================================================
XYLoader::XYLoader()
{
    setWantsKeyboardFocus (true);

    // The loader starts with one active block over the whole note range, so there is something to
    // select from the outset. Its selected flag and selectedIndex are set together because they
    // must agree.
    XYLoaderBlock init;
    init.lowNote = lowestNote;
    init.highNote = highestNote;
    init.name = "Init";
    init.selected = true;
    init.active = true;
    init.kind = patternTypeOrdinary;
    // An id of 0 means "no id" in this class, so even the first block takes a real one.
    init.id = takeNewBlockId();
    blocks.push_back (init);
    selectedIndex = 0;

    // The menus answer later, when the list may have changed, hence the callback that finds a
    // block's present index from its old index and its id. Choices go through the setters here so
    // that listeners and pages hear of them.
    blockMenus = std::make_unique<BlockMenus> (BlockMenus::Host {
        blocks, onCopyPattern, onPastePattern, onResetPatternRequested,
        [this] (int index, juce::int64 id) { return getLookup().blockIndexNow (index, id); },
        [this] (int index, bool active) { setBlockActive (index, active); }, [this] (int index) { deleteBlock (index, true); },
        [this] (int index, int type) { setBlockType (index, type); },
        [this] (int index, const juce::String& name) { renameBlock (index, name); },
        [this] (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options, std::function<void (int)> onResult) {
            launchMenu (menu, options, std::move (onResult));
        } });

    zoneStrip = std::make_unique<ZoneStrip> (ZoneStrip::Host {
        blocks, madrigals, regionMap, getPatternIoRoutes, onZonesChanged, [this] { return getGeometry(); },
        [this] { return isAnyPageOpen(); }, [this] (const XYLoaderBlock& block) { return getLookup().isInMadrigal (block); },
        [this] {
            if (matrixPageOpen)
                buildGlobalMatrixPage();
        },
        [this] (int madrigal) {
            // The index is set before madrigalsChanged and showMadrigal, since the pages are built
            // around the current madrigal. The first member then becomes the selected block; a
            // madrigal without members leaves the selection as it was.
            currentMadrigal = madrigal;
            madrigalsChanged();

            if (onZonesChanged)
                onZonesChanged();

            showMadrigal (madrigal);

            if (! madrigals[(size_t) madrigal].members.empty())
                selectBlock (getLookup().findBlockIndexById (madrigals[(size_t) madrigal].members.front()));
        },
        [this] (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options, std::function<void (int)> onResult) {
            launchMenu (menu, options, std::move (onResult));
        },
        [this] (const juce::String& title, const juce::String& message) { showWarning (title, message); } });

    relayoutLanes();
    zoneStrip->rebuildZones();

    // Must come after the zone strip is made, because the Host takes the strip's zones.
    globalMatrixPage = std::make_unique<GlobalMatrixPage> (GlobalMatrixPage::Host {
        blocks, madrigals, zoneStrip->getZones(), getMatrixPorts, getMidiPools, getAlternateStepTargets, onGlobalMatrixChanged,
        [this] { return matrixPageOpen; }, [this] { return getGeometry().getZoneStripBounds(); },
        [this] { return getGeometry().getLaneAreaBounds(); }, [this] { zoneStrip->positionZoneButtons(); },
        [this] (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options, std::function<void (int)> onResult) {
            launchMenu (menu, options, std::move (onResult));
        } });
    addAndMakeVisible (*globalMatrixPage);

    midiPoolsPage = std::make_unique<MidiPoolsPage> (MidiPoolsPage::Host {
        midiPools, shownRoutes, madrigals, getMidiPools, updatingPages, pageBuildCounts.pools,
        [this] { return poolsPageOpen; }, [this] { return getGeometry().getLaneAreaBounds(); }, [this] { return fetchListedRoutes(); },
        [this] (int pool) {
            // The listener receives the pool before the pages are rebuilt, so they are drawn from
            // the state it leaves behind. Both steps run inside one routingEdit.
            routingEdit ([this, pool] {
                if (onMidiPoolChanged)
                    onMidiPoolChanged (pool, midiPools[(size_t) pool]);

                rebuildRoutingPages();
            });
        },
        [this] (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options, std::function<void (int)> onResult) {
            launchMenu (menu, options, std::move (onResult));
        } });
    addAndMakeVisible (*midiPoolsPage);

    // This page and the MIDI I/O page ask each other for things. The lambdas look up midiIoPage
    // when called, and it is still null at this point, so getBlockRouteSelectors must not be asked
    // for until the constructor has made both pages.
    madrigalPage = std::make_unique<MadrigalPage> (MadrigalPage::Host {
        blocks, madrigals, currentMadrigal, selectedIndex, midiPools, updatingPages, pageBuildCounts.madrigal,
        [this] { return isMadrigalPageOpen(); }, [this] { return getGeometry().getBodyBounds(); },
        [this] (int block) { return getBlockLabel (block); }, [this] (juce::int64 id) { return getLookup().findBlockIndexById (id); },
        [this] (juce::int64 id) { return getLookup().findMadrigalOfBlockId (id); },
        [this] (int block) -> const BlockRouteSelectors* { return midiIoPage->getBlockRouteSelectors (block); },
        [this] { madrigalsChanged(); }, [this] (int madrigal, int pool) { return refuseMadrigalPool (madrigal, pool); },
        [this] (int madrigal) { addMadrigalPattern (madrigal); }, [this] (int block) { selectBlock (block); },
        [this] (int block) { setBlockActive (block, ! blocks[(size_t) block].active); },
        [this] (int block, juce::Point<int> screenPoint) { blockMenus->showBlockMenu (block, screenPoint); },
        [this] (int block, juce::Rectangle<int> screenArea) { blockMenus->showTypeMenu (block, screenArea); } });
    addAndMakeVisible (*madrigalPage);

    midiIoPage = std::make_unique<MidiIoPage> (MidiIoPage::Host {
        blocks, madrigals, currentMadrigal, midiPools, shownRoutes, getMidiPools, onPatternIoRouteChanged,
        onPatternMidiOutChanged, updatingPages, pageBuildCounts.midiIo,
        [this] { return midiIoPageOpen; }, [this] { return poolsPageOpen || matrixPageOpen; },
        [this] { return isMadrigalPageOpen(); }, [this] { return getGeometry().getBodyBounds(); },
        [this] { return getGeometry().getZoneStripBounds(); }, [this] { return getGeometry().getLaneAreaBounds(); },
        [this] (int slot) { return madrigalPage->getMadrigalSlotBounds (slot); },
        [this] (int block) { return getBlockBounds (block); },
        [this] (juce::int64 id) { return getLookup().findBlockIndexById (id); },
        [this] (juce::int64 id) { return getLookup().findMadrigalOfBlockId (id); }, [this] { return fetchListedRoutes(); },
        [this] { rebuildRoutingPages(); }, [this] (const std::function<void()>& edit) { routingEdit (edit); },
        [this] { madrigalsChanged(); }, [this] (int madrigal, int pool) { return refuseMadrigalPool (madrigal, pool); },
        [this] (int pattern, bool takes, int source) { setMadrigalMemberInput (pattern, takes, source); },
        [this] (int pattern, bool uses) { setMadrigalMemberOutput (pattern, uses); } });
    addAndMakeVisible (*midiIoPage);
    // JUCE puts later children in front. The strip and the pages all cover the same bounds, so
    // adding the strip last keeps it above the pages.
    addAndMakeVisible (*zoneStrip);
    buildGlobalMatrixPage();
}

XYLoader::~XYLoader()
{
    // Stopped while the rest of the object is still whole, so the flash does not run on into the
    // teardown.
    blockFlash.stop();
}

juce::int64 XYLoader::takeNewBlockId()
{
    return takeNextBlockId();
}

// Reports an id that came from outside to the block id counter, so that ids handed out later stay
// clear of it.
void XYLoader::adoptBlockId (juce::int64 id)
{
    raiseBlockIdCounter (id);
}

juce::Time XYLoader::getCurrentTime() const
{
    return juce::Time::getCurrentTime();
}

// Returns at once. The result comes through onResult later, as 0 when the menu is dismissed
// without a choice, so a callback should not assume that block indices still mean what they did
// when the menu opened.
void XYLoader::launchMenu (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                           std::function<void (int)> onResult)
{
    // showMenuAsync is not const and the parameter is, hence the copy.
    juce::PopupMenu shown (menu);
    shown.showMenuAsync (options, std::move (onResult));
}

void XYLoader::showWarning (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
}

//==============================================================================
void XYLoader::applyPresetSnapshot (const PresetSnapshot& snapshot)
{
    // Lives to the end of the function, so replacing blocks, madrigals and matrix rows falls
    // within a single edit scope.
    const RoutingEditScope edit (*this);
    blocks.clear();
    madrigals = snapshot.madrigals;
    // The first madrigal becomes current, or -1 when the preset has none. The madrigal page is
    // closed, while the flags of the other pages are left alone unless the preset has no blocks
    // and setEditMode closes them all.
    currentMadrigal = madrigals.empty() ? -1 : 0;
    madrigalPageOpen = false;
    // Selection, drag and flash refer to blocks by index, and those indices mean nothing once the
    // list is replaced.
    selectedIndex = -1;
    dragMode = noDrag;
    dragIndex = -1;
    blockFlash.stop();

    for (const auto& state : snapshot.blocks)
    {
        XYLoaderBlock block;
        block.lowNote = state.noteMin;
        block.highNote = state.noteMax;
        block.lane = state.laneIndex;
        block.active = state.active;
        block.kind = state.patternType;
        block.patchFile = state.patchFile.isNotEmpty() ? juce::File (state.patchFile) : juce::File();
        // A block stored without a name of its own falls back to its patch name.
        block.name = state.blockName.isNotEmpty() ? state.blockName : state.patchName;
        block.selected = false;

        // Madrigals list their members by block id, so a stored id has to be kept or the block
        // would drop out of its madrigal. A stored 0 means there was none, and the block gets a
        // new one.
        if (state.blockId != 0)
        {
            block.id = state.blockId;
            adoptBlockId (state.blockId);
        }
        else
        {
            block.id = takeNewBlockId();
        }

        blocks.push_back (block);
    }

    // The matrix page is built with the preset's rows: the rows it held before, measured
    // against the preset's blocks, would be mended and announced in the preset's place.
    globalMatrixPage->takeGlobalMatrixRows (snapshot.globalMatrixRows);

    // Lanes need both the blocks and the madrigals in place, since members are passed over. If the
    // blocks do not fit, the lanes stored in the preset stay. The zones and pages follow, built
    // from the final lanes.
    relayoutLanes();
    zoneStrip->rebuildZones();
    rebuildRoutingPages();

    // The stored focus is clamped to the list: with 3 blocks, 7 selects index 2 and -1 selects
    // index 0. An empty list has no valid range to clamp to, so it goes to draw mode instead.
    if (blocks.empty())
        setEditMode (drawMode);
    else
        selectBlock (juce::jlimit (0, (int) blocks.size() - 1, snapshot.focusedBlock));

    repaint();
}

void XYLoader::setRegionBehaviours (const RegionMap& regionBehaviours)
{
    regionMap = regionBehaviours;
    zoneStrip->rebuildZones();
    repaint();
}

// Refuses 0, which stands for a block without an id: such a block is never counted as a madrigal
// member by assignLanes.
void XYLoader::setBlockId (int index, juce::int64 id)
{
    if (! juce::isPositiveAndBelow (index, (int) blocks.size()) || id == 0)
        return;

    blocks[(size_t) index].id = id;
    adoptBlockId (id);
    zoneStrip->rebuildZones();
}

// selectedIndex is the source and the flags in the blocks are derived from it, so call this after
// changing the index. With -1 no block stays marked.
void XYLoader::markSelection()
{
    for (int i = 0; i < (int) blocks.size(); ++i)
        blocks[(size_t) i].selected = i == selectedIndex;
}

// An index out of range keeps the present selection. Choosing the block that is already selected
// still notifies the listener.
void XYLoader::selectBlock (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) blocks.size()))
        return;

    selectedIndex = index;
    markSelection();
    notifySelection();
    repaint();
}

// Has three outcomes: a valid selection reports its label, range and file; an empty list reports
// "No Pattern Selected"; a list with blocks but no valid selection reports nothing.
void XYLoader::notifySelection()
{
    if (! onPatternSelected)
        return;

    if (juce::isPositiveAndBelow (selectedIndex, (int) blocks.size()))
    {
        const auto& block = blocks[(size_t) selectedIndex];
        onPatternSelected (getBlockLabel (selectedIndex), getRangeText (block), block.patchFile);
    }
    else if (blocks.empty())
    {
        onPatternSelected ("No Pattern Selected", {}, {});
    }
}

// Clears the flags before hiding the controls, because the pages ask for those flags through their
// Hosts. It neither rebuilds nor repaints, which is left to the caller, as setEditMode and
// togglePage do.
void XYLoader::closeAllPages()
{
    midiIoPageOpen = false;
    poolsPageOpen = false;
    matrixPageOpen = false;
    madrigalPageOpen = false;
    globalMatrixPage->setGlobalMatrixPageVisible (false);
    madrigalPage->setMadrigalControlsVisible (false);
    midiPoolsPage->setPoolsPageControlsVisible (false);
    midiIoPage->setMidiIoPageControlsVisible (false);
}

// Any value other than drawMode counts as selectMode. The pages are closed even when the mode
// stays the same.
void XYLoader::setEditMode (int mode)
{
    editMode = mode == drawMode ? drawMode : selectMode;
    closeAllPages();
    rebuildRoutingPages();
    zoneStrip->positionZoneButtons();
    repaint();
}

// assignLanes writes lanes as it goes and may give up halfway, so it works on a copy that is kept
// only on success. On failure the blocks retain their former lanes.
void XYLoader::relayoutLanes()
{
    auto copy = blocks;

    if (assignLanes (copy, madrigals))
        blocks = std::move (copy);
}

// Gives each block, in list order, the lowest lane where it overlaps no earlier block. Ranges
// include both ends. With 0-60, 48-72 and 61-80, the first takes lane 0, the second meets it at 48
// and takes lane 1, and the third fits in lane 0 again; starting at 60 instead, it would need lane
// 2. Returns false when numLanes are not enough, with the blocks before that point already
// changed.
bool XYLoader::assignLanes (std::vector<XYLoaderBlock>& list, const std::vector<MadrigalState>& madrigalList)
{
    const auto inMadrigal = [&madrigalList] (const XYLoaderBlock& block) {
        return block.id != 0
            && std::any_of (madrigalList.begin(), madrigalList.end(), [&block] (const MadrigalState& m) { return std::find (m.members.begin(), m.members.end(), block.id) != m.members.end(); });
    };

    for (size_t i = 0; i < list.size(); ++i)
    {
        auto& block = list[i];

        // Madrigal members keep the lane they have and, by the same test below, do not stand in
        // the way of other blocks.
        if (inMadrigal (block))
            continue;

        int lane = 0;

        // No step in the loop header, because a clash sends k back to the start.
        for (size_t k = 0; k < i;)
        {
            const auto& earlier = list[k];

            if (! inMadrigal (earlier) && earlier.lane == lane
                && earlier.highNote >= block.lowNote && block.highNote >= earlier.lowNote)
            {
                if (++lane >= numLanes)
                    return false;

                // Blocks already passed were compared with the old lane and may sit in the new
                // one, so the search starts over. It ends because the lane only rises and is
                // capped by numLanes.
                k = 0;
                continue;
            }

            ++k;
        }

        block.lane = lane;
    }

    return true;
}

//==============================================================================
void XYLoader::flashBlock (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) blocks.size()))
        return;

    blockFlash.start (index);
    repaint();
}

//==============================================================================
std::vector<int> XYLoader::getBlocksAtNote (int note) const
{
    // Collects active blocks outside the madrigals whose range holds the note, both ends included.
    std::vector<int> found;

    for (int i = 0; i < (int) blocks.size(); ++i)
    {
        const auto& block = blocks[(size_t) i];

        if (! getLookup().isInMadrigal (block) && block.active && block.lowNote <= note && note <= block.highNote)
            found.push_back (i);
    }

    // Lowest lane first; blocks that share a lane keep their list order because the sort is
    // stable.
    std::stable_sort (found.begin(), found.end(), [this] (int a, int b) { return blocks[(size_t) a].lane < blocks[(size_t) b].lane; });
    return found;
}

juce::String XYLoader::getBlockLabel (int index) const
{
    if (! juce::isPositiveAndBelow (index, (int) blocks.size()))
        return "No Pattern Selected";

    const auto name = blocks[(size_t) index].getDisplayName();
    // The fallback counts from 1, so index 2 reads "New Pattern 3". It follows the position, so it
    // changes when the block moves in the list.
    return name.isNotEmpty() ? name : "New Pattern " + juce::String (index + 1);
}

juce::String XYLoader::getSelectedDisplayName() const
{
    return getBlockLabel (selectedIndex);
}

// Gives an empty text when nothing is selected, whereas getSelectedDisplayName gives "No Pattern
// Selected".
juce::String XYLoader::getSelectedRangeText() const
{
    if (! juce::isPositiveAndBelow (selectedIndex, (int) blocks.size()))
        return {};

    return getRangeText (blocks[(size_t) selectedIndex]);
}

// The notify flag governs the selection callback alone; onBlocksChanged fires either way.
void XYLoader::setSelectedPatchFile (const juce::File& file, bool notify)
{
    if (! juce::isPositiveAndBelow (selectedIndex, (int) blocks.size()))
        return;

    auto& block = blocks[(size_t) selectedIndex];
    block.patchFile = file;
    block.keptInPreset = false;

    // A file names the block only when it has no name yet: "Lead.xyz" gives "Lead". A name already
    // set, or an empty path, leaves it untouched.
    if (block.name.isEmpty() && file.getFullPathName().isNotEmpty())
        block.name = file.getFileNameWithoutExtension();

    zoneStrip->rebuildZones();

    if (notify)
        notifySelection();

    if (onBlocksChanged)
        onBlocksChanged();

    rebuildRoutingPages();

    repaint();
}

void XYLoader::setSelectedBlockName (const juce::String& name, bool notify)
{
    if (! juce::isPositiveAndBelow (selectedIndex, (int) blocks.size()))
        return;

    // A name made of spaces is stored as empty, which lets the next patch file supply one.
    blocks[(size_t) selectedIndex].name = name.trim();
    zoneStrip->rebuildZones();

    if (notify)
        notifySelection();

    if (onBlocksChanged)
        onBlocksChanged();

    rebuildRoutingPages();

    repaint();
}

// Affects the "(unsaved)" mark of blocks without a file, so a repaint is enough and no listener is
// called.
void XYLoader::setAllBlocksKept (bool kept)
{
    for (auto& block : blocks)
        block.keptInPreset = kept;

    repaint();
}

void XYLoader::clearSelectedPatchFile()
{
    if (! juce::isPositiveAndBelow (selectedIndex, (int) blocks.size()))
        return;

    blocks[(size_t) selectedIndex].patchFile = juce::File();
    // With neither a file nor this flag, getBlockMapLabel marks the block "(unsaved)". The block's
    // name stays, and onPatternSelected is not called here.
    blocks[(size_t) selectedIndex].keptInPreset = false;
    zoneStrip->rebuildZones();

    if (onBlocksChanged)
        onBlocksChanged();

    rebuildRoutingPages();

    repaint();
}

// Works on any block, not just the selected one, and calls the listeners even when the state is
// unchanged. The closing notifySelection reports the selected block, which may be a different one.
void XYLoader::setBlockActive (int index, bool active)
{
    if (! juce::isPositiveAndBelow (index, (int) blocks.size()))
        return;

    blocks[(size_t) index].active = active;
    zoneStrip->rebuildZones();

    if (onPatternActiveChanged)
        onPatternActiveChanged (index, active);

    if (onBlocksChanged)
        onBlocksChanged();

    rebuildRoutingPages();

    if (onZonesChanged)
        onZonesChanged();

    notifySelection();
    repaint();
}

void XYLoader::setBlockType (int index, int type)
{
    if (! juce::isPositiveAndBelow (index, (int) blocks.size()))
        return;

    // Any type other than void is taken as ordinary. The comparison below uses this reduced value,
    // so an unknown type on an ordinary block changes nothing and calls nobody.
    const auto kind = type == patternTypeVoid ? patternTypeVoid : patternTypeOrdinary;

    if (blocks[(size_t) index].kind == kind)
        return;

    blocks[(size_t) index].kind = kind;

    if (onPatternTypeChanged)
        onPatternTypeChanged (index, kind);

    if (onBlocksChanged)
        onBlocksChanged();

    rebuildRoutingPages();

    notifySelection();
    repaint();
}

//==============================================================================

//==============================================================================
void XYLoader::togglePage (bool& pageOpen)
{
    // pageOpen refers to one of the flags that closeAllPages clears, so the new state must be read
    // first. An open page gives false here and stays closed; read afterwards, the flag would be
    // false and the page would open again.
    const auto open = ! pageOpen;
    closeAllPages();
    pageOpen = open;
    // Comes after the flag is set, since the pages ask whether they are open when they are
    // rebuilt.
    rebuildRoutingPages();
    zoneStrip->positionZoneButtons();
    repaint();
}

void XYLoader::toggleMatrixPage() { togglePage (matrixPageOpen); }
void XYLoader::toggleMidiIoPage() { togglePage (midiIoPageOpen); }
void XYLoader::togglePoolsPage() { togglePage (poolsPageOpen); }

//==============================================================================
std::array<MatrixRow, PresetSnapshot::numGlobalRows>& XYLoader::getGlobalMatrixRows() noexcept { return globalMatrixPage->getGlobalMatrixRows(); }
bool XYLoader::applyLearnedCc (int controllerNumber) { return globalMatrixPage->applyLearnedCc (controllerNumber); }
void XYLoader::buildGlobalMatrixPage() { globalMatrixPage->buildGlobalMatrixPage(); }

void XYLoader::setGlobalMatrixRows (const std::array<MatrixRow, PresetSnapshot::numGlobalRows>& rows)
{
    globalMatrixPage->setGlobalMatrixRows (rows);
}

//==============================================================================
juce::Rectangle<float> XYLoader::getBlockBounds (int index) const
{
    if (! juce::isPositiveAndBelow (index, (int) blocks.size()))
        return {};

    return getGeometry().getBlockBounds (blocks[(size_t) index]);
}

juce::Rectangle<int> XYLoader::getTypeBoxBounds (int index) const
{
    if (! juce::isPositiveAndBelow (index, (int) blocks.size()))
        return {};

    // Rounded to whole pixels first, so the type box is placed against an integer rectangle.
    return LoaderGeometry::getTypeBoxBounds (getBlockBounds (index).toNearestInt());
}

juce::Rectangle<int> XYLoader::getHeaderButtonBounds (HeaderButton button, int madrigal) const
{
    return getGeometry().getHeaderButtonBounds (button, (int) madrigals.size(), madrigal);
}

//==============================================================================
juce::String XYLoader::noteNameWithOctave (int note)
{
    static const char* const names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Note 60 gives 60 / 12 - 1 = 4, so "C4", and note 0 gives "C-1". Integer division rounds
    // toward zero, so the octave holds for notes from 0 up.
    return juce::String (names[pitchClassOf (note)]) + juce::String (note / 12 - 1);
}

juce::String XYLoader::getRangeText (const XYLoaderBlock& block)
{
    return noteNameWithOctave (block.lowNote) + " - " + noteNameWithOctave (block.highNote);
}

// An inactive block named Lead, over notes 60 to 72, with no file and not kept in a preset, reads
// "[Off] Lead (unsaved)  C4 - C5".
juce::String XYLoader::getBlockMapLabel (int index) const
{
    if (! juce::isPositiveAndBelow (index, (int) blocks.size()))
        return {};

    const auto& block = blocks[(size_t) index];
    juce::String label;

    if (! block.active)
        label << "[Off] ";

    label << getBlockLabel (index);

    if (block.patchFile.getFullPathName().isEmpty() && ! block.keptInPreset)
        label << " (unsaved)";

    label << "  " << getRangeText (block);
    return label;
}

//==============================================================================
void XYLoader::resized()
{
    // The children share this component's full bounds, so their coordinates match those from
    // getGeometry. They are used without a null check, so the component must not be given a size
    // before the constructor has made them all.
    zoneStrip->setBounds (getLocalBounds());
    globalMatrixPage->setBounds (getLocalBounds());
    midiPoolsPage->setBounds (getLocalBounds());
    madrigalPage->setBounds (getLocalBounds());
    midiIoPage->setBounds (getLocalBounds());
    zoneStrip->rebuildZones();

    if (matrixPageOpen)
        globalMatrixPage->layoutGlobalMatrixPage();

    rebuildRoutingPages();
}
