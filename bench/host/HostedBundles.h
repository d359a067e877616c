#pragma once

#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "host/HostPresets.h"
#include "support/MessageLoop.h"
#include "support/WindowManagerAtoms.h"

#include <memory>

// Bundles loaded as the host benchmarks load them: through JUCE's VST3 hosting, every bus
// enabled, prepared for 64-sample blocks at 48 kHz unless a benchmark asks for others.

namespace velto::bench
{
    constexpr double hostRate = 48000.0;
    constexpr int hostBlockSize = 64;

    /** The bundle measured: VELTO_BENCH_BUNDLE, or the one this build made. */
    inline juce::String benchBundle()
    {
        return juce::SystemStats::getEnvironmentVariable ("VELTO_BENCH_BUNDLE", VELTO_VST3_BUNDLE);
    }

    /** The plug-in of `bundle`, prepared for blocks of `blockSize` samples at 48 kHz; null, with
        the reason in `state`'s error, when it cannot be. */
    inline std::unique_ptr<juce::AudioPluginInstance> loadBundle (const juce::String& bundle, juce::AudioPlayHead& head,
                                                                  benchmark::State& state, int blockSize = hostBlockSize)
    {
        juce::AudioPluginFormatManager formats;
        formats.addFormat (new juce::VST3PluginFormat());
        juce::OwnedArray<juce::PluginDescription> found;
        formats.getFormat (0)->findAllTypesForFile (found, bundle);

        if (found.size() != 1)
        {
            state.SkipWithError ("the bundle offers no plug-in");
            return {};
        }

        juce::String error;
        auto plugin = formats.createPluginInstance (*found[0], hostRate, blockSize, error);

        if (plugin == nullptr)
        {
            state.SkipWithError (error.toRawUTF8());
            return {};
        }

        plugin->setPlayHead (&head);
        plugin->enableAllBuses();
        plugin->setRateAndBufferSizeDetails (hostRate, blockSize);
        plugin->prepareToPlay (hostRate, blockSize);
        return plugin;
    }

    /** The plug-in of `bundle` (by default the one measured), prepared as `loadBundle` does, with
        `state` (the plug-in's own tree) loaded; null, with the reason in `state`'s error, when it
        cannot be. */
    inline std::unique_ptr<juce::AudioPluginInstance> loadWith (const juce::ValueTree& pluginState, juce::AudioPlayHead& head,
                                                                benchmark::State& state, const juce::String& bundle = benchBundle(),
                                                                int blockSize = hostBlockSize)
    {
        auto plugin = loadBundle (bundle, head, state, blockSize);

        if (plugin == nullptr)
            return {};

        const auto xml = velto::test::presets::toXml (pluginState);

        if (xml == nullptr || ! velto::test::loadPluginStateXml (*plugin, *xml))
        {
            state.SkipWithError ("the plug-in did not take the state");
            return {};
        }

        velto::test::runMessageLoopFor (200);
        return plugin;
    }

    /** The editor of `plugin` on the desktop, as a host shows it, its first paints served; null,
        with the reason in `state`'s error, when there is no display or no editor. */
    inline std::unique_ptr<juce::AudioProcessorEditor> openEditor (juce::AudioPluginInstance& plugin,
                                                                   const velto::test::WindowManagerAtoms& atoms,
                                                                   benchmark::State& state)
    {
        if (! atoms.ok())
        {
            state.SkipWithError ("the editor needs an X display (run under xvfb-run)");
            return {};
        }

        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());

        if (editor == nullptr)
        {
            state.SkipWithError ("the plug-in gave no editor");
            return {};
        }

        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
        velto::test::runMessageLoopFor (500);
        return editor;
    }
}
