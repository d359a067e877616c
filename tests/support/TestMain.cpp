#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "support/JuceAssertions.h"

#include <cstdlib>

// Every test process runs with JUCE initialised and the main thread as the
// message thread, so components, timers and async updates work in tests.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // No editor a test opens asks the network for updates, in this process or
    // in a plug-in it loads.
    setenv ("VELTO_NO_UPDATE_CHECK", "1", 1);
    velto::test::JuceAssertions::install();
    juce::ScopedJuceInitialiser_GUI juce;
    return velto::test::JuceAssertions::runAllTests();
}
