#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Model/PresetSnapshot.h"
#include "Model/SequenceSettings.h"
#include "Model/StepRecords.h"
#include "Model/StepFxRecords.h"
#include "Engine/PatternBuild.h"
#include "Editor/FocusedPattern.h"
#include "Editor/HoverHelp.h"
#include "Panels/Comments/UserCommentsComponent.h"
#include "Panels/Header/PresetHeader.h"
#include "Panels/Loader/XYLoader.h"
#include "Panels/StepEffects/StepEffects.h"
#include "Widgets/TooltipLookAndFeel.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

struct FileCommandResult;

class VeltoAudioProcessor;
struct CompiledPattern;
struct PatternBlock;
class HoverFadingScrollBars;
class DialogFocusReturn;
class IntervalInputComponent;
class StepEffects;
class SequenceControls;
class TextDisplayPattern;
class TextDisplayStats;
class KbDisplayIdentity;
class KbDisplayPiano;
class XYLoader;
class PatternSettings;
class KbDisplayDynamic;
class MandalaDisplay;
struct PianoRow;
class HeaderBinding;
class CommentsBinding;
class IntervalEditorBinding;
class SequenceControlsBinding;
class StepEffectsBinding;
class LoaderBinding;
class PatternRoutes;
class BlockCommands;

/**
    The instrument's window: a header band with the preset bar, a top strip
    (piano display and XY loader), a right column of stacked panes under the
    pane buttons, and the main area with the step-effects panel and the panel
    embedded in it. Two splitters set the strip's height and the column's width;
    the gaps between panes are dragged to share the column's height.
*/
class VeltoAudioProcessorEditor : public juce::AudioProcessorEditor,
                                  public juce::KeyListener,
                                  private juce::Timer
{
public:
    static constexpr int naturalWidth = 937;
    static constexpr int naturalHeight = 659;
    static constexpr int minimumWidth = 640;
    static constexpr int minimumHeight = 460;
    static constexpr int maximumWidth = 2560;
    static constexpr int maximumHeight = 1600;

    static constexpr int defaultTopStripHeight = 224;
    static constexpr int minimumTopStripHeight = 84;
    static constexpr int defaultRightColumnWidth = 342;
    static constexpr int minimumPaneHeight = 28;
    static constexpr int snapDistance = 14;

    enum Pane
    {
        dynamicDisplayPane = 0,
        textDisplayPane = 1,
        commentsPane = 2,
        settingsPane = 3
    };

    /** A bar dragged to move the boundary between two sections. */
    class MajorSplitterComponent : public juce::Component
    {
    public:
        enum Orientation
        {
            horizontal = 0,
            vertical = 1
        };

        explicit MajorSplitterComponent (int orientation);

        std::function<void()> onDragStart;
        std::function<void (int)> onDrag;
        std::function<void()> onDragEnd;

        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;

        int getOrientation() const noexcept { return orientation; }

    private:
        const int orientation;
        int downX = 0, downY = 0;
    };

    /** Snaps the standalone window back to the natural size when a resize ends near it. */
    class NaturalSizeSnapConstrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                          const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                          bool isStretchingBottom, bool isStretchingRight) override;
    };

    explicit VeltoAudioProcessorEditor (VeltoAudioProcessor& owner);
    ~VeltoAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // The window's own key callbacks stay as the component has them; keys reach the editor
    // through its key listener.
    using juce::Component::keyPressed;
    using juce::Component::keyStateChanged;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    bool keyStateChanged (bool isKeyDown, juce::Component* origin) override;

    /** Computer-keyboard notes (EditorKeyboard.cpp), in the standalone program only. */
    void shiftKeyboardOctave (int delta);
    void releaseAllKeyboardNotes();
    /** Ends the notes of keys let go long enough ago that no auto-repeat press follows. */
    void releaseKeysLetGo();
    int getKeyboardOctave() const noexcept { return keyboardOctave; }
    /** Key character to the note it started, for every key still held. */
    const std::map<int, int>& getHeldKeyboardNotes() const noexcept { return heldKeyboardNotes; }
    int getKeyboardVelocity() const noexcept { return keyboardVelocity; }

    std::vector<int> getVisibleSections() const;
    void layoutSections (juce::Rectangle<int> area);
    void toggleSection (int index);
    void updatePaneButtons();

    // The preset commands (EditorCommands.cpp), for the header's buttons and the
    // standalone program's "File" menu.
    void menuSavePreset() { showSavePresetDialog(); }
    void menuLoadPreset() { showLoadPresetChooser(); }
    void menuInitialisePreset();
    void showSavePresetDialog();
    void showSavePresetChooser();
    void showLoadPresetChooser();
    void initialisePreset();

    /** Writes the processor's preset into the file (".vltp" added when the name lacks
        it, moved into the presets folder when it lies elsewhere) and names the preset
        after it; false when it could not, or when it first asks whether to replace a
        file that the name with its extension added already names. */
    bool savePresetToFile (const juce::File& file);
    bool writePresetFile (const juce::File& target);
    /** Reads a preset file chosen in the "Load Preset" chooser and applies it. */
    void loadPresetFromChooser (const juce::File& file);
    /** Applies a preset read from a file when the read succeeded (its blocks are then
        kept in that file) and shows what the read had to say; true when applied. */
    bool applyLoadedPreset (const FileCommandResult& result, PresetSnapshot& snapshot);

    /** How the editor tells the user that a command failed or needs something first
        (icon, title, message); an asynchronous box without a callback. Tests replace it. */
    std::function<void (juce::MessageBoxIconType, const juce::String&, const juce::String&)> showMessageBox = [] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) {
        juce::AlertWindow::showMessageBoxAsync (icon, title, message);
    };

    /** How the editor asks before it replaces a file the user did not name exactly
        (title, question, what to do on "Replace"); an asynchronous box. Tests replace it. */
    std::function<void (const juce::String&, const juce::String&, std::function<void()>)> askToReplace = [] (const juce::String& title, const juce::String& question, std::function<void()> replace) {
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, title, question, "Replace", "Cancel",
                                            nullptr, juce::ModalCallbackFunction::create ([replace] (int result) {
                                                if (result != 0)
                                                    replace();
                                            }));
    };

    //==============================================================================
    // The focused pattern, which the bindings call directly: selecting, applying, its banks.
    FocusedPattern& getFocusedPattern() noexcept { return *focusedPattern; }
    /** The patterns' MIDI routes, which the loader's and the step effects panel's bindings call directly. */
    PatternRoutes& getPatternRoutes() noexcept { return *patternRoutes; }
    /** The loader's block commands (show, add, delete, copy, paste, reset), which its binding calls directly. */
    BlockCommands& getBlockCommands() noexcept { return *blockCommands; }

    //==============================================================================
    // EditorRouting.cpp: what the permanent controls show, the learned controllers, the tooltips.
    StepEffects::PermanentSequenceControlState getPermanentSequenceControlState() const;
    void handleMidiLearnController (int controller);
    void setTooltipsOn (bool on);
    bool areTooltipsOn() const noexcept { return tooltipsOn; }
    bool isManualOn() const noexcept { return manualOn; }
    /** One step of the hover help, run by the timer; and its reset after the manual switch. */
    void updateHoverHelp();
    void applyManualSetting();
    HoverHelpTracker& getHoverHelp() noexcept { return hoverHelp; }

    //==============================================================================
    // Pattern files (EditorPatterns.cpp): the step effects panel's load and save commands.
    void showLoadPatternChooser();
    void loadPatternFile (const juce::File& file);
    void savePatternFile();
    /** Writes the focused pattern into the file (moved into the patterns folder when it lies elsewhere). */
    void writePatternToFile (const juce::File& file);
    /** Writes a pattern tree as that file (".vlt" added when the name lacks it), named
        after it; the block of that id, while it exists, takes the name. */
    void writePatternTree (juce::ValueTree patch, juce::int64 blockId, const juce::File& file);

    //==============================================================================
    // Playback (EditorPlayback.cpp): one poll per timer tick.
    void pollPlayback();
    void refreshPlayingStepDisplay (int bank);
    void showCompiledPattern (int index, const CompiledPattern& compiled);

    // Display feeds (EditorDisplayFeeds.cpp): what the piano, the note displays and
    // the rows of related patterns show of the focused pattern and its neighbours.
    void notePatternRestart (int index);
    void refreshPianoDisplay();
    void refreshVoidPatternNotes();
    void refreshNoteDisplays();
    void rebuildPianoRows();
    void recordVoidPatternNote (int note);
    PianoRow buildPianoRow (int index);
    // What a row's pattern compiles to (its notes and return notes), kept a frame long for
    // the poll: with many patterns playing nearly every tick sees one of them step, and the
    // rows show what they play at once but compile each pattern at most once a frame.
    struct RowBuild
    {
        const void* block = nullptr;
        double builtMs = 0.0;
        std::vector<int> notes;
        std::set<int> rootNotes;
    };
    std::map<int, RowBuild> rowBuilds;
    bool reuseRecentRowBuilds = false;
    static constexpr double rowBuildReuseMs = 16.0;
    std::vector<int> soundingNotesOfPattern (int index) const;
    std::vector<int> buildNoteListFromRoot (int note) const;

    // How blocks relate (by index; see PatternRelations.h).
    bool patternFollows (int index, int source) const;
    bool patternHasFollowers (int source) const;
    bool patternReceivesChannel (int index, int bank, int channel) const;
    bool isPatternOutputOff (int index) const;

    // The processor's hooks that feed the displays.
    void handleVoidPatternNote (int block);
    void handleBlockNoteReceived (int block, int note);
    void handleBankLatchChanged (int block);
    void handleBlockTriggered (int block);
    void handlePatternCompiled (int block, const CompiledPattern& compiled);

    // What the poll and the feeds last saw, for the tests.
    const std::vector<int>& getPlayingNotes() const noexcept { return playingNotes; }
    const std::vector<int>& getPlayingClockReads() const noexcept { return playingClockReads; }
    const std::vector<std::array<int, 4>>& getBankPlayingNotes() const noexcept { return bankPlayingNotes; }
    juce::int64 getFocusedStepCount() const noexcept { return focusedStepCount; }
    /** How often the playback poll runs now, in milliseconds; 0 while it rests. */
    int getPollInterval() const noexcept { return getTimerInterval(); }
    /** Brings a resting playback poll back to every millisecond: something may start playing. */
    void wakePoll();
    const std::vector<int>& getPolyphonicInputNotes() const noexcept { return polyphonicInputNotes; }
    int getLastPolyphonicNote() const noexcept { return lastPolyphonicNote; }
    bool isCompiledViewActive() const noexcept { return compiledViewActive; }

    /** Applies a preset to the processor and fills the header and the comments box from it. */
    void applyPresetSnapshot (const PresetSnapshot& snapshot);
    void initialiseFromProcessor (const PresetSnapshot& snapshot);

    /** Loads a preset file picked in the header's browser or stepped to with its arrows. */
    void loadPresetFromBrowser (const juce::File& file);

    void storeCommentOfSelectedPattern();

    /** Whether the focused pattern is still the built-in Init pattern; the quotes button shows only then. */
    bool isFocusedPatternInit() const;
    void updateInitState();
    void handleInputNoteChanged (bool isOn, int note, int channel);
    void handleStateReplaced();
    void handleCommitPendingEdits();

    // Read access for the tests, the benchmark and the panels' later wiring.
    PresetHeader& getPresetHeader() noexcept { return *presetHeader; }
    UserCommentsComponent& getCommentsBox() noexcept { return *userComments; }
    MajorSplitterComponent& getHorizontalSplitter() noexcept { return horizontalSplitter; }
    MajorSplitterComponent& getVerticalSplitter() noexcept { return verticalSplitter; }
    juce::Rectangle<int> getTopStripBounds() const noexcept { return topStripBounds; }
    juce::Rectangle<int> getRightColumnBounds() const noexcept { return rightColumnBounds; }
    juce::Rectangle<int> getMainAreaBounds() const noexcept { return mainAreaBounds; }
    juce::Rectangle<int> getDividerBounds (int k) const noexcept { return dividerBounds[(size_t) k]; }
    int getTopStripHeight() const noexcept { return topStripHeight; }
    int getRightColumnWidth() const noexcept { return rightColumnWidth; }
    int getPaneHeight (int i) const noexcept { return paneHeights[(size_t) i]; }
    bool isPaneVisible (int i) const noexcept { return paneVisible[(size_t) i]; }
    juce::Component* getPaneComponent (int i) const noexcept;
    bool isShowingNoPattern() const noexcept { return focusedPattern->isShowingNone(); }
    bool isLoadingPattern() const noexcept { return focusedPattern->isLoading(); }
    void setShowingNoPattern (bool shouldShowNone);
    const std::map<int, int>& getHeldInputNotes() const noexcept { return heldInputNotes; }
    bool isKeyboardInputEnabled() const noexcept { return keyboardInputEnabled; }
    TooltipManager::VeltoTooltipLookAndFeel* getTooltipLookAndFeel() const noexcept { return tooltipLookAndFeel.get(); }

    IntervalInputComponent& getIntervalInput() noexcept { return *intervalInput; }
    StepEffects& getStepEffects() noexcept { return *stepEffects; }
    SequenceControls& getSequenceControls() noexcept { return *sequenceControls; }
    TextDisplayPattern& getTextDisplayPattern() noexcept { return *textDisplayPattern; }
    TextDisplayStats& getTextDisplayStats() noexcept { return *textDisplayStats; }
    KbDisplayIdentity& getIdentityKeyboard() noexcept { return *identityKeyboard; }
    KbDisplayPiano& getPianoDisplay() noexcept { return *pianoDisplay; }
    XYLoader& getXYLoader() noexcept { return *xyLoader; }
    PatternSettings& getPatternSettings() noexcept { return *patternSettings; }
    MandalaDisplay& getMandala() noexcept { return *mandala; }
    juce::Viewport& getDynamicDisplayViewport() noexcept { return dynamicDisplayViewport; }

    /** One tick of the 1 ms timer: the playback polling, then the hover help. */
    void timerCallback() override;

private:
    void setUpWindowSize();
    /** Adds the panels, displays and splitters, and shows those the window starts with. */
    void addSections();
    juce::Rectangle<int> layoutHeaderAndTopStrip();
    void layoutRightColumn (juce::Rectangle<int> area);
    void layoutMainArea (juce::Rectangle<int> area, int mainWidth);
    void horizontalSplitterDragged (int distance);
    void verticalSplitterDragged (int distance);
    void paintSectionPanel (juce::Graphics& g, juce::Rectangle<int> area) const;
    void installProcessorHooks();
    // The panels' bindings (EditorBindings.cpp): made once, then connected to the window.
    void installBindings();
    void connectFocusedPattern();
    void connectHeader();
    void connectIntervalEditor();
    void connectSequenceControls();
    void connectStepEffects();
    void connectStepEffectsToWindow();
    void connectLoader();
    void connectSettings();
    void installDisplayFeeds();
    void installHoverHelp();
    PatternBlock* getFocusedBlock() const;
    /** Applies a preset without blocks with one "Init" block added. */
    void applyPresetWithInitBlock (const PresetSnapshot& snapshot);
    void showAppliedPatterns (int focused);
    // The rows of related patterns under the piano (EditorDisplayFeeds.cpp).
    std::set<int> patternsSharingHeldNotes (int focused);
    void addFeedingRow (const std::vector<int>& upstream, std::vector<PianoRow>& rows);
    void addFedRow (int focused, const std::vector<int>& downstream, std::vector<PianoRow>& rows);
    /** Shows the blocks, zones and global rows the processor took from a preset in the loader. */
    void showAppliedPresetInLoader (const PresetSnapshot& applied);

    std::map<int, int> heldInputNotes;

    // What the playback poll saw last, one entry a block (grown with the block list,
    // never shrunk): the engines' change counters and their last played values.
    std::vector<int> pollCounters, playingNotes, playingSourceEntries, playingClockReads;
    std::vector<std::array<int, 4>> bankPollCounters, bankPlayingNotes, bankPlayingSourceEntries, bankPlayingClockReads;
    void growPollMembers (int numBlocks);
    // What one tick of the poll saw: a step of the focused pattern, a change of what another
    // pattern plays, any move at all.
    struct PollTick
    {
        bool focusedStepped = false, otherChanged = false, anythingMoved = false;
    };
    void pollPrimaryEngine (PatternBlock&, int index, bool isFocused, PollTick&);
    void pollBankEngines (PatternBlock&, int index, bool isFocused, PollTick&);
    // Ticks in a row on which no engine's snapshot moved: after a while the poll slows to a
    // frame's pace, or rests when no engine plays, and the first move brings it back to every
    // millisecond (EditorPlayback.cpp).
    static constexpr int quietTicksBeforeSlowing = 250, fastPollMs = 1, slowPollMs = 16;
    int quietPollTicks = 0;
    bool enginesAtRest = false;
    void countQuietTick (bool anythingMoved);
    bool anyEnginePlays() const;
    /** Sets the timer's pace for what is left to follow, or stops it. */
    void pacePoll();
    /** Starts a resting poll at a frame's pace, for the hover help. */
    void wakePollForPointer();

    /** The pointer's moves over any part of the window wake a resting poll for the hover help. */
    struct PointerWaker final : juce::MouseListener
    {
        explicit PointerWaker (VeltoAudioProcessorEditor& e) : editor (e) {}
        void mouseEnter (const juce::MouseEvent&) override { editor.wakePollForPointer(); }
        void mouseMove (const juce::MouseEvent&) override { editor.wakePollForPointer(); }
        void mouseExit (const juce::MouseEvent&) override { editor.wakePollForPointer(); }
        VeltoAudioProcessorEditor& editor;
    };
    PointerWaker pointerWaker { *this };

    // The focused pattern's steps, and what the patterns it feeds sounded since its last one.
    juce::int64 focusedStepCount = 0;
    int followerStepPattern = -1;
    juce::int64 followerStepCount = 0;
    std::set<int> currentFollowerNotes, pastFollowerNotes;

    // Polyphonic input: the notes the focused block received, oldest first, and the one shown.
    std::vector<int> polyphonicInputNotes;
    int lastPolyphonicNote = -1;

    // The focused pattern as the processor last built it; the piano's getters answer
    // with these copies while the view is active.
    std::vector<IntervalEntry> compiledViewSteps;
    SequenceSettings compiledViewSettings;
    PatternRuntimeState compiledViewRuntimeState;
    bool compiledViewActive = false;

    std::array<bool, 4> paneVisible { true, true, false, false };
    std::array<int, 4> paneHeights { 170, 82, 82, 82 };
    std::array<int, 4> dragStartPaneHeights { 170, 82, 82, 82 };
    std::array<juce::Rectangle<int>, 3> dividerBounds;
    int draggedDivider = -1;
    juce::Point<int> dragStartPosition;

    bool keyboardInputEnabled = false;
    int keyboardOctave = 0;
    int keyboardVelocity = 100;
    std::map<int, int> heldKeyboardNotes;
    // Keys reported up, by the time they were: their notes end only when no press of the
    // same key follows at once, as the X server's auto-repeat sends one with each release.
    std::map<int, juce::uint32> keysLetGo;

    VeltoAudioProcessor& processor;
    std::unique_ptr<TooltipManager::VeltoTooltipLookAndFeel> tooltipLookAndFeel;
    NaturalSizeSnapConstrainer snapConstrainer;
    bool manualOn = true;
    bool tooltipsOn = true;
    int hoverDelayMs = 3000;
    HoverHelpTracker hoverHelp;

    int topStripHeight = defaultTopStripHeight;
    int rightColumnWidth = defaultRightColumnWidth;
    int dragStartTopStripHeight = defaultTopStripHeight;
    int dragStartRightColumnWidth = defaultRightColumnWidth;
    MajorSplitterComponent horizontalSplitter { MajorSplitterComponent::horizontal };
    MajorSplitterComponent verticalSplitter { MajorSplitterComponent::vertical };
    juce::Rectangle<int> topStripBounds, rightColumnBounds, mainAreaBounds;
    std::unique_ptr<juce::FileChooser> activeFileChooser;

    // The panels, in the order they are built.
    std::unique_ptr<IntervalInputComponent> intervalInput;
    std::unique_ptr<StepEffects> stepEffects;
    std::unique_ptr<SequenceControls> sequenceControls;
    std::unique_ptr<UserCommentsComponent> userComments;
    std::unique_ptr<PresetHeader> presetHeader;
    std::unique_ptr<TextDisplayPattern> textDisplayPattern;
    std::unique_ptr<TextDisplayStats> textDisplayStats;
    std::unique_ptr<KbDisplayIdentity> identityKeyboard;
    std::unique_ptr<KbDisplayPiano> pianoDisplay;
    std::unique_ptr<XYLoader> xyLoader;
    std::unique_ptr<PatternSettings> patternSettings;
    std::unique_ptr<KbDisplayDynamic> dynamicDisplay;
    std::unique_ptr<MandalaDisplay> mandala;
    juce::Viewport dynamicDisplayViewport;
    std::unique_ptr<HoverFadingScrollBars> dynamicDisplayScrollBars;
    std::unique_ptr<DialogFocusReturn> dialogFocusReturn;

    // The focused pattern, the pattern routes and the block commands, which the bindings call; they outlive them.
    std::unique_ptr<FocusedPattern> focusedPattern;
    std::unique_ptr<PatternRoutes> patternRoutes;
    std::unique_ptr<BlockCommands> blockCommands;

    // The panels' bindings. They go after the panels, which the destructor lets go first.
    std::unique_ptr<HeaderBinding> headerBinding;
    std::unique_ptr<CommentsBinding> commentsBinding;
    std::unique_ptr<IntervalEditorBinding> intervalEditorBinding;
    std::unique_ptr<SequenceControlsBinding> sequenceControlsBinding;
    std::unique_ptr<StepEffectsBinding> stepEffectsBinding;
    std::unique_ptr<LoaderBinding> loaderBinding;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltoAudioProcessorEditor)
};
