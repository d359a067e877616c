#include <juce_audio_processors/juce_audio_processors.h>

// The floor under the host benchmarks' figures: an instrument with the buses that Velto shows a
// host (MIDI in and out, one stereo output that is off until the host enables it) whose block
// returns at once. Played beside Velto in the same periods, what it costs is what the host, JUCE's
// VST3 client and the machine cost; the ratio of Velto's figures to its own is Velto's part.
class EmptyBlockProcessor final : public juce::AudioProcessor
{
public:
    EmptyBlockProcessor()
        : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), false))
    {
    }

    const juce::String getName() const override { return "EmptyBlock"; }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        const auto mainOutput = layouts.getMainOutputChannelSet();
        return mainOutput.isDisabled() || mainOutput == juce::AudioChannelSet::mono() || mainOutput == juce::AudioChannelSet::stereo();
    }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }

    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new EmptyBlockProcessor();
}
