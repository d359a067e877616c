#include "Processor/BlockRenderer.h"

#include "Engine/MidiBufferRecords.h"

#include "Processor/ProcessorCore.h"
#include "Processor/RequestBits.h"
#include "Processor/AheadStartService.h"
#include "Processor/RequestHub.h"
#include "Processor/ValueTables.h"


namespace
{
    float normalised7Bit (int value) noexcept
    {
        return (float) juce::jlimit (0, 127, value) / 127.0f;
    }

    /** How far ahead of the engine it renders the renderer asks for an engine's lines: first
        those every block reads, then, once they have come, what a playing engine reads. */
    constexpr size_t blockStateAhead = 4;
    constexpr size_t playingStateAhead = 2;
}

BlockRenderer::BlockRenderer (ProcessorCore& coreToServe, juce::AudioProcessor& hostSide, ValueTables& tablesToFill,
                              RequestHub& requestsToRaise, AheadStartService& aheadStartsToRun)
    : core (coreToServe), host (hostSide), valueTables (tablesToFill), requests (requestsToRaise), aheadStarts (aheadStartsToRun)
{
    engineRoster.reserve (engineRosterRoom);
}

void BlockRenderer::prepare (int bytes)
{
    engineRosterValid = false;

    for (auto* buffer : { &engineMidi, &outputMidi, &gatheredMidi, &mergeScratch, &retiredEngineMidi, &partInput, &partsMidi })
        buffer->ensureSize ((size_t) bytes);

    hostOutput.prepare (bytes);
}

[[gnu::hot]] void BlockRenderer::renderHostBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool offline)
{
    auto* playHead = host.getPlayHead();
    const auto position = playHead != nullptr ? playHead->getPosition() : Position {};
    const auto numSamples = buffer.getNumSamples();
    const auto tempoGivenNone = tempoOfAHostThatGivesNone();
    const auto loopEnd = core.isPlugin ? loopEndInside (position, core.sampleRate, numSamples, tempoGivenNone) : -1;

    if (loopEnd < 0)
    {
        renderBlock (buffer, midi, offline, position);
        return;
    }

    // The block is rendered as the parts the host would have given, cut where its position
    // reaches the loop's end, the part after each starting at the loop's start (a block that
    // starts at the end, give or take the host's rounding, has no part before it). Each part
    // takes the host's messages of its own samples, and its output goes to one buffer at its
    // own place: the host gets one block's output, as it gave one block's input.
    float* noChannels[1] {};
    auto* const* channels = buffer.getNumChannels() > 0 ? buffer.getArrayOfWritePointers() : noChannels;

    partsMidi.clear();
    partsOutput = &partsMidi;

    auto partPosition = position;
    auto partStart = 0;
    auto partLength = loopEnd;

    for (int endsReached = 1;; ++endsReached)
    {
        if (partLength > 0)
        {
            const auto partEnd = partStart + partLength;
            partInput.clear();

            for (const auto metadata : midi)
                if ((partStart == 0 || metadata.samplePosition >= partStart) && (partEnd == numSamples || metadata.samplePosition < partEnd))
                    partInput.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition - partStart);

            juce::AudioBuffer<float> part (channels, buffer.getNumChannels(), partStart, partLength);
            partOffset = partStart;
            renderBlock (part, partInput, offline, partPosition);
        }

        partStart += partLength;

        if (partStart >= numSamples)
            break;

        // A loop shorter than what is left of the block ends again inside it, up to a bound on
        // the parts a block renders: past it, a loop that short plays on to the block's end.
        partPosition = positionAfterLoopEnd (*partPosition, core.sampleRate, partLength, tempoGivenNone);
        const auto rest = numSamples - partStart;
        const auto nextEnd = endsReached < maxLoopEndsInBlock ? loopEndInside (partPosition, core.sampleRate, rest, tempoGivenNone) : -1;
        partLength = nextEnd > 0 ? nextEnd : rest;
    }

    partsOutput = nullptr;
    hostOutput.write (midi, partsMidi);
}

double BlockRenderer::tempoOfAHostThatGivesNone() const noexcept
{
    // The stored tempo, as the engines play it.
    return (double) PlaybackEngine::playedTempo (core.getTempo());
}

int BlockRenderer::loopEndInside (const Position& position, double sampleRate, int numSamples, double tempoGivenNone) noexcept
{
    if (! position.hasValue() || ! position->getIsPlaying() || ! position->getIsLooping() || ! (sampleRate > 0.0))
        return -1;

    const auto ppq = position->getPpqPosition();
    const auto bpm = position->getBpm().orFallback (tempoGivenNone);
    const auto loop = position->getLoopPoints();

    if (! ppq.hasValue() || ! loop.hasValue() || ! (bpm > 0.0) || ! std::isfinite (bpm)
        || ! std::isfinite (*ppq) || ! std::isfinite (loop->ppqStart) || ! std::isfinite (loop->ppqEnd)
        || ! (loop->ppqEnd > loop->ppqStart) || ! (*ppq < loop->ppqEnd))
        return -1;

    // The first sample whose position is at or past the end, to a millionth of a sample, as
    // positionAfterLoopEnd measures what it passed the end by: a host whose rounding puts a
    // block's start a hair before the end has it start at the end.
    const auto ppqPerSample = bpm / 60.0 / sampleRate;
    const auto sample = std::ceil (std::round ((loop->ppqEnd - *ppq) / ppqPerSample * 1.0e6) / 1.0e6);

    return sample < (double) numSamples ? (int) sample : -1;
}

juce::AudioPlayHead::PositionInfo BlockRenderer::positionAfterLoopEnd (const juce::AudioPlayHead::PositionInfo& info,
                                                                       double sampleRate, int samples, double tempoGivenNone) noexcept
{
    auto after = info;
    const auto loop = *info.getLoopPoints();
    const auto ppqPerSample = info.getBpm().orFallback (tempoGivenNone) / 60.0 / sampleRate;
    // What the sample passed the end by, to a millionth of a sample: the rounding in the block's
    // first position, which depends on where the host began the block, does not reach the part's
    // position, so the part starts alike however the host cut its blocks (and an end on a sample
    // is passed by nothing: the part starts exactly at the loop's start).
    const auto samplesPast = std::round ((samples - (loop.ppqEnd - *info.getPpqPosition()) / ppqPerSample) * 1.0e6) / 1.0e6;
    const auto ppq = loop.ppqStart + juce::jmax (0.0, samplesPast) * ppqPerSample;
    after.setPpqPosition (ppq);

    if (const auto time = info.getTimeInSamples())
        after.setTimeInSamples (*time + samples);

    if (const auto seconds = info.getTimeInSeconds())
        after.setTimeInSeconds (*seconds + samples / sampleRate);

    // Bars keep their grid: the last bar start at or before the new position.
    if (const auto barStart = info.getPpqPositionOfLastBarStart())
    {
        const auto signature = info.getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature {});
        const auto barLength = signature.denominator > 0 ? 4.0 * signature.numerator / signature.denominator : 0.0;

        if (barLength > 0.0)
            after.setPpqPositionOfLastBarStart (*barStart + std::floor ((ppq - *barStart) / barLength) * barLength);
    }

    return after;
}

[[gnu::hot]] void BlockRenderer::renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool offline,
                                              const Position& position)
{
    const AudioLockWaits::ScopedAudioLock sl (core.lock, core.audioLockWaits);
    const RenderingMark::Scope rendering (core.renderingMark);
    const auto numSamples = buffer.getNumSamples();

    buffer.clear();
    outputMidi.clear();

    addPoolOutput (0);
    addRetiredEngineOutput();

    const auto block = describeBlock (numSamples, position);
    applyClockSyncModes();

    // The records are the message thread's: what this thread needs of them it reads in the table.
    const auto& table = *core.tables.blockAudioTable.get();
    chainTakersPossible = core.router == nullptr || table.anyBlockTakesChainedNotes;

    stampsHostNotes = ! offline && core.isPlugin;

    if (offline)
    {
        renderServingEachNote (buffer, midi, block);
    }
    else
    {
        renderRealTime (buffer, midi, block);
    }

    chainTakersPossible = true;

    if (! core.isPlugin)
        core.sampler.renderNextBlock (buffer, numSamples);

    // A panic ends every note at the block's start: its messages go first, and the merger starts
    // afresh under them (the note-offs still owed for the notes it ended have nothing to end).
    const auto panicking = core.panicRequested.load (std::memory_order_relaxed) && core.panicRequested.exchange (false);

    if (panicking)
        noteMerger.reset();

    if (core.isPlugin)
        noteMerger.merge (outputMidi, mergeScratch, numSamples, samplesRendered);

    if (panicking)
        addPanicMessages();

    if (! offline)
        recordIncomingMidi (midi, block, 0, numSamples);

    if (partsOutput != nullptr)
        partsOutput->addEvents (outputMidi, 0, -1, partOffset);
    else
        hostOutput.write (midi, outputMidi);

    samplesRendered += numSamples;
}

[[gnu::hot]] void BlockRenderer::applyClockSyncModes()
{
    // The counts are read before the table and the modes: a change made meanwhile moves them
    // past what is kept here, and the next block applies it.
    const auto tablesNow = core.tables.blockAudioTable.getNumPublished();
    const auto modesNow = PlaybackEngine::getClockSyncModeChanges();

    if (tablesNow == blockTablesSeen && modesNow == clockSyncModesSeen)
        return;

    const auto& table = *core.tables.blockAudioTable.get();

    for (size_t i = 0; i < core.blocks.size(); ++i)
    {
        if (const auto* entry = table.getBlock ((int) i))
        {
            const auto syncMode = entry->clockSyncMode;
            core.blocks[i]->forEachEngine ([syncMode] (PlaybackEngine& engine) { engine.setClockSyncMode (syncMode); });
        }
    }

    // What this pass changed itself moves the count once more: the next block passes again and
    // finds everything in line.
    blockTablesSeen = tablesNow;
    clockSyncModesSeen = modesNow;
}

[[gnu::hot]] EngineBlockContext BlockRenderer::describeBlock (int numSamples, const Position& position)
{
    auto block = EngineBlockContext::fromPosition (position, numSamples);
    block.timelineSample = samplesRendered;

    // The host's position moves at its own tempo, or, when it gives none, at the stored one
    // as the engines play it.
    const auto blockTempo = block.hostBpm > 0.0 ? block.hostBpm : tempoOfAHostThatGivesNone();
    block.hostPpqPerSample = (blockTempo > 0.0 && core.sampleRate > 0.0) ? blockTempo / 60.0 / core.sampleRate : 0.0;
    hostTimeline.follow (block);
    return block;
}

[[gnu::hot]] void BlockRenderer::renderEngines (juce::AudioBuffer<float>& buffer, const EngineBlockContext& part)
{
    // Every engine writes its events in time order into a buffer of its own; those runs are
    // gathered one after another and then merged with what the output already holds in one
    // pass. At equal times the output's own events come first, then the engines in order,
    // as if each event had been added to the output one by one.
    gatheredMidi.clear();
    int numRuns = 0;
    auto* const engineOutput = core.isPlugin ? &engineMidi : nullptr;

    const auto render = [&] (PlaybackEngine& engine) {
        // The buffer's array is emptied and read in place: MidiBuffer's own calls for it lie in
        // JUCE's code, a page away from this loop, once per engine.
        engineMidi.data.clearQuick();
        engine.processBlockEvents (buffer, part, engineOutput);

        if (engineMidi.data.isEmpty())
            return;

        if (numRuns == maxMergedRuns)
        {
            for (const auto metadata : engineMidi)
                outputMidi.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);

            return;
        }

        // Copied as bytes: adding the engine's array as an array would copy it byte by byte.
        const auto start = gatheredMidi.data.size();
        gatheredMidi.data.addArray (engineMidi.data.begin(), engineMidi.data.size());
        mergedRuns[(size_t) numRuns++] = { start, gatheredMidi.data.size() };
    };

    if (renewEngineRoster())
    {
        // The next engines' lines are asked for while one renders: an audio thread that wakes
        // to cold caches then waits for them side by side rather than one after another, and
        // a step that sounds on every engine at once finds what it touches at hand.
        const auto count = engineRoster.size();

        for (size_t i = 0; i < juce::jmin (count, blockStateAhead); ++i)
            engineRoster[i]->prefetchBlockState();

        for (size_t i = 0; i < juce::jmin (count, playingStateAhead); ++i)
            engineRoster[i]->prefetchPlayingState();

        for (size_t i = 0; i < count; ++i)
        {
            if (i + blockStateAhead < count)
                engineRoster[i + blockStateAhead]->prefetchBlockState();

            if (i + playingStateAhead < count)
                engineRoster[i + playingStateAhead]->prefetchPlayingState();

            render (*engineRoster[i]);
        }
    }
    else
    {
        for (auto& b : core.blocks)
            b->forEachEngine (render);
    }

    if (numRuns > 0)
        mergeGatheredRuns (numRuns);
}

[[gnu::hot]] bool BlockRenderer::renewEngineRoster() noexcept
{
    const auto holds = AudioLockHold::holdsTaken();

    if (engineRosterValid && holds == engineRosterHolds && core.blocks.data() == engineRosterBlocks
        && core.blocks.size() == engineRosterBlockCount)
        return true;

    // The room was reserved when the renderer was made: adding to the list never allocates.
    engineRoster.clear();
    engineRosterValid = true;

    for (auto& b : core.blocks)
        b->forEachEngine ([this] (PlaybackEngine& engine) {
            if (engineRoster.size() < engineRoster.capacity())
                engineRoster.push_back (&engine);
            else
                engineRosterValid = false;
        });

    engineRosterHolds = holds;
    engineRosterBlocks = core.blocks.data();
    engineRosterBlockCount = core.blocks.size();
    return engineRosterValid;
}

[[gnu::hot]] void BlockRenderer::mergeGatheredRuns (int numRuns)
{
    // A k-way merge: a binary heap holds the next event of every run that has one, keyed by
    // its time and then by the run's place (the output's own events first, then the engines in
    // order), so that each event costs a few comparisons however many engines play, and goes
    // onto the end of the merged buffer.
    using MidiBufferRecords::timeAt;
    using MidiBufferRecords::sizeAt;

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

void BlockRenderer::renderServingEachNote (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                                           const EngineBlockContext& block)
{
    // Offline the host runs blocks back to back and the message thread may not run at all
    // between them, so what the asynchronous update would serve is served here, between
    // stretches of the block: at the sample of every incoming message and at every multiple
    // of offlineServingInterval on the running timeline, and nowhere else (not where a block
    // begins). A pattern that a host note starts thus begins at the note's own sample (or at
    // its grid line), a released key ends what it holds and the blocks those feed at its own
    // sample, and what the engines pass on (chained notes, pool notes, stops) takes effect at
    // the same sample whatever the block size.
    const auto numSamples = block.numSamples;

    if (numSamples < 1)
    {
        requests.serveQueuedWork();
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
        auto messagesHere = false;

        for (; message != messagesEnd; ++message)
        {
            const auto at = sampleOf (*message);

            if (at > position)
            {
                end = at;
                break;
            }

            messagesHere = true;
        }

        const auto timeline = block.timelineSample + position;
        const auto sinceServing = (int) (timeline % offlineServingInterval);

        if (messagesHere || sinceServing == 0)
        {
            endPatternsAtHostReleases (midi, block, position);
            recordIncomingMidi (midi, block, position, position + 1);
            requests.serveQueuedWork();
            addPoolOutput (position);
        }

        end = juce::jmin (end, position + offlineServingInterval - sinceServing);

        renderEngines (buffer, block.from (position, end - position));
        position = end;
    }
}

[[gnu::hot]] void BlockRenderer::addPoolOutput (int samplePosition)
{
    requests.poolMidiOutQueue.drain ([this, samplePosition] (const PoolMidiOutEvent& event) {
        if (! core.isPlugin)
            return;

        if (event.on)
            outputMidi.addEvent (juce::MidiMessage::noteOn (event.channel, event.note, (juce::uint8) event.velocity), samplePosition);
        else
            outputMidi.addEvent (juce::MidiMessage::noteOff (event.channel, event.note), samplePosition);
    });
}

void BlockRenderer::addPanicMessages()
{
    // All 2096 messages go to sample 0 before anything else. Inserting them one by one would
    // scan the buffer for each, so the prepared bytes are spliced in with one insert.
    outputMidi.data.insertArray (0, panicMidi.data.begin(), panicMidi.data.size());
}

juce::MidiBuffer BlockRenderer::makePanicMessages()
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

[[gnu::hot]] void BlockRenderer::recordIncomingMidi (const juce::MidiBuffer& midi, const EngineBlockContext& block,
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

        // Only channel messages are read here: a longer one (system exclusive) would be copied
        // to the heap as a message.
        if (metadata.numBytes > 3)
            continue;

        const auto message = metadata.getMessage();

        if (message.isController())
        {
            const auto number = juce::jlimit (0, 127, message.getControllerNumber());
            const auto value = normalised7Bit (message.getControllerValue());

            valueTables.controllerValues[number].exchange (value);

            if (number == 1)
                valueTables.modWheelValue.exchange (value);
            else if (number == 11)
                valueTables.expressionValue.exchange (value);
            else if (number == 64)
                valueTables.sustainValue.exchange (value);

            if (requests.midiLearnQueue.push (number))
                requests.postRequest (RequestBits::RequestMidiLearn);

            requests.notifyValuesChanged();
        }
        else if (message.isAftertouch())
        {
            const auto value = normalised7Bit (message.getAfterTouchValue());
            valueTables.pressure.exchange (value);
            valueTables.notePressure[juce::jlimit (0, 127, message.getNoteNumber())].store (value, std::memory_order_relaxed);
            requests.notifyValuesChanged();
        }
        else if (message.isChannelPressure())
        {
            valueTables.pressure.exchange (normalised7Bit (message.getChannelPressureValue()));
            requests.notifyValuesChanged();
        }
        else if (message.isPitchWheel())
        {
            valueTables.pitchWheelValue.exchange ((float) juce::jlimit (0, 16383, message.getPitchWheelValue()) / 16383.0f);
            requests.notifyValuesChanged();
        }

        const auto isNoteOn = message.isNoteOn();     // a velocity of 0 is not a note-on
        const auto isNoteOff = message.isNoteOff();   // ... but a note-off

        if (core.isPlugin && ! isNoteOn && ! isNoteOff
            && (message.isController() || message.isPitchWheel() || message.isAftertouch()
                || message.isChannelPressure() || message.isProgramChange()))
        {
            forwardToVoidPatterns (message, samplePosition);
        }

        if (isNoteOn)
        {
            const auto note = message.getNoteNumber();
            valueTables.lastVelocity.exchange ((float) juce::jlimit (1, 127, (int) message.getVelocity()) / 127.0f);

            if (juce::isPositiveAndBelow (note, 128))
                valueTables.notePressure[note].store (-1.0f, std::memory_order_relaxed);

            requests.notifyValuesChanged();

            core.lastNoteOnPosition = block.hostPlaying ? block.notePpqAt (block.timelineSample + samplePosition) : -1.0;

            requests.queueNoteInput (true, note, message.getVelocity(), message.getChannel(),
                                      core.lastNoteOnPosition, block.timelineSample + samplePosition,
                                      stampsHostNotes ? core.hostKeyNotes.stampNoteOn (message.getChannel(), note) : -1);
        }
        else if (isNoteOff)
        {
            const auto note = message.getNoteNumber();

            if (juce::isPositiveAndBelow (note, 128))
                valueTables.notePressure[note].store (-1.0f, std::memory_order_relaxed);

            if (stampsHostNotes)
                core.hostKeyNotes.countRelease (message.getChannel(), note);

            requests.queueNoteInput (false, note, 0, message.getChannel(), -1.0, block.timelineSample + samplePosition,
                                      stampsHostNotes ? 0 : -1);
        }
    }
}

void BlockRenderer::forwardToVoidPatterns (const juce::MidiMessage& message, int samplePosition)
{
    const auto channel = message.getChannel();

    for (const auto& block : core.tables.blockAudioTable.get()->blocks)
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

[[gnu::hot]] void BlockRenderer::addRetiredEngineOutput()
{
    if (retiredEngineMidi.isEmpty())
        return;

    for (const auto metadata : retiredEngineMidi)
        outputMidi.addEvent (metadata.data, metadata.numBytes, 0);

    retiredEngineMidi.clear();
}

//==============================================================================
// Host note-ons that start their patterns at their own sample in real time. The message
// thread builds ahead what each note would start (AheadStarts); the audio thread starts it
// between two stretches of the block that holds the note, and the message thread, when it
// routes the note later, only hears of it. A note whose builds are not ready goes the
// message thread's way, keeping its grid.

[[gnu::hot]] void BlockRenderer::renderRealTime (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                                    const EngineBlockContext& block)
{
    // In real time the message thread routes this block's notes only after the block. The
    // engines that a released key holds learn of the release now, and end at its sample; a
    // note-on whose patterns were built ahead starts them at its sample, the engines playing
    // the block up to there first.
    auto& counts = AheadStartService::hostNoteStartCounts();
    int position = 0;

    for (const auto metadata : midi)
    {
        const auto* data = metadata.data;

        if (metadata.numBytes < 3)
            continue;

        const auto type = data[0] & 0xf0;
        const auto channel = (data[0] & 0x0f) + 1;
        const auto offset = juce::jlimit (0, juce::jmax (0, block.numSamples - 1), metadata.samplePosition);
        const auto sample = block.timelineSample + offset;

        if (type == 0x80 || (type == 0x90 && data[2] == 0))
        {
            // What the message thread sent for the key outside its patterns ends here too. Its
            // note-on may still wait to go out at this block's start: a release there ends it
            // one sample later, as the merger ends a note struck and released at one sample.
            const auto keyNotesAt = core.isPlugin ? juce::jmin (juce::jmax (offset, 1), block.numSamples - 1) : -1;
            endPatternsAtHostRelease (channel, data[1], sample, keyNotesAt);
            continue;
        }

        if (type != 0x90 || ! core.isPlugin)
            continue;

        const auto note = data[1] & 0x7f;
        const auto* table = aheadStarts.getTable();

        if (table != nullptr && (table->reachesPatterns[(size_t) note] & (1u << channel)) == 0)
            continue;

        counts.triggers.fetch_add (1, std::memory_order_relaxed);

        // The engines play up to the note first: what they do there decides whether they
        // can start afresh at it.
        if (offset > position)
        {
            renderEngines (buffer, block.from (position, offset - position));
            position = offset;
        }

        if (! aheadStarts.canStartPatternsAhead (note, channel))
            continue;

        aheadStarts.startPatternsAhead (note, data[2], channel, sample, block.hostPlaying ? block.notePpqAt (sample) : -1.0);
        counts.startedAhead.fetch_add (1, std::memory_order_relaxed);
    }

    if (position == 0)
        renderEngines (buffer, block);
    else
        renderEngines (buffer, block.from (position, block.numSamples - position));
}

void BlockRenderer::endPatternsAtHostReleases (const juce::MidiBuffer& midi, const EngineBlockContext& block, int offset)
{
    const auto lastSample = juce::jmax (0, block.numSamples - 1);

    for (const auto metadata : midi)
    {
        const auto at = juce::jlimit (0, lastSample, metadata.samplePosition);

        if (at > offset)
            break;

        const auto* data = metadata.data;
        const auto type = data[0] & 0xf0;

        if (at == offset && metadata.numBytes >= 3 && (type == 0x80 || (type == 0x90 && data[2] == 0)))
            endPatternsAtHostRelease ((data[0] & 0x0f) + 1, data[1], block.timelineSample + at);
    }
}

void BlockRenderer::endPatternsAtHostRelease (int channel, int note, juce::int64 sample, int keyNotesAt)
{
    // The blocks a released key ended, then the blocks that take their notes (a chain of
    // chains too), which stop with their source.
    const auto& blocks = core.blocks;
    std::array<int, 64> ended {};
    int numEnded = 0;

    auto addEnded = [&] (int index) {
        if (numEnded < (int) ended.size() && std::find (ended.begin(), ended.begin() + numEnded, index) == ended.begin() + numEnded)
            ended[(size_t) numEnded++] = index;
    };

    // The notes an ended engine played before its end and passed on wait for the message
    // thread, which will stop it: they start nothing there (a taker started after its source's
    // release would have no one left to stop it while the message thread is away).
    auto noteEnd = [] (PatternBlock& owner, const PlaybackEngine& engine) {
        const auto end = engine.hostReleaseSample();
        auto& last = owner.endedAtHostRelease[(size_t) juce::jlimit (0, 4, engine.ownerPlace.bank + 1)];

        if (end >= 0 && last.load (std::memory_order_relaxed) < end)
            last.store (end, std::memory_order_relaxed);
    };

    for (size_t i = 0; i < blocks.size(); ++i)
    {
        auto any = false;
        blocks[i]->forEachEngine ([&] (PlaybackEngine& engine) {
            if (engine.noteHostRelease (channel, note, sample))
            {
                noteEnd (*blocks[i], engine);
                any = true;
            }
        });

        if (any)
            addEnded ((int) i);
    }

    // In real time, what the message thread started for the key on its way (its Void patterns'
    // and pools' notes to the host, the patterns those fed) ends at the release too, and the
    // blocks those patterns feed with them.
    if (keyNotesAt >= 0)
    {
        core.hostKeyNotes.endAtRelease (
            channel, note,
            [this, keyNotesAt] (int outChannel, int outNote) {
                outputMidi.addEvent (juce::MidiMessage::noteOff (outChannel, outNote), keyNotesAt);
            },
            [&] (const PlaybackEngine* started) {
                for (size_t i = 0; i < blocks.size(); ++i)
                {
                    auto found = false;

                    blocks[i]->forEachEngine ([&] (PlaybackEngine& engine) {
                        if (&engine == started)
                        {
                            engine.endWithSource (sample);
                            noteEnd (*blocks[i], engine);
                            found = true;
                        }
                    });

                    if (found)
                    {
                        addEnded ((int) i);
                        return;
                    }
                }
            });
    }

    for (int e = 0; e < numEnded; ++e)
    {
        const auto count = core.tables.blockAudioTable.get()->findChainTakers (ended[(size_t) e], chainTakers);

        for (int t = 0; t < count; ++t)
        {
            const auto taker = chainTakers[(size_t) t];

            if (! juce::isPositiveAndBelow (taker.block, (int) blocks.size()) || taker.block == ended[(size_t) e])
                continue;

            auto& takerBlock = *blocks[(size_t) taker.block];
            auto* engine = taker.bank >= 0 ? takerBlock.bankEngines[(size_t) juce::jmin (taker.bank, 3)].get()
                                           : takerBlock.primaryEngine.get();

            if (engine == nullptr)
                continue;

            engine->endWithSource (sample);
            noteEnd (takerBlock, *engine);

            const auto seen = std::find (ended.begin(), ended.begin() + numEnded, taker.block) != ended.begin() + numEnded;

            if (! seen && numEnded < (int) ended.size())
                ended[(size_t) numEnded++] = taker.block;
        }
    }
}
