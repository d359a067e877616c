#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every test process runs with JUCE initialised and the main thread as the
// message thread, so components, timers and async updates work in tests.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
