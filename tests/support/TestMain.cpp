#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "JuceAssertions.h"

// Every test process runs with JUCE initialised and the main thread as the
// message thread, so components, timers and async updates work in tests.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    velto::test::JuceAssertions::install();
    juce::ScopedJuceInitialiser_GUI juce;
    return velto::test::JuceAssertions::runAllTests();
}
