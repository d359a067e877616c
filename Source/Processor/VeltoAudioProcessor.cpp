#include "Processor/VeltoAudioProcessor.h"

#include "Editor/VeltoAudioProcessorEditor.h"
#include "State/StateStreams.h"

#include <cstring>

namespace
{
    constexpr int minimumMidiBufferBytes = 65536;
    constexpr int midiBufferBytesPerSample = 64;

    bool isStandaloneProcess()
    {
        return juce::JUCEApplicationBase::isStandaloneApp();
    }

    float normalised7Bit (int value) noexcept
    {
        return (float) juce::jlimit (0, 127, value) / 127.0f;
    }
}

//==============================================================================
VeltoAudioProcessor::VeltoAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), false)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), false))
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
    removedBlocks.clear();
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

PatternBlock* VeltoAudioProcessor::getBlock (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int) blocks.size()) ? blocks[(size_t) index].get() : nullptr;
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

    for (auto* buffer : { &engineMidi, &outputMidi, &gatheredMidi, &mergeScratch })
        buffer->ensureSize ((size_t) bytes);

    hostOutput.prepare (bytes);

    for (auto& block : blocks)
    {
        block->prepareEngines (newSampleRate);
        block->forEachEngine ([this] (PlaybackEngine& engine) { engine.setHostDriven (isPlugin); });
    }

    rewireEngines();
}

//==============================================================================
void VeltoAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Offline the block serves the queued work itself, which reads and writes the blocks as
    // the message thread's update does: it keeps a state restore out the same way.
    const auto offline = isNonRealtime();

    if (offline)
    {
        const StateLock::ScopedLockType state (stateLock);
        requests.blocksServeQueuedWork.store (true);
        renderBlock (buffer, midi, true);
    }
    else
    {
        // In real time the audio thread never takes the state lock: Debug builds assert it.
        const StateLock::ScopedForbidden realTime (stateLock);

        // Work left by offline blocks goes to the message thread again (read first, so that a
        // real-time block writes the flag only when an offline one set it).
        if (requests.blocksServeQueuedWork.load (std::memory_order_relaxed)
            && requests.blocksServeQueuedWork.exchange (false) && (pendingRequests.load() & queuedWorkRequests) != 0)
            postRequest (0);

        renderBlock (buffer, midi, false);
    }
}

void VeltoAudioProcessor::renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool offline)
{
    const AudioLockWaits::ScopedAudioLock sl (lock, audioLockWaits);
    const ScopedEngineRendering rendering (*this);
    const auto numSamples = buffer.getNumSamples();

    buffer.clear();
    outputMidi.clear();

    addPoolOutput (0);
    addRetiredEngineOutput();

    const auto block = describeBlock (numSamples);

    // The records are the message thread's: what this thread needs of them it reads in the table.
    const auto& table = *tables.blockAudioTable.get();

    for (size_t i = 0; i < blocks.size(); ++i)
    {
        if (const auto* entry = table.getBlock ((int) i))
        {
            const auto syncMode = entry->clockSyncMode;
            blocks[i]->forEachEngine ([syncMode] (PlaybackEngine& engine) { engine.setClockSyncMode (syncMode); });
        }
    }

    chainTakersPossible = router == nullptr || table.anyBlockTakesChainedNotes;

    if (offline)
    {
        renderServingEachNote (buffer, midi, block);
    }
    else
    {
        renderRealTime (buffer, midi, block);
    }

    chainTakersPossible = true;

    if (! isPlugin)
        sampler.renderNextBlock (buffer, numSamples);

    // A panic ends every note at the block's start: its messages go first, and the merger starts
    // afresh under them (the note-offs still owed for the notes it ended have nothing to end).
    const auto panicking = panicRequested.load (std::memory_order_relaxed) && panicRequested.exchange (false);

    if (panicking)
        noteMerger.reset();

    if (isPlugin)
        noteMerger.merge (outputMidi, mergeScratch, numSamples, samplesRendered);

    if (panicking)
        addPanicMessages();

    if (! offline)
        recordIncomingMidi (midi, block, 0, numSamples);

    hostOutput.write (midi, outputMidi);
    samplesRendered += numSamples;
}

EngineBlockContext VeltoAudioProcessor::describeBlock (int numSamples)
{
    auto block = EngineBlockContext::fromPlayHead (getPlayHead(), numSamples);
    block.timelineSample = samplesRendered;

    // The host's position moves at its own tempo, or at the stored one when it gives none.
    const auto blockTempo = block.hostBpm > 0.0 ? block.hostBpm : getTempo();
    block.hostPpqPerSample = (blockTempo > 0.0 && sampleRate > 0.0) ? blockTempo / 60.0 / sampleRate : 0.0;
    hostTimeline.follow (block);
    return block;
}

void VeltoAudioProcessor::renderEngines (juce::AudioBuffer<float>& buffer, const EngineBlockContext& part)
{
    // Every engine writes its events in time order into a buffer of its own; those runs are
    // gathered one after another and then merged with what the output already holds in one
    // pass. At equal times the output's own events come first, then the engines in order,
    // as if each event had been added to the output one by one.
    gatheredMidi.clear();
    int numRuns = 0;

    for (auto& b : blocks)
    {
        b->forEachEngine ([&] (PlaybackEngine& engine) {
            engineMidi.clear();
            engine.processBlockEvents (buffer, part, isPlugin ? &engineMidi : nullptr);

            if (engineMidi.isEmpty())
                return;

            if (numRuns == maxMergedRuns)
            {
                for (const auto metadata : engineMidi)
                    outputMidi.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);

                return;
            }

            const auto start = gatheredMidi.data.size();
            gatheredMidi.data.addArray (engineMidi.data);
            mergedRuns[(size_t) numRuns++] = { start, gatheredMidi.data.size() };
        });
    }

    if (numRuns > 0)
        mergeGatheredRuns (numRuns);
}

void VeltoAudioProcessor::mergeGatheredRuns (int numRuns)
{
    // A k-way merge: a binary heap holds the next event of every run that has one, keyed by
    // its time and then by the run's place (the output's own events first, then the engines in
    // order), so that each event costs a few comparisons however many engines play, and goes
    // onto the end of the merged buffer.
    constexpr int header = (int) (sizeof (juce::int32) + sizeof (juce::uint16));

    auto timeAt = [] (const juce::uint8* event) {
        juce::int32 time = 0;
        std::memcpy (&time, event, sizeof (time));
        return time;
    };

    auto sizeAt = [] (const juce::uint8* event) {
        juce::uint16 size = 0;
        std::memcpy (&size, event + sizeof (juce::int32), sizeof (size));
        return header + (int) size;
    };

    const auto* output = outputMidi.data.begin();
    const auto* gathered = gatheredMidi.data.begin();
    int outputPosition = 0;
    const auto outputEnd = outputMidi.data.size();

    // Source 0 is the output itself, source r + 1 the engines' run r.
    auto next = [&] (int source) -> const juce::uint8* {
        if (source == 0)
            return outputPosition < outputEnd ? output + outputPosition : nullptr;

        const auto& run = mergedRuns[(size_t) source - 1];
        return run.position < run.end ? gathered + run.position : nullptr;
    };

    auto& heap = mergeHeap;
    int heapSize = 0;

    auto siftDown = [&heap, &heapSize] (int at) {
        const auto item = heap[(size_t) at];

        for (;;)
        {
            auto child = 2 * at + 1;

            if (child >= heapSize)
                break;

            if (child + 1 < heapSize && heap[(size_t) child + 1] < heap[(size_t) child])
                ++child;

            if (! (heap[(size_t) child] < item))
                break;

            heap[(size_t) at] = heap[(size_t) child];
            at = child;
        }

        heap[(size_t) at] = item;
    };

    for (int source = 0; source <= numRuns; ++source)
        if (const auto* event = next (source))
            heap[(size_t) heapSize++] = { timeAt (event), source };

    for (int at = heapSize / 2 - 1; at >= 0; --at)
        siftDown (at);

    mergeScratch.clear();

    while (heapSize > 0)
    {
        const auto source = heap[0].second;
        const auto* event = next (source);
        const auto size = sizeAt (event);
        mergeScratch.data.addArray (event, size);

        if (source == 0)
            outputPosition += size;
        else
            mergedRuns[(size_t) source - 1].position += size;

        if (const auto* following = next (source))
            heap[0].first = timeAt (following);
        else
            heap[0] = heap[(size_t) --heapSize];

        if (heapSize > 0)
            siftDown (0);
    }

    outputMidi.swapWith (mergeScratch);
}

void VeltoAudioProcessor::renderServingEachNote (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                                                 const EngineBlockContext& block)
{
    // Offline the host runs blocks back to back and the message thread may not run at all
    // between them, so what the asynchronous update would serve is served here, between
    // stretches of the block: at the sample of every incoming message and at every multiple
    // of offlineServingInterval on the running timeline. A pattern that a host note starts
    // thus begins at the note's own sample (or at its grid line), and what the engines pass on
    // (chained notes, pool notes, stops) takes effect at the same sample whatever the block size.
    const auto numSamples = block.numSamples;

    if (numSamples < 1)
    {
        serveQueuedWork();
        addPoolOutput (0);
        return;
    }

    auto message = midi.cbegin();
    const auto messagesEnd = midi.cend();
    auto sampleOf = [numSamples] (const juce::MidiMessageMetadata& m) { return juce::jlimit (0, numSamples - 1, m.samplePosition); };

    for (int position = 0; position < numSamples;)
    {
        // Every message of this sample is recorded once, then the work it queued is served.
        auto end = numSamples;

        for (; message != messagesEnd; ++message)
        {
            const auto at = sampleOf (*message);

            if (at > position)
            {
                end = at;
                break;
            }
        }

        recordIncomingMidi (midi, block, position, position + 1);
        serveQueuedWork();
        addPoolOutput (position);

        const auto timeline = block.timelineSample + position;
        const auto toNextServing = offlineServingInterval - (int) (timeline % offlineServingInterval);
        end = juce::jmin (end, position + toNextServing);

        renderEngines (buffer, block.from (position, end - position));
        position = end;
    }
}

void VeltoAudioProcessor::addPoolOutput (int samplePosition)
{
    poolMidiOutQueue.drain ([this, samplePosition] (const PoolMidiOutEvent& event) {
        if (! isPlugin)
            return;

        if (event.on)
            outputMidi.addEvent (juce::MidiMessage::noteOn (event.channel, event.note, (juce::uint8) event.velocity), samplePosition);
        else
            outputMidi.addEvent (juce::MidiMessage::noteOff (event.channel, event.note), samplePosition);
    });
}

void VeltoAudioProcessor::addPanicMessages()
{
    // All 2096 messages go to sample 0 before anything else. Inserting them one by one would
    // scan the buffer for each, so the prepared bytes are spliced in with one insert.
    outputMidi.data.insertArray (0, panicMidi.data.begin(), panicMidi.data.size());
}

juce::MidiBuffer VeltoAudioProcessor::makePanicMessages()
{
    juce::MidiBuffer panicMessages;

    auto append = [&panicMessages] (const juce::MidiMessage& message) {
        const auto size = message.getRawDataSize();
        const juce::int32 time = 0;
        const auto length = (juce::uint16) size;
        panicMessages.data.addArray (reinterpret_cast<const juce::uint8*> (&time), (int) sizeof (time));
        panicMessages.data.addArray (reinterpret_cast<const juce::uint8*> (&length), (int) sizeof (length));
        panicMessages.data.addArray (message.getRawData(), size);
    };

    for (int channel = 1; channel <= 16; ++channel)
    {
        append (juce::MidiMessage::controllerEvent (channel, 64, 0));

        for (int note = 0; note < 128; ++note)
            append (juce::MidiMessage::noteOff (channel, note));

        append (juce::MidiMessage::controllerEvent (channel, 120, 0));
        append (juce::MidiMessage::controllerEvent (channel, 123, 0));
    }

    return panicMessages;
}

void VeltoAudioProcessor::recordIncomingMidi (const juce::MidiBuffer& midi, const EngineBlockContext& block,
                                              int fromSample, int toSample)
{
    const auto lastSample = juce::jmax (0, block.numSamples - 1);

    for (const auto metadata : midi)
    {
        const auto samplePosition = juce::jlimit (0, lastSample, metadata.samplePosition);

        if (samplePosition < fromSample)
            continue;

        if (samplePosition >= toSample)
            break;

        const auto message = metadata.getMessage();

        if (message.isController())
        {
            const auto number = juce::jlimit (0, 127, message.getControllerNumber());
            const auto value = normalised7Bit (message.getControllerValue());

            controllerValues[number].exchange (value);

            if (number == 1)
                modWheelValue.exchange (value);
            else if (number == 11)
                expressionValue.exchange (value);
            else if (number == 64)
                sustainValue.exchange (value);

            if (midiLearnQueue.push (number))
                postRequest (RequestMidiLearn);

            notifyValuesChanged();
        }
        else if (message.isAftertouch())
        {
            const auto value = normalised7Bit (message.getAfterTouchValue());
            pressure.exchange (value);
            notePressure[juce::jlimit (0, 127, message.getNoteNumber())].store (value, std::memory_order_relaxed);
            notifyValuesChanged();
        }
        else if (message.isChannelPressure())
        {
            pressure.exchange (normalised7Bit (message.getChannelPressureValue()));
            notifyValuesChanged();
        }
        else if (message.isPitchWheel())
        {
            pitchWheelValue.exchange ((float) juce::jlimit (0, 16383, message.getPitchWheelValue()) / 16383.0f);
            notifyValuesChanged();
        }

        const auto isNoteOn = message.isNoteOn();     // a velocity of 0 is not a note-on
        const auto isNoteOff = message.isNoteOff();   // ... but a note-off

        if (isPlugin && ! isNoteOn && ! isNoteOff
            && (message.isController() || message.isPitchWheel() || message.isAftertouch()
                || message.isChannelPressure() || message.isProgramChange()))
        {
            forwardToVoidPatterns (message, samplePosition);
        }

        if (isNoteOn)
        {
            const auto note = message.getNoteNumber();
            lastVelocity.exchange ((float) juce::jlimit (1, 127, (int) message.getVelocity()) / 127.0f);

            if (juce::isPositiveAndBelow (note, 128))
                notePressure[note].store (-1.0f, std::memory_order_relaxed);

            notifyValuesChanged();

            lastNoteOnPosition = block.hostPlaying ? block.ppqAt (block.timelineSample + samplePosition) : -1.0;

            queueNoteInput (true, note, message.getVelocity(), message.getChannel(),
                            lastNoteOnPosition, block.timelineSample + samplePosition);
        }
        else if (isNoteOff)
        {
            const auto note = message.getNoteNumber();

            if (juce::isPositiveAndBelow (note, 128))
                notePressure[note].store (-1.0f, std::memory_order_relaxed);

            queueNoteInput (false, note, 0, message.getChannel(), -1.0, block.timelineSample + samplePosition);
        }
    }
}

void VeltoAudioProcessor::forwardToVoidPatterns (const juce::MidiMessage& message, int samplePosition)
{
    const auto channel = message.getChannel();

    for (const auto& block : tables.blockAudioTable.get()->blocks)
    {
        const auto inChannel = block.midiInChannel;
        const auto outChannel = block.midiOutChannel;

        if (! block.passesControllers)
            continue;

        if (! (inChannel == 0 || (inChannel >= 1 && inChannel <= 16 && inChannel == channel)))
            continue;

        if (outChannel < 1 || outChannel > 16)
            continue;

        auto copy = message;
        copy.setChannel (outChannel);
        outputMidi.addEvent (copy, samplePosition);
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
    notifyStateReplaced();
}

void VeltoAudioProcessor::clearEditorHooks()
{
    onCommitPendingEdits = nullptr;
    onStateReplaced = nullptr;
    onModulationRefreshed = nullptr;
    onMidiLearnController = nullptr;
    onInputNoteChanged = nullptr;
    onVoidPatternNote = nullptr;
    onBlockNoteReceived = nullptr;
    onBankLatchChanged = nullptr;
    onBlockTriggered = nullptr;
    onPatternCompiled = nullptr;
}
