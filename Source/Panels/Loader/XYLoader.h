#pragma once

#include "Model/MadrigalState.h"
#include "Model/MatrixPort.h"
#include "Model/MatrixRow.h"
#include "Model/MidiPoolState.h"
#include "Model/PresetSnapshot.h"
#include "Model/XYLoaderBlock.h"
#include "Panels/Loader/BlockFlash.h"
#include "Panels/Loader/BlockLookup.h"
#include "Panels/Loader/LoaderGeometry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class BlockMenus;
class GlobalMatrixPage;
class MadrigalPage;
class MidiIoPage;
class MidiPoolsPage;
class ZoneStrip;

/** One entry of the loader's undo list: a block as it was, where it stood and what happened to it. */
struct XYLoaderUndoEntry
{
    enum Kind
    {
        deleted = 0,
        created = 1
    };

    XYLoaderBlock block;
    int index = 0;
    int kind = deleted;
};

/** A run of keys on which the same two or more blocks of the block map overlap. */
struct XYLoaderZone
{
    int lowNote = 21;
    int highNote = 21;
    std::vector<juce::int64> blockIds;   // the covering blocks, in block-list order
    std::vector<int> blockIndices;       // the same blocks as indices into the block list
    juce::String regionKey;              // the ids joined by ","
    int behaviourId = 1;                 // from the region map; 1 without an entry
};

/**
    The strip that lays the preset's pattern blocks over the keys 21..108 in up
    to four lanes: blocks are drawn, moved, resized, re-ordered, renamed, typed,
    deleted and undone here, flash when they are triggered, and combine in zones
    whose handling the zone buttons choose. Its header switches between the block
    map and the routing pages (global matrix, MIDI I/O, pools, madrigals).

    The loader edits copies of its own (blocks, madrigals, pools, global rows,
    region map) and never calls the processor: every change leaves through one
    of the callback members, which the editor sets.
*/
class XYLoader : public juce::Component
{
public:
    /** One pattern's MIDI routing as the editor reports it. */
    struct PatternIoRoute
    {
        int patternIndex = -1;
        juce::int64 blockId = 0;
        juce::String name;             // empty shows "Pattern " + (index + 1)
        int inputCode = 0;             // -1 off, 0 any, 1..16, 17 global matrix, 1000 a pattern, 1100 + k pool k
        int sourcePatternIndex = -1;   // the source pattern of input 1000
        int outputChannel = 1;         // 1..16, 18 none
    };

    /** A step of a pattern that has active alternates, and the highest of them (2..4). */
    struct AlternateStepTargetInfo
    {
        int step = 1;
        int alternateCount = 2;
    };

    enum EditMode
    {
        selectMode = 0,
        drawMode = 1
    };
    enum DragMode
    {
        noDrag = 0,
        drawingBlock = 1,
        movingBlock = 2,
        movingLowEdge = 3,
        movingHighEdge = 4
    };

    /** A zone's handling, as the region map stores it. */
    enum ZoneBehaviour
    {
        zoneCombine = ::ZoneBehaviour::combine,
        zoneIgnore = ::ZoneBehaviour::ignore,
        zoneRoundRobin = ::ZoneBehaviour::roundRobin,
        zoneRandom = ::ZoneBehaviour::random
    };

    /** Item ids of the block menu, the type menu and the zone handling menu. */
    enum MenuItem
    {
        copyPatternItem = 1,
        pastePatternItem = 2,
        resetPatternItem = 3,
        toggleActiveItem = 4,
        deletePatternItem = 5,
        renamePatternItem = 6,
        intervalsTypeItem = 101,
        voidTypeItem = 102,
        typeMenuIntervals = 1,
        typeMenuVoid = 2,
        extrapolateItem = 1000
    };

    using HeaderButton = LoaderGeometry::HeaderButton;

    static constexpr int lowestNote = LoaderGeometry::lowestNote;
    static constexpr int highestNote = LoaderGeometry::highestNote;
    static constexpr int numLanes = LoaderGeometry::numLanes;
    static constexpr int laneHeight = LoaderGeometry::laneHeight;
    static constexpr int headerHeight = LoaderGeometry::headerHeight;
    static constexpr int edgeZone = 5;

    /** A button that reports hovering, presses (on mouse-down) and right clicks. */
    class HoverTextButton : public juce::TextButton
    {
    public:
        HoverTextButton() = default;
        ~HoverTextButton() override;

        std::function<void (bool entered)> onHover;
        std::function<void()> onPress;
        std::function<void (juce::Point<int>)> onRightClick;

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
    };

    XYLoader();
    ~XYLoader() override;

    //==============================================================================
    // Filling and asking from outside.

    /** Takes the blocks, madrigals and global rows of a preset (the rows for the pages' rebuild; setGlobalMatrixRows
        builds the matrix page at once); pools and the region map come through their own calls. */
    void applyPresetSnapshot (const PresetSnapshot& snapshot);
    void setRegionBehaviours (const RegionMap& regionBehaviours);
    void setBlockId (int index, juce::int64 id);
    void selectBlock (int index);
    void setEditMode (int mode);
    void relayoutLanes();
    void flashBlock (int index);

    /** Active blocks of the block map that hold the note, by lane. */
    std::vector<int> getBlocksAtNote (int note) const;
    juce::String getSelectedDisplayName() const;
    juce::String getSelectedRangeText() const;
    void setSelectedPatchFile (const juce::File& file, bool notify);
    void setSelectedBlockName (const juce::String& name, bool notify);
    void clearSelectedPatchFile();
    /** Marks every block as kept in the preset file just saved or loaded (or, with
        false, as kept nowhere): a block kept in a preset or pattern file is not
        labelled " (unsaved)". A block drawn, pasted or reset later is unsaved again. */
    void setAllBlocksKept (bool kept);
    void setBlockActive (int index, bool active);
    void setBlockType (int index, int type);

    /** The block's display name, "New Pattern " + (index + 1) without one, "No Pattern Selected" for no block. */
    juce::String getBlockLabel (int index) const;

    const std::vector<XYLoaderBlock>& getBlocks() const noexcept { return blocks; }
    std::vector<XYLoaderBlock>& getBlocks() noexcept { return blocks; }
    int getSelectedIndex() const noexcept { return selectedIndex; }
    int getEditMode() const noexcept { return editMode; }
    int getDragMode() const noexcept { return dragMode; }
    const std::vector<MadrigalState>& getMadrigals() const noexcept { return madrigals; }
    std::vector<MadrigalState>& getMadrigals() noexcept { return madrigals; }
    int getCurrentMadrigal() const noexcept { return currentMadrigal; }
    const RegionMap& getRegionMap() const noexcept { return regionMap; }
    const std::vector<XYLoaderUndoEntry>& getUndoList() const noexcept { return undoList; }
    std::array<MatrixRow, PresetSnapshot::numGlobalRows>& getGlobalMatrixRows() noexcept;
    std::array<MidiPoolState, numMidiPools>& getPoolStates() noexcept { return midiPools; }
    /** The flash over a triggered block. */
    const BlockFlash& getBlockFlash() const noexcept { return blockFlash; }

    bool isMatrixPageOpen() const noexcept { return matrixPageOpen; }
    bool isMidiIoPageOpen() const noexcept { return midiIoPageOpen; }
    bool isPoolsPageOpen() const noexcept { return poolsPageOpen; }
    bool isMadrigalPageOpen() const noexcept { return madrigalPageOpen && juce::isPositiveAndBelow (currentMadrigal, (int) madrigals.size()); }
    bool isAnyPageOpen() const noexcept { return matrixPageOpen || midiIoPageOpen || poolsPageOpen || isMadrigalPageOpen(); }

    /** Set by the editor from the settings switch of the same name. */
    bool warnDeleteMadrigals = true;

    //==============================================================================
    // Editing.

    void deleteBlock (int index, bool recordUndo);
    /** Takes back the last drawing or deletion (Ctrl+Z); nothing during a drag. */
    void undoLastEdit();
    void restoreDeletedBlock();
    void moveBlockInList (int y);
    /** The block menu, the type menu and the rename box of the blocks. */
    BlockMenus& getBlockMenus() const noexcept { return *blockMenus; }

    //==============================================================================
    // Pages and madrigals.

    /** Fetches again what the MIDI I/O and Pools pages show (the patterns' routes and the
        pools, as the editor holds them) and repaints. */
    void rebuildRoutingPages();
    /** Says why a pool was refused as a pattern's input (it already collects that pattern's
        notes, so it would feed them back) and shows the routes kept. */
    void refusePoolInput();
    const std::vector<PatternIoRoute>& getShownRoutes() const noexcept { return shownRoutes; }

    /** MIDI learn of the global matrix: true when an armed row took the controller. */
    bool applyLearnedCc (int controllerNumber);

    /** Takes the preset's 64 global rows and shows them on the matrix page. */
    void setGlobalMatrixRows (const std::array<MatrixRow, PresetSnapshot::numGlobalRows>& rows);

    /** (Re)builds the matrix page from the global rows: lists, values, the page label. */
    void buildGlobalMatrixPage();

    GlobalMatrixPage& getGlobalMatrixPage() const noexcept { return *globalMatrixPage; }

    void toggleMatrixPage();
    void toggleMidiIoPage();
    void togglePoolsPage();
    void showMadrigal (int madrigal);
    void addMadrigal();
    /** Adds a pattern to a madrigal with fewer than four members (an empty slot clicked). */
    void addMadrigalPattern (int madrigal);
    void requestDeleteMadrigal();
    /** Deletes a madrigal and its patterns; global rows that switched its members are reset. */
    void deleteMadrigal (int madrigal);

    MadrigalPage& getMadrigalPage() const noexcept { return *madrigalPage; }
    /** The zone strip over the lanes: the zones, their buttons and their handling menu. */
    ZoneStrip& getZoneStrip() const noexcept { return *zoneStrip; }
    MidiPoolsPage& getMidiPoolsPage() const noexcept { return *midiPoolsPage; }
    /** The MIDI I/O page, which also holds the blocks' route selectors. */
    MidiIoPage& getMidiIoPage() const noexcept { return *midiIoPage; }

    /** How often each routing page was built (the rebuilds an edit causes are counted in tests). */
    struct PageBuildCounts
    {
        int madrigal = 0;
        int pools = 0;
        int midiIo = 0;
    };

    const PageBuildCounts& getPageBuildCounts() const noexcept { return pageBuildCounts; }
    /** Where a block stands and which madrigal holds it, asked of the lists as they are now. */
    BlockLookup getLookup() const noexcept { return { blocks, madrigals }; }
    /** Normalises the madrigal list and announces it. */
    void madrigalsChanged();

    /** Routes a madrigal member's own input: it takes the madrigal's input or not, and
        takes the notes of member block `sourcePattern` when that is another member of its
        madrigal, else none. False when the block is in no madrigal. */
    bool setMadrigalMemberInput (int pattern, bool takesMadrigalInput, int sourcePattern);
    /** Whether a madrigal member sends to the madrigal's output; false when the block is in no madrigal. */
    bool setMadrigalMemberOutput (int pattern, bool usesMadrigalOutput);

    //==============================================================================
    // Geometry and texts.

    /** Where the header, the body, the lanes, the keys and the header buttons lie at the loader's size now. */
    LoaderGeometry getGeometry() const noexcept { return LoaderGeometry (getLocalBounds()); }
    juce::Rectangle<int> getHeaderButtonBounds (HeaderButton button, int madrigal = 0) const;
    juce::Rectangle<float> getBlockBounds (int index) const;
    juce::Rectangle<int> getTypeBoxBounds (int index) const;

    /** What a block's label reads on the block map: "[Off] ", the name, " (unsaved)", two spaces and the range. */
    juce::String getBlockMapLabel (int index) const;

    static juce::String getRangeText (const XYLoaderBlock& block);
    static juce::String noteNameWithOctave (int note);

    /** Gives every block outside the madrigals the lowest lane no earlier overlapping block uses; false when one would need a fifth lane. */
    static bool assignLanes (std::vector<XYLoaderBlock>& list, const std::vector<MadrigalState>& madrigals);


    //==============================================================================
    // Callbacks, each called only when set.

    std::function<void (const juce::String& label, const juce::String& rangeText, const juce::File& patchFile)> onPatternSelected;
    std::function<void (int index, juce::int64 id, int lowNote, int highNote)> onBlockCreated;
    std::function<void (int index)> onPatternDeleted;
    std::function<void (int index, int lowNote, int highNote)> onBlockRangeChanged;
    std::function<void()> onBlocksChanged;
    std::function<void()> onZonesChanged;
    std::function<void (int index)> onCopyPattern;
    std::function<void (int index)> onPastePattern;
    std::function<void (int index)> onResetPatternRequested;
    std::function<void (int index, bool active)> onPatternActiveChanged;
    std::function<void (int index, int type)> onPatternTypeChanged;
    std::function<void()> onGlobalMatrixChanged;
    std::function<std::vector<MatrixPort>()> getMatrixPorts;
    std::function<std::vector<AlternateStepTargetInfo> (juce::int64 blockId)> getAlternateStepTargets;
    std::function<std::vector<PatternIoRoute>()> getPatternIoRoutes;
    std::function<void (int pattern, int code, int source)> onPatternIoRouteChanged;
    std::function<void (int pattern, int channel)> onPatternMidiOutChanged;
    std::function<std::array<MidiPoolState, numMidiPools>()> getMidiPools;
    std::function<void (int pool, const MidiPoolState&)> onMidiPoolChanged;
    std::function<void (const std::vector<MadrigalState>&)> onMadrigalsChanged;
    /** Whether a deleted block can come back whole, with its own records; undo drops one that cannot. */
    std::function<bool (juce::int64 blockId)> canRestoreBlock;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;

protected:
    /** Shows a menu asynchronously and hands its result on. */
    virtual void launchMenu (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                             std::function<void (int)> onResult);

    /** Shows an asynchronous warning box without a callback. */
    virtual void showWarning (const juce::String& title, const juce::String& message);

    /** Now, for the flash. */
    virtual juce::Time getCurrentTime() const;

private:
    static juce::int64 takeNewBlockId();
    static void adoptBlockId (juce::int64 id);

    void notifySelection();
    void markSelection();
    void closeAllPages();
    void togglePage (bool& pageOpen);
    int hitBlockAt (juce::Point<int> point) const;
    void drawBlockAt (juce::Point<int> point);
    void dragTo (juce::Point<int> point);
    void renameBlock (int index, const juce::String& text);

    void paintLaneArea (juce::Graphics&, juce::Rectangle<int> body) const;
    void paintBlocks (juce::Graphics&, juce::Rectangle<int> body) const;
    void paintFlash (juce::Graphics&, juce::Rectangle<int> body);
    void paintHeader (juce::Graphics&) const;
    void paintHeaderButton (juce::Graphics&, juce::Rectangle<int> area, const juce::String& text, bool on) const;

    // The routing pages.
    /** While one lives, requests to rebuild the routing pages wait; the last one to go builds them once. */
    class RoutingEditScope
    {
    public:
        explicit RoutingEditScope (XYLoader& owner);
        ~RoutingEditScope();

    private:
        XYLoader& loader;
        JUCE_DECLARE_NON_COPYABLE (RoutingEditScope)
    };

    void rebuildPagesNow();
    void routingEdit (const std::function<void()>& edit);
    bool headerButtonClicked (juce::Point<int> point);
    bool removeFromMadrigals (juce::int64 id);
    void clearAfterLastBlock();
    bool refuseMadrigalPool (int madrigal, int pool);
    std::vector<PatternIoRoute> fetchListedRoutes();

    std::vector<XYLoaderBlock> blocks;
    int selectedIndex = -1;
    int editMode = selectMode;
    bool ctrlHeld = false;

    int dragMode = noDrag;
    int dragIndex = -1;
    juce::Point<int> mouseDownPosition;
    int anchorNote = 60;
    XYLoaderBlock dragOrigin;

    bool midiIoPageOpen = false;
    bool poolsPageOpen = false;
    bool matrixPageOpen = false;
    bool madrigalPageOpen = false;
    int currentMadrigal = -1;

    std::vector<MadrigalState> madrigals;
    std::array<MidiPoolState, numMidiPools> midiPools = makeDefaultMidiPools();
    std::vector<PatternIoRoute> shownRoutes;
    RegionMap regionMap;

    std::vector<XYLoaderUndoEntry> undoList;

    bool updatingPages = false;   // set while a routing page is refilled
    int routingEditDepth = 0;     // > 0 while an edit runs; rebuilds wait for its end
    bool routingRebuildPending = false;
    PageBuildCounts pageBuildCounts;

    std::unique_ptr<BlockMenus> blockMenus;
    std::unique_ptr<ZoneStrip> zoneStrip;
    std::unique_ptr<GlobalMatrixPage> globalMatrixPage;
    std::unique_ptr<MidiPoolsPage> midiPoolsPage;
    std::unique_ptr<MadrigalPage> madrigalPage;
    std::unique_ptr<MidiIoPage> midiIoPage;

    BlockFlash blockFlash { [this] { return getCurrentTime(); }, [this] { repaint(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (XYLoader)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XYLoader)
};
