#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

// The tests' main installs JuceAssertions (JuceAssertions.h): a JUCE
// assertion fails the test that is running, other log messages do not.

TEST (JuceAssertions, AnAssertionFailsTheRunningTestAndOtherMessagesDoNot)
{
    EXPECT_NONFATAL_FAILURE (juce::Logger::writeToLog ("JUCE Assertion failure in Example.cpp:12"),
                             "JUCE Assertion failure in Example.cpp:12");

#if JUCE_DEBUG
    // Debug builds send jassert's report to the logger.
    EXPECT_NONFATAL_FAILURE (jassertfalse, "JUCE Assertion failure in JuceAssertionsTest.cpp");
#endif

    juce::Logger::writeToLog ("An ordinary message");
    EXPECT_FALSE (HasFailure());
}
