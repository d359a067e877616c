#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "State/TemporaryHome.h"
#include "host/HostPresets.h"
#include "support/MessageLoop.h"
#include "support/PluginState.h"

#include <malloc.h>
#include <memory>
#include <unistd.h>

// What a block costs the whole host process: the built plug-in is loaded through JUCE's VST3
// hosting with one rich block (a 16-step pattern of 3-note stacks and 4-hit ratchets), then
// given the host state of 64 such blocks as a host restoring a project does; the growth of the
// process's resident memory, over the 63 blocks added, is what one block costs. Everything the
// plug-in holds for a block counts: records, builds, engines, published tables, what the restore
// left behind. Reported as it is (`rss_per_block_kb`) and with the memory malloc keeps but no
// longer uses handed back to the system before each reading (`trimmed_rss_per_block_kb`), beside
// the heap that malloc counts as in use (`heap_per_block_kb`; the engines are not on it where
// they live in huge-page regions of their own).

namespace
{
    constexpr double memoryRate = 48000.0;
    constexpr int memoryBlockSize = 64;

    /** The resident memory of this process, in bytes. */
    double residentBytes()
    {
        long pages = 0, resident = 0;

        if (auto* statm = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (statm, "%ld %ld", &pages, &resident) != 2)
                resident = 0;

            std::fclose (statm);
        }

        return (double) resident * (double) sysconf (_SC_PAGESIZE);
    }

    double heapBytesInUse()
    {
        const auto info = mallinfo2();
        return (double) (info.uordblks + info.hblkhd);
    }

    struct MemoryReading
    {
        double resident = 0.0, trimmedResident = 0.0, heap = 0.0;

        static MemoryReading now()
        {
            // What a restore left for the message thread is done first, as a host's event loop would.
            velto::test::runMessageLoopFor (300);
            MemoryReading reading;
            reading.resident = residentBytes();
            reading.heap = heapBytesInUse();
            malloc_trim (0);
            reading.trimmedResident = residentBytes();
            return reading;
        }
    };

    /** The state of `count` copies of the heavy preset's first block, nothing else. */
    juce::ValueTree richBlocks (int count)
    {
        auto pluginState = velto::test::presets::heavy();

        for (int k = 7; k >= 1; --k)
            pluginState.removeChild (velto::test::presets::blockAt (pluginState, k), nullptr);

        velto::test::copyFirstBlock (pluginState, count);
        return pluginState;
    }

    /** The host's bytes of a plug-in state tree: what JUCE's hosting keeps of a plug-in that holds it. */
    bool hostBytesOf (juce::AudioPluginInstance& plugin, const juce::ValueTree& pluginState, juce::MemoryBlock& bytes)
    {
        const auto xml = velto::test::presets::toXml (pluginState);

        if (xml == nullptr || ! velto::test::loadPluginStateXml (plugin, *xml))
            return false;

        plugin.getStateInformation (bytes);
        return bytes.getSize() > 0;
    }

    void processMemoryPerRichBlock (benchmark::State& state)
    {
        TemporaryHome home;
        juce::AudioPluginFormatManager formats;
        formats.addFormat (new juce::VST3PluginFormat());
        juce::OwnedArray<juce::PluginDescription> found;
        formats.getFormat (0)->findAllTypesForFile (found, juce::SystemStats::getEnvironmentVariable ("VELTO_BENCH_BUNDLE", VELTO_VST3_BUNDLE));

        if (found.size() != 1)
        {
            state.SkipWithError ("the bundle offers no plug-in");
            return;
        }

        juce::String error;
        auto load = [&] { return formats.createPluginInstance (*found[0], memoryRate, memoryBlockSize, error); };

        // The host's bytes of 64 blocks are made by another instance, let go of before measuring.
        juce::MemoryBlock sixtyFour;
        {
            auto maker = load();

            if (maker == nullptr || ! hostBytesOf (*maker, richBlocks (64), sixtyFour))
            {
                state.SkipWithError ("the plug-in did not take the state");
                return;
            }
        }

        auto plugin = load();

        if (plugin == nullptr)
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }

        plugin->enableAllBuses();
        plugin->setRateAndBufferSizeDetails (memoryRate, memoryBlockSize);
        plugin->prepareToPlay (memoryRate, memoryBlockSize);

        juce::MemoryBlock one;

        if (! hostBytesOf (*plugin, richBlocks (1), one))
        {
            state.SkipWithError ("the plug-in did not take the state");
            return;
        }

        MemoryReading withOne, withSixtyFour;

        for (auto _ : state)
        {
            plugin->setStateInformation (one.getData(), (int) one.getSize());
            withOne = MemoryReading::now();
            plugin->setStateInformation (sixtyFour.getData(), (int) sixtyFour.getSize());
            withSixtyFour = MemoryReading::now();
        }

        plugin->releaseResources();

        // Both figures start from the one-block process with its free memory handed back, so that
        // what the making of the states left behind does not count for either.
        const auto perBlockKb = [] (double small, double large) { return (large - small) / 63.0 / 1024.0; };
        state.counters["rss_per_block_kb"] = perBlockKb (withOne.trimmedResident, withSixtyFour.resident);
        state.counters["trimmed_rss_per_block_kb"] = perBlockKb (withOne.trimmedResident, withSixtyFour.trimmedResident);
        state.counters["heap_per_block_kb"] = perBlockKb (withOne.heap, withSixtyFour.heap);
        state.counters["rss_64_blocks_mb"] = withSixtyFour.resident / (1024.0 * 1024.0);
    }
}

BENCHMARK (processMemoryPerRichBlock)->Iterations (1)->Unit (benchmark::kMillisecond);
