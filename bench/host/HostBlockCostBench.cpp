#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "support/PluginState.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// The built plug-in in a host, as a musician's session would load it: 64 blocks that
// all hold a note, 64-sample blocks at 48 kHz and 200 BPM, the transport playing, the
// host's audio thread calling processBlock at the pace of real time while the plug-in's
// own message thread serves what the blocks raise. Reported: the block cost at the
// median, the 99.9th percentile and the worst, as shares of the block's real-time budget.

namespace
{
    class HostPlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (true);
            info.setBpm (200.0);
            info.setTimeInSamples (samples.load());
            info.setPpqPosition ((double) samples.load() * 200.0 / 60.0 / 48000.0);
            info.setTimeSignature (TimeSignature {});
            return info;
        }

        std::atomic<juce::int64> samples { 0 };
    };

    void sixtyFourBlocksHoldingNotes (benchmark::State& state)
    {
        constexpr double rate = 48000.0;
        constexpr int blockSize = 64;
        constexpr int numBlocks = 64;

        juce::AudioPluginFormatManager formats;
        formats.addFormat (new juce::VST3PluginFormat());
        juce::OwnedArray<juce::PluginDescription> found;
        formats.getFormat (0)->findAllTypesForFile (found, VELTO_VST3_BUNDLE);

        if (found.size() != 1)
        {
            state.SkipWithError ("the bundle offers no plug-in");
            return;
        }

        juce::String error;
        auto plugin = formats.createPluginInstance (*found[0], rate, blockSize, error);

        if (plugin == nullptr)
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }

        HostPlayHead head;
        plugin->setPlayHead (&head);
        plugin->enableAllBuses();
        plugin->setRateAndBufferSizeDetails (rate, blockSize);
        plugin->prepareToPlay (rate, blockSize);

        velto::test::editPluginState (*plugin, [] (juce::ValueTree& pluginState) { velto::test::copyFirstBlock (pluginState, numBlocks); });

        std::vector<double> costs;
        int noteOns = 0;
        const auto seconds = (int) state.range (0);
        const auto numAudioBlocks = (int) (seconds * rate / blockSize);
        costs.reserve ((size_t) numAudioBlocks);

        for (auto _ : state)
        {
            std::thread audioThread ([&]
            {
                juce::AudioBuffer<float> audio (2, blockSize);
                juce::MidiBuffer midi;
                midi.ensureSize (1 << 16);
                const auto budget = std::chrono::duration<double> (blockSize / rate);
                auto next = std::chrono::steady_clock::now();

                for (int b = 0; b < numAudioBlocks; ++b)
                {
                    midi.clear();

                    if (b == 10)
                        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 5);

                    audio.clear();
                    const auto start = std::chrono::steady_clock::now();
                    plugin->processBlock (audio, midi);
                    const auto end = std::chrono::steady_clock::now();
                    head.samples += blockSize;

                    for (const auto m : midi)
                        noteOns += m.getMessage().isNoteOn() ? 1 : 0;

                    if (b > 20)
                        costs.push_back (std::chrono::duration<double> (end - start) / budget);

                    next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (budget);
                    std::this_thread::sleep_until (next);
                }
            });

            audioThread.join();
        }

        plugin->releaseResources();

        if (costs.empty())
            return;

        std::sort (costs.begin(), costs.end());
        state.counters["median_percent"] = 100.0 * costs[costs.size() / 2];
        state.counters["p999_percent"] = 100.0 * costs[(size_t) ((double) costs.size() * 0.999)];
        state.counters["worst_percent"] = 100.0 * costs.back();
        state.counters["note_ons"] = noteOns;
    }
}

BENCHMARK (sixtyFourBlocksHoldingNotes)->Arg (10)->Iterations (1)->Unit (benchmark::kMillisecond);
