#include "Processor/VeltoAudioProcessor.h"

#include "Editor/VeltoAudioProcessorEditor.h"
#include "State/StateStreams.h"

namespace
{
    constexpr int minimumMidiBufferBytes = 65536;
    constexpr int midiBufferBytesPerSample = 64;

    bool isStandaloneProcess()
    {
        return juce::JUCEApplicationBase::isStandaloneApp();
    }
}

//==============================================================================
VeltoAudioProcessor::VeltoAudioProcessor()
    // One audio bus, the output, which the plug-in leaves silent: no input bus, since JUCE's
    // VST3 client copies each input bus's channel map, allocating, in every process call.
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), false))
{
    presetUuid = juce::Uuid().toString();

    modulation.resetGlobalEventTables();

    patternBuilds = std::make_unique<PatternBuildService> (blocks);
    router = std::make_unique<BlockRouter> (blocks, regionMap, *patternBuilds);
    router->setEngineLock (&lock);
    installRouterCallbacks();

    addDefaultBlock();

    patternName = "Init";
    presetName = "Init";
    presetUuid = juce::Uuid().toString();

    if (! blocks.empty())
    {
        auto& first = *blocks.front();
        first.patchName = "Init";
        first.blockName = "Init";
        first.laneIndex = 0;
        first.active = true;
    }

    rebuildMidiRouteTable();
    publishBlockAudioTable();

    if (isStandaloneProcess())
        sampler.loadSettings();

    requests.startPolling();
}

VeltoAudioProcessor::~VeltoAudioProcessor()
{
    requests.stopPolling();
    cancelPendingUpdate();
    clearEditorHooks();

    // The router and the pattern-build service go before the blocks, and every block with
    // its engines before the sampler, the queues and the lock that the engines use.
    router.reset();
    patternBuilds.reset();
    blocks.clear();
    blockListChanges.removedBlocks.clear();
    blocksDroppedOffMessageThread.clear();
}

//==============================================================================
juce::AudioProcessorEditor* VeltoAudioProcessor::createEditor()
{
    return new VeltoAudioProcessorEditor (*this);
}

bool VeltoAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainOutput = layouts.getMainOutputChannelSet();

    return mainOutput.isDisabled()
        || mainOutput == juce::AudioChannelSet::mono()
        || mainOutput == juce::AudioChannelSet::stereo();
}

//==============================================================================
void VeltoAudioProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    const ScopedBlockLocks locks (*this);

    sampleRate = newSampleRate;
    blockSize = samplesPerBlock;
    isPlugin = ! isStandaloneProcess();
    preparedForPlayback = true;

    if (! isPlugin)
        sampler.prepare (newSampleRate);

    const auto bytes = juce::jmax (midiBufferBytesPerSample * juce::jmax (0, samplesPerBlock), minimumMidiBufferBytes);

    renderer.prepare (bytes);

    for (auto& block : blocks)
    {
        block->prepareEngines (newSampleRate);
        block->forEachEngine ([this] (PlaybackEngine& engine) { engine.setHostDriven (isPlugin); });
    }

    numberBlocks();
}

//==============================================================================
[[gnu::hot]] void VeltoAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Offline the block serves the queued work itself, which reads and writes the blocks as
    // the message thread's update does: it keeps a state restore out the same way.
    const auto offline = isNonRealtime();

    if (offline)
    {
        const StateLock::ScopedLockType state (stateLock);
        requests.blocksServeQueuedWork.store (true);
        renderer.renderHostBlock (buffer, midi, true);
    }
    else
    {
        // In real time the audio thread never takes the state lock: Debug builds assert it.
        const StateLock::ScopedForbidden realTime (stateLock);

        // Work left by offline blocks goes to the message thread again (read first, so that a
        // real-time block writes the flag only when an offline one set it).
        if (requests.blocksServeQueuedWork.load (std::memory_order_relaxed)
            && requests.blocksServeQueuedWork.exchange (false) && (requests.pendingRequests.load() & queuedWorkRequests) != 0)
            postRequest (0);

        renderer.renderHostBlock (buffer, midi, false);
    }
}

//==============================================================================
void VeltoAudioProcessor::resetToInitPreset()
{
    const StateLock::ScopedLockType state (stateLock);
    const AudioLockHold sl (lock);

    router->reset();
    clearHeldNoteRecords();
    blocks.clear();
    addDefaultBlock();

    focusedBlock = 0;
    presetName = "Init";
    presetUuid = {};
    patternName = "Init";
    patternUuid = {};

    for (auto& row : globalMatrixRows)
        row = MatrixRow();

    modulation.resetGlobalEventTables();

    regionMap.clear();
    rebuildMidiRouteTable();
    blocksInUse = true;

    auto& first = *blocks.front();
    first.patchName = "Init";
    first.blockName = "Init";
    first.patchUuid = {};
    first.patchFile = {};
    first.userComment = {};
    first.laneIndex = 0;
    first.active = true;

    publishBlockAudioTable();
    requests.notifyStateReplaced();
}
