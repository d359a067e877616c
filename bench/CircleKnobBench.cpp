#include <benchmark/benchmark.h>

#include "Widgets/CircleKnob.h"

#include <memory>
#include <vector>

// Panels build about a thousand knobs when they open: constructing them must
// not build a look-and-feel or a font each.

namespace
{
    void construct1000CircleKnobs (benchmark::State& state)
    {
        std::vector<std::unique_ptr<CircleKnob>> knobs;
        knobs.reserve (1000);

        for (auto _ : state)
        {
            for (int i = 0; i < 1000; ++i)
            {
                knobs.push_back (std::make_unique<CircleKnob> ("knob", [] (int v) { return juce::String (v); }));
                knobs.back()->setRange (0.0, 127.0, 1.0);
            }

            state.PauseTiming();
            knobs.clear();
            state.ResumeTiming();
        }
    }
}

BENCHMARK (construct1000CircleKnobs)->Unit (benchmark::kMillisecond);
