#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace velto::test
{
    /**
        Makes a JUCE assertion fail the test run. Debug builds compile with
        JUCE_LOG_ASSERTIONS, so that every jassert that fires, and the leak
        detector's report at exit, reaches the current juce::Logger as a
        message starting "JUCE Assertion failure". This logger fails the test
        that is running with it; outside the tests (JUCE's set-up and shut-down,
        static destruction) it prints it and ends the process with a failure
        status. Other messages go to the standard error as JUCE's own would.

        @code
        int main (int argc, char** argv)
        {
            ::testing::InitGoogleTest (&argc, argv);
            velto::test::JuceAssertions::install();
            juce::ScopedJuceInitialiser_GUI juce;
            return velto::test::JuceAssertions::runAllTests();
        }
        @endcode
    */
    class JuceAssertions final : public juce::Logger
    {
    public:
        /** Sets the logger for the rest of the process. */
        static void install()
        {
            // Never deleted: the leak detector reports while static objects
            // are destroyed, after main has returned.
            static auto* const logger = new JuceAssertions();
            juce::Logger::setCurrentLogger (logger);
        }

        /** RUN_ALL_TESTS(), during which an assertion fails the running test. */
        static int runAllTests()
        {
            testsRunning = true;
            const auto result = RUN_ALL_TESTS();
            testsRunning = false;
            return result;
        }

    private:
        void logMessage (const juce::String& message) override
        {
            if (! message.startsWith ("JUCE Assertion failure"))
            {
                juce::Logger::outputDebugString (message);
                return;
            }

            // Any thread may get here; GoogleTest records failures from
            // every thread against the test that runs.
            if (testsRunning)
            {
                ADD_FAILURE() << message;
                return;
            }

            std::fprintf (stderr, "%s (outside the tests)\n", message.toRawUTF8());
            std::fflush (stderr);
            std::_Exit (EXIT_FAILURE);
        }

        static inline std::atomic<bool> testsRunning { false };
    };
}
