#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "../Engine/IntervalSequence.h"
#include "../Engine/StandaloneSampler.h"
#include "BlockRouter.h"
#include "PatternBlock.h"
#include "PresetSnapshot.h"
#include "RequestQueues.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CompiledPattern;

/**
    The instrument: one per plug-in instance or standalone program.

    It owns everything that plays (the pattern blocks and their engines, the
    note router, the preview sound), records the incoming MIDI into value
    tables and queues on the audio thread, and serves the queued requests on
    the message thread in one asynchronous update.
*/
class VeltoAudioProcessor : public juce::AudioProcessor,
                            public juce::AsyncUpdater
{
public:
    VeltoAudioProcessor();
    ~VeltoAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override                 { return "Velto"; }
    bool acceptsMidi() const override                           { return true; }
    bool producesMidi() const override                          { return true; }
    bool isMidiEffect() const override                          { return false; }
    bool supportsMPE() const override                           { return false; }
    bool hasEditor() const override                             { return true; }
    double getTailLengthSeconds() const override                { return 0.0; }

    int getNumPrograms() override                               { return 1; }
    int getCurrentProgram() override                            { return 0; }
    void setCurrentProgram (int) override                       {}
    const juce::String getProgramName (int) override            { return "Default"; }
    void changeProgramName (int, const juce::String&) override  {}

    juce::AudioProcessorEditor* createEditor() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void prepareToPlay (double newSampleRate, int samplesPerBlock) override;
    void releaseResources() override                            {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    // Note entry points (message thread).
    void receiveNoteOn (int note, int velocity, int channel);
    void receiveNoteOff (int note, int channel);
    void drainNoteInput (const NoteInputEvent* first, int count);

    /** Stops everything; in the plug-in the next block also sends note-offs on every channel. */
    void panic();

    //==============================================================================
    // Requests from the audio thread (and the engines) to the message thread.
    enum RequestBits
    {
        RequestValuesChanged  = 0x01,
        RequestMidiLearn      = 0x02,
        RequestChainedNotes   = 0x04,
        RequestRoutedNotes    = 0x08,
        RequestModulationPass = 0x10,
        RequestNoteInput      = 0x20,
        RequestPoolEvents     = 0x40,

        // Hooks raised off the message thread, delivered on it.
        RequestStateReplaced  = 0x80,
        RequestBlockTriggered = 0x100
    };

    void queueNoteInput (bool on, int note, int velocity, int channel);
    void queuePoolEvent (const PoolEvent& event);
    void queueChainedNote (ChainedNoteEvent& event);
    void queueRoutedNote (const RoutedNoteEvent& event);
    void queuePoolNoteOutput (bool on, int channel, int note, int velocity);
    void requestModulationPass (juce::uint64 unused);

    /** Posts one values-changed request per burst of changes. */
    void notifyValuesChanged();

    void handleAsyncUpdate() override;

    //==============================================================================
    // Editor notification hooks: the editor sets them when it is built and
    // clears them when it goes. A hook that is empty is not called.
    std::function<void (bool isOn, int note, int channel)> onInputNoteChanged;
    std::function<void (int block)> onVoidPatternNote;
    std::function<void (int block, int note)> onBlockNoteReceived;
    std::function<void (int block)> onBankLatchChanged;
    std::function<void (int block)> onBlockTriggered;
    std::function<void (int block, const CompiledPattern&)> onPatternCompiled;
    std::function<void()> onCommitPendingEdits;
    std::function<void()> onStateReplaced;
    std::function<void()> onModulationRefreshed;
    std::function<void (int controllerNumber)> onMidiLearnController;

    void clearEditorHooks();

    /** Calls onStateReplaced now on the message thread, or from the next asynchronous update. */
    void notifyStateReplaced();

    /** Calls onBlockTriggered now on the message thread, or from the next asynchronous update. */
    void notifyBlockTriggered (int block);

    //==============================================================================
    // Read access for the editor and the tests.
    juce::CriticalSection& getLock() noexcept                   { return lock; }
    bool isRunningAsPlugin() const noexcept                     { return isPlugin; }
    double getSampleRateValue() const noexcept                  { return sampleRate; }
    int getBlockSizeValue() const noexcept                      { return blockSize; }
    int getNumBlocks() const noexcept                           { return (int) blocks.size(); }
    PatternBlock* getBlock (int index) const noexcept;
    IntervalSequence& getIntervalSequence() noexcept            { return intervalSequence; }
    StandaloneSampler& getSampler() noexcept                    { return sampler; }
    bool isPanicRequested() const noexcept                      { return panicRequested.load(); }
    int getPendingRequests() const noexcept                     { return pendingRequests.load(); }
    bool isUpdatePosted() const noexcept                        { return updatePosted.load(); }
    bool areValuesDirty() const noexcept                        { return valuesDirty.load(); }

    //==============================================================================
    // Value tables: written on the audio thread, read on the message thread.
    std::atomic<float> controllerValues[128];
    std::atomic<float> cellLevels[64];
    std::atomic<int> cellHitCounts[64];
    std::atomic<float> matrixValues[64][12];
    std::atomic<float> pressure { 0.0f };
    float notePressure[128];
    std::atomic<float> lastVelocity { 0.0f };
    std::atomic<float> sustainValue { 0.0f };
    std::atomic<float> expressionValue { 0.0f };
    std::atomic<float> modWheelValue { 0.0f };
    std::atomic<float> pitchWheelValue { 0.5f };

    //==============================================================================
    int focusedBlock = 0;
    juce::String patternName { "Init" };
    juce::String patternUuid;
    juce::String presetName { "Init" };
    juce::String presetUuid;
    double tempo = 120.0;
    int transpose = 0;
    double lastNoteOnPosition = -1.0;
    bool blocksInUse = true;

private:
    friend struct ProcessorTestAccess;

    void addDefaultBlock();
    void resetToInitPreset();
    void capturePresetSnapshot (PresetSnapshot& snapshot);
    void applyPresetSnapshot (const PresetSnapshot& snapshot);
    void rewireEngines();

    /** Adds the controller-type message to the output of every Void pattern that listens to its channel. */
    void forwardToVoidPatterns (const juce::MidiMessage& message, int samplePosition);
    void recordIncomingMidi (const juce::MidiBuffer& midi, bool hostPositionValid,
                             bool hostPlaying, double hostPpq, double beatsPerSample);
    void addPanicMessages();

    /** Posts a request bit: at most one asynchronous update is pending at a time. */
    void postRequest (int bit);

    std::atomic<bool> panicRequested { false };
    double sampleRate = 44100.0;
    int blockSize = 512;

    juce::CriticalSection lock;
    IntervalSequence intervalSequence;
    std::vector<std::unique_ptr<PatternBlock>> blocks;
    StandaloneSampler sampler;
    std::map<juce::String, int> regionMap;
    std::unique_ptr<BlockRouter> router;

    std::atomic<bool> valuesDirty { false };
    bool drainingNoteInput = false;

    LockFreeQueue<PoolEvent, 4096> poolEventQueue;
    TwoWriterQueue<PoolMidiOutEvent, 2048> poolMidiOutQueue;
    TwoWriterQueue<ChainedNoteEvent, 4096> chainedNoteQueue;
    LockFreeQueue<RoutedNoteEvent, 512> routedNoteQueue;
    LockFreeQueue<NoteInputEvent, 1024> noteInputQueue;
    LockFreeQueue<int, 256> midiLearnQueue;
    TwoWriterQueue<int, 256> triggeredBlockQueue;

    juce::MidiBuffer engineMidi, outputMidi;

    std::atomic<int> pendingRequests { 0 };
    std::atomic<bool> updatePosted { false };
    bool isPlugin = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltoAudioProcessor)
};
