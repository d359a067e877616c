#pragma once

#include "Processor/EngineLockGate.h"
#include "Processor/PatternBlock.h"
#include "Engine/PatternBuild.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

/**
    The processor's pattern-build service: it builds a block's compiled patterns
    from the block's records, remembers the request each block was last built
    with, and installs what it built in the block's engines.

    It holds no blocks of its own: it works on the processor's block list. Builds
    run on the message thread (or on the host's thread while a state is restored)
    and take no lock; what they made goes into the engines under the engine lock
    (getEngineLockGate), by swaps, so that the audio thread waits for no build.
    The note router asks it for the builds a trigger installs and for the builds
    made ahead of a batch of note-ons.
*/
class PatternBuildService
{
public:
    using BlockList = std::vector<std::unique_ptr<PatternBlock>>;

    explicit PatternBuildService (BlockList& blockList);

    //==============================================================================
    // Reports; each is called only when set.
    std::function<void (int blockIndex, const CompiledPattern&)> onPatternCompiled;
    /** As onPatternCompiled, for a build made ahead of a note: its pattern stays where it is
        until discardPreparedBuilds, so a report held meanwhile may point at it instead of
        copying it (onPatternCompiled when this is not set). */
    std::function<void (int blockIndex, const CompiledPattern&)> onPreparedPatternCompiled;
    /** Asked before a refresh rebuilds a block: false when its build would come out the same. */
    std::function<bool (int blockIndex, const PatternBuildRequest&)> shouldRefreshBlock;
    /** Told after a refresh rebuilt a block. */
    std::function<void (int blockIndex, const PatternBuildRequest&)> onBlockRefreshed;

    void setBuildCallbacks (PatternBuildCallbacks&& callbacks);

    /** The engine lock under which builds are installed; the note router takes it too. */
    EngineLockGate& getEngineLockGate() noexcept { return engineLock; }

    //==============================================================================
    static PatternBuildRequest defaultRequest() noexcept;
    static PatternBuildRequest bankRequest (int bank, int note) noexcept;

    /** What a rebuild of one block installs in its engines. It is built without any lock; the
        install swaps its step lists into the engines, so that afterwards they hold the lists
        the engines let go of, which go when the build is reused or destroyed. */
    struct BlockPatternBuild
    {
        CompiledPattern pattern;             // what the editor is shown and the caller gets
        CompiledStepSequence primarySteps;   // the primary engine's copy of the steps
        bool sharedWithBanks = false;        // a bank takes the global matrix: every bank engine plays the pattern
        int sharedMultiplier = 1;
        std::array<CompiledStepSequence, 4> sharedSteps;   // the bank engines' copies
        std::array<bool, 4> retriggered {};                // bank k was rebuilt for the note its slot holds
        /** The clock multipliers the engines take, read from the records with the build, not under the lock. */
        int primaryMultiplier = 1;
        std::array<int, 4> bankMultipliers { { 1, 1, 1, 1 } };
        std::array<CompiledPattern, 4> bankPatterns;
        /** What each engine takes besides its steps, worked out with the build: the install
            under the lock only stores it. */
        PlaybackEngine::PreparedPattern primaryForm, sharedForm;
        std::array<PlaybackEngine::PreparedPattern, 4> bankForms;
    };

    /** Builds a block's patterns from its saved records, which may belong to a block not yet
        listed. With `retriggerFrom`, the banks whose engines play a held note are rebuilt for
        it as well. Takes no lock: only the thread that may write the records calls it. */
    void buildBlockPatterns (PatternBlockState& state, int blockIndex, const PatternBuildRequest& request,
                             const PatternBlock* retriggerFrom, BlockPatternBuild& build);

    /** Installs a build in the block's engines under the engine lock, by swaps only. A retriggered
        bank whose engine has stopped since the build keeps what it has. */
    void installBlockPatterns (PatternBlock& block, BlockPatternBuild& build, bool keepPosition);

    /** The same for a block that the audio thread cannot reach (not listed yet): no lock. */
    void installBuildInUnlistedBlock (PatternBlock& block, BlockPatternBuild& build, bool keepPosition);

    /** Records the request that later refreshes rebuild a block with, as a rebuild does. */
    void rememberBuildRequest (juce::int64 blockId, const PatternBuildRequest& request);

    bool rebuildBlockPattern (int blockIndex, bool keepPosition, const PatternBuildRequest& request,
                              CompiledPattern* out, bool retriggerBanks);
    bool rebuildBankPattern (int blockIndex, int bank, PlaybackEngine& engine, int note,
                             bool keepPosition, CompiledPattern* out);
    bool buildBlockPattern (int blockIndex, CompiledPattern& out);
    bool buildBankPattern (int blockIndex, int bank, int note, CompiledPattern& out);
    bool applyBlockPattern (int blockIndex, const CompiledPattern& pattern, bool resetPosition);
    bool applyBankPattern (int blockIndex, int bank, const CompiledPattern& pattern, bool resetPosition);

    /** What applying a built pattern gives an engine: a copy of its steps and the engine's form of
        its settings, made by preparePatternInstall outside the lock from the block's records. */
    struct PatternInstall
    {
        CompiledStepSequence steps;
        PlaybackEngine::PreparedPattern form;
    };

    /** Prepares what applyBlockPattern or applyBankPattern installs for `pattern`; false when the
        block is gone. Takes no lock: call it with the records steady. */
    bool preparePatternInstall (int blockIndex, const CompiledPattern& pattern, PatternInstall& out) const;

    /** As above, from a prepared install, under the caller's lock: the engine takes the steps by a
        swap (`install.steps` then keeps the list it let go of) and stores the prepared settings, so
        that nothing is worked out, allocated or freed there. */
    bool applyBlockPattern (int blockIndex, PatternInstall& install, bool resetPosition);
    bool applyBankPattern (int blockIndex, int bank, PatternInstall& install, bool resetPosition);
    void notifyPatternCompiled (int blockIndex, const CompiledPattern& pattern);
    /** A listed block's engines take its settings under the engine lock; a block out of the
        audio thread's reach (a restore's) takes them without. */
    void applySequenceSettingsToEngines (int blockIndex);
    void applySequenceSettingsToEngines (PatternBlock& block);
    void refreshAllPatterns();

    /** Builds what a trigger by `note` installs in a block's primary engine: the pattern that
        the block's own rebuild makes once the router has set the note live. Takes no lock; call
        it with the records steady. */
    void buildTriggerPattern (int blockIndex, int note, CompiledPattern& out);

    /** What a trigger of a block's own engine rebuilds, from each of its two trigger callbacks. */
    void rebuildOnTrigger (juce::int64 blockId, bool firstOfPair);

    /** The router names the block whose engine it is about to trigger for `note`, before it takes
        the engine lock: the trigger's callbacks under the lock then find the block and the build
        made ahead for it without a search over the blocks and the builds. -1 forgets it. */
    void expectTrigger (int blockIndex, int note);

    //==============================================================================
    // Builds made ahead of a batch of note-ons (the router chooses what to build).

    /** Builds, without the engine lock, the block's own pattern as the block will build it once
        the router has set its live note to `note`. */
    void prepareBlockBuild (PatternBlock& block, int blockIndex, int note);
    /** Builds, without the engine lock, the pattern bank `bank` takes for `note`. */
    void prepareBankBuild (PatternBlock& block, int blockIndex, int bank, int note);
    /** Lets go of what was built ahead; call it outside the engine lock. */
    void discardPreparedBuilds();

    const std::map<juce::int64, PatternBuildRequest>& getBuildRequests() const noexcept { return buildRequests; }

private:
    PatternBlock* blockAt (int index) const noexcept;
    int indexOfBlockId (juce::int64 id) const noexcept;
    void installPattern (PlaybackEngine& engine, const CompiledPattern& pattern,
                         bool keepPosition, int clockMultiplier);
    static void swapInPrepared (PlaybackEngine& engine, CompiledStepSequence& steps,
                                const PlaybackEngine::PreparedPattern& form, bool keepPosition);
    static void applyPatternSettings (PlaybackEngine& engine, const CompiledPattern& pattern, int clockMultiplier);
    void swapBuildIntoEngines (PatternBlock& block, BlockPatternBuild& build, bool keepPosition);
    /** The engine a pattern is applied to: the block's primary one (bank -1) or a playing bank engine. */
    PlaybackEngine* applyTargetOf (int blockIndex, int bank) const noexcept;
    void applySequenceSettingsToEngines (PatternBlock& block, juce::CriticalSection* lockForEngines);

    /** A build made ahead for one trigger: a block's own pattern (bank -1), built as if the
        router had set the block's live note to `note`, or one bank's pattern for the note. */
    struct PreparedBuild
    {
        juce::int64 blockId = 0;
        int bank = -1;
        int note = -1;
        PatternRuntimeState runtime;   // what the block's own build assumed of the block
        std::unique_ptr<BlockPatternBuild> build;
        enum class Use
        {
            fresh,
            installed,
            spent
        } use = Use::fresh;
    };

    PreparedBuild& addPreparedBuild (const PatternBlock& block, int bank, int note);
    PreparedBuild* findPreparedBuild (juce::int64 blockId, int bank, int note, PreparedBuild::Use use);
    void reportPreparedPattern (int blockIndex, const CompiledPattern& pattern);

    BlockList* blocks;
    PatternBuildCallbacks buildCallbacks;
    EngineLockGate engineLock;
    std::map<juce::int64, PatternBuildRequest> buildRequests;
    BlockPatternBuild refreshBuild;   // reused by every block of every refresh
    std::vector<PreparedBuild> preparedBuilds;

    struct ExpectedTrigger
    {
        juce::int64 blockId = 0;
        int index = -1;
        PreparedBuild* prepared = nullptr;   // in preparedBuilds, checked before use
    } expected;

    JUCE_DECLARE_NON_COPYABLE (PatternBuildService)
};
