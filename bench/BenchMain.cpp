#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <cstdlib>

// Benchmarks run with JUCE initialised, as the tests do.
int main (int argc, char** argv)
{
    // The editors measured here never ask the network for updates.
    setenv ("VELTO_NO_UPDATE_CHECK", "1", 1);
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
