#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

// Holds the plug-in's own message thread (JUCE's, inside the loaded bundle), as a host whose
// window thread is busy would: a signal makes the thread wait in its handler until it is let
// go, or until a deadline, so that a thread held while it owned a lock the caller then waits
// for cannot hang the test.

namespace velto::test
{
    class MessageThreadHold
    {
    public:
        MessageThreadHold()
        {
            struct sigaction action
            {};
            action.sa_handler = wait;
            action.sa_flags = SA_RESTART;
            sigemptyset (&action.sa_mask);
            installed = sigaction (SIGUSR2, &action, &previous) == 0;
        }

        ~MessageThreadHold()
        {
            letGo();

            if (installed)
                sigaction (SIGUSR2, &previous, nullptr);
        }

        bool isInstalled() const noexcept { return installed; }

        /** The threads that may be the plug-in's message thread: JUCE names it "JUCE Plugin
            Message Thread", a name too long for Linux, so it keeps the process's name; any other
            thread of that name (none is expected) is held with it. */
        static std::vector<pid_t> unnamedThreads()
        {
            const auto processName = juce::File ("/proc/self/comm").loadFileAsString();
            std::vector<pid_t> threads;

            for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            {
                const auto id = (pid_t) task.getFileName().getIntValue();

                if (id != getpid() && task.getChildFile ("comm").loadFileAsString() == processName)
                    threads.push_back (id);
            }

            return threads;
        }

        /** Holds `threads` for at most `maxSeconds`; true when the signal went to every one. */
        bool hold (const std::vector<pid_t>& threads, double maxSeconds)
        {
            timespec now {};
            clock_gettime (CLOCK_MONOTONIC, &now);
            deadline.store ((double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec + maxSeconds);
            releasing = false;
            auto sent = true;

            for (const auto thread : threads)
                sent = syscall (SYS_tgkill, getpid(), thread, SIGUSR2) == 0 && sent;

            return sent;
        }

        /** Lets the held threads go and waits until they have left the handler. */
        void letGo()
        {
            releasing = true;
            timespec nap { 0, 200000 };

            for (int i = 0; i < 100000 && held.load() > 0; ++i)
                nanosleep (&nap, nullptr);
        }

        /** How many threads wait in the handler now. */
        static int numHeld() noexcept { return held.load(); }

    private:
        static void wait (int)
        {
            held.fetch_add (1);
            const timespec nap { 0, 200000 };

            for (;;)
            {
                timespec now {};
                clock_gettime (CLOCK_MONOTONIC, &now);

                if (releasing.load() || (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec > deadline.load())
                    break;

                nanosleep (&nap, nullptr);
            }

            held.fetch_sub (1);
        }

        static inline std::atomic<int> held { 0 };
        static inline std::atomic<bool> releasing { true };
        static inline std::atomic<double> deadline { 0.0 };
        struct sigaction previous
        {};
        bool installed = false;
    };
}
