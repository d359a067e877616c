/*
 * Runs the update check from the fetched text to the box, with the network, the box and the
 * browser replaced by functions the tests control. A worker fetches on its own thread, and what it
 * found reaches the test only once that thread has ended and the message queue has been emptied,
 * so results are read after finish. A state file in the temporary home carries the last announced
 * version from one check to the next and is deleted as each case starts. The expectations assume
 * that the running program is 1.0.1.
 */
#include <gtest/gtest.h>

#include "Editor/UpdateCheck.h"
#include "State/TemporaryHome.h"
#include "support/MessageLoop.h"

#include <atomic>
#include <optional>

using namespace velto::update;

namespace
{
    // The leading true marks a fetch that got an answer; a default FetchResult stands for one that
    // got none.
    FetchResult answered (const juce::String& text, int status = 200)
    {
        return { true, status, text };
    }

    FetchResult versionFile (const juce::String& version, const juce::String& url = "https://velto.example/get")
    {
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("version", version);
        object->setProperty ("url", url);
        object->setProperty ("notes", "ignored");
        // The var takes over the reference-counted object, so release() passes it on without a
        // leak.
        return answered (juce::JSON::toString (juce::var (object.release())));
    }

    /** A throwaway home, and the box and browser recorded instead of shown. */
    class UpdateCheckThreadTest : public ::testing::Test
    {
    protected:
        // The callback is kept with the texts, so that a test can press a button whenever it
        // likes.
        struct Box
        {
            juce::Component* editor = nullptr;
            juce::String title, message;
            std::function<void (int)> answer;
        };

        void SetUp() override
        {
            // The old functions are saved before they are replaced, so that TearDown can put them
            // back.
            previousShow = showBoxFunction();
            previousLaunch = launchBrowserFunction();
            showBoxFunction() = [this] (juce::Component& editor, const juce::String& title,
                                        const juce::String& message, std::function<void (int)> onResult) {
                boxes.push_back ({ &editor, title, message, std::move (onResult) });
            };
            launchBrowserFunction() = [this] (const juce::URL& url) { launched.add (url.toString (true)); };
        }

        // The replacements capture this fixture, so they must be gone before it is destroyed.
        void TearDown() override
        {
            showBoxFunction() = previousShow;
            launchBrowserFunction() = previousLaunch;
        }

        /** One process's check against that answer, delivered to `editor`. */
        void runCheck (const FetchResult& answer, juce::Component& editor)
        {
            // A worker checks only once, so each call makes a new one. The answer is captured by
            // copy, which gives the thread its own.
            UpdateWorker worker ([answer] (juce::Thread&) { return answer; });
            worker.request (&editor);
            finish (worker);
        }

        void finish (UpdateWorker& worker)
        {
            // The order matters: the thread hands its result to the message queue, so a queue
            // emptied before the thread ended could miss it.
            ASSERT_TRUE (worker.waitForThreadToExit (velto::test::generousTimeoutMs));
            velto::test::drainMessageQueue();
        }

        // The words in brackets can't be mistaken for a version: "(none)" means no file, "(other)"
        // a file that can't be parsed or has another root element.
        juce::String stateText() const
        {
            const auto file = home.dataFolder().getChildFile ("UpdateState.xml");
            if (! file.existsAsFile())
                return "(none)";
            auto xml = juce::parseXML (file);
            return xml != nullptr && xml->hasTagName ("VeltoUpdateState") ? xml->getStringAttribute ("lastNotifiedVersion")
                                                                          : "(other)";
        }

        // Leaves the state file as an earlier process would have, creating the folder in case
        // nothing has been written yet.
        void announced (const juce::String& version)
        {
            home.dataFolder().createDirectory();
            home.dataFolder().getChildFile ("UpdateState.xml").replaceWithText ("<?xml version=\"1.0\"?>\n<VeltoUpdateState lastNotifiedVersion=\"" + version + "\"/>\n");
        }

        TemporaryHome home;
        juce::Component window;
        std::vector<Box> boxes;
        juce::StringArray launched;
        ShowBox previousShow;
        LaunchBrowser previousLaunch;
    };
}

// One leading "v" in either case is dropped, and a piece without leading digits counts as 0. So
// "1..x3" gives 1, 0, 0, and "vv1" gives 0 because a "v" is still in front of the digit.
TEST (UpdateVersionParsing, ReadsLeadingDigitsOfEachPiece)
{
    const struct
    {
        const char* text;
        std::vector<int> numbers;
    } cases[] = {
        { "1.0.1", { 1, 0, 1 } },
        { "V1.10.2beta", { 1, 10, 2 } },
        { " v2 ", { 2 } },
        { "1..x3", { 1, 0, 0 } },
        { "", {} },
        { "vv1", { 0 } },
    };

    for (auto& c : cases)
    {
        const auto parsed = parseVersion (c.text);
        EXPECT_EQ (std::vector<int> (parsed.begin(), parsed.end()), c.numbers) << c.text;
    }

    EXPECT_EQ (compareVersions (parseVersion ("1.0.1"), parseVersion ("1.0.1.0")), 0);
    EXPECT_LT (compareVersions (parseVersion ("1.0"), parseVersion ("1.0.1")), 0);
    EXPECT_GT (compareVersions (parseVersion ("1.0.1.1"), parseVersion ("1.0.1")), 0);
}

TEST_F (UpdateCheckThreadTest, AnnouncesOnlyNewerVersionsNotAnnouncedBefore)
{
    const struct
    {
        // Null means no state file, a text starting with "<" is written as the whole file, and
        // anything else is a version already announced.
        const char* before;
        // Status 0 is accepted like 200, whereas 404 and 500 are refused even with a valid body.
        FetchResult answer;
        bool box;
        // The version is recorded as spelled, apart from outer spaces. "V2" is announced after "2"
        // although both parse to the same number, so the record is compared as text.
        const char* after;
    } cases[] = {
        // the program's own version, in other spellings, or an older one
        { nullptr, versionFile ("1.0.1"), false, "(none)" },
        { nullptr, versionFile ("V1.0.1"), false, "(none)" },
        { nullptr, versionFile ("1.0.1.0"), false, "(none)" },
        { nullptr, versionFile ("1.0"), false, "(none)" },
        // newer: announced once, recorded before the box opens
        { nullptr, versionFile (" 1.0.2 "), true, "1.0.2" },
        { "1.0.2", versionFile ("1.0.2"), false, "1.0.2" },
        { "1.0.2", versionFile ("1.1"), true, "1.1" },
        { "2", versionFile ("V2"), true, "V2" },
        // a state file of another kind counts as nothing announced
        { "<other/>", versionFile ("1.0.2"), true, "1.0.2" },
        // failures: silent, nothing written
        { nullptr, answered (versionFile ("1.0.2").text, 404), false, "(none)" },
        { nullptr, answered (versionFile ("1.0.2").text, 500), false, "(none)" },
        { nullptr, FetchResult {}, false, "(none)" },
        { nullptr, answered (""), false, "(none)" },
        { nullptr, answered ("[\"1.0.2\"]"), false, "(none)" },
        { nullptr, answered ("not json"), false, "(none)" },
        { nullptr, answered ("{\"url\": \"https://velto.example/x\"}"), false, "(none)" },
        { nullptr, answered (versionFile ("1.0.2").text, 0), true, "1.0.2" },
    };

    for (auto& c : cases)
    {
        const auto stateFile = home.dataFolder().getChildFile ("UpdateState.xml");
        // The file would otherwise carry the version announced in one case into the next.
        stateFile.deleteFile();
        boxes.clear();

        if (c.before != nullptr && juce::String (c.before).startsWithChar ('<'))
        {
            home.dataFolder().createDirectory();
            stateFile.replaceWithText (c.before);
        }
        else if (c.before != nullptr)
        {
            announced (c.before);
        }

        const auto label = c.answer.text + " status " + juce::String (c.answer.statusCode);
        runCheck (c.answer, window);

        EXPECT_EQ (boxes.size(), c.box ? 1u : 0u) << label;
        EXPECT_EQ (stateText(), c.after) << label;
    }
}

TEST_F (UpdateCheckThreadTest, BoxOffersTheAddressOrTheDownloadPage)
{
    // Outer spaces are trimmed and the scheme is matched in either case, with the address's own
    // spelling kept. Another scheme or an empty address falls back to downloadPage.
    const struct
    {
        const char* url;
        const char* opened;
    } cases[] = {
        { "https://velto.example/get/1.0.2", "https://velto.example/get/1.0.2" },
        { "HTTPS://Velto.app/Get", "HTTPS://Velto.app/Get" },
        { " http://velto.example/get ", "http://velto.example/get" },
        { "ftp://velto.example/get", downloadPage },
        { "", downloadPage },
    };

    for (auto& c : cases)
    {
        // Every case offers 1.0.2, so with the file left in place the second one would count as
        // announced and open no box.
        home.dataFolder().getChildFile ("UpdateState.xml").deleteFile();
        boxes.clear();
        launched.clear();

        runCheck (versionFile ("1.0.2", c.url), window);
        // An assertion rather than an expectation, because boxes[0] is read right after it.
        ASSERT_EQ (boxes.size(), 1u) << c.url;
        EXPECT_EQ (boxes[0].editor, &window);
        EXPECT_EQ (boxes[0].title, "Velto Update");
        EXPECT_EQ (boxes[0].message, "There is an update available!\n\nVelto 1.0.2 is available.\nYou are using Velto 1.0.1.");

        boxes[0].answer (0);   // "Not now"
        EXPECT_TRUE (launched.isEmpty()) << c.url;

        // The recorded callback can be called again, so one box serves for both answers.
        boxes[0].answer (1);   // "Click here!"
        EXPECT_EQ (launched, juce::StringArray (c.opened)) << c.url;
    }
}

TEST_F (UpdateCheckThreadTest, OneCheckPerWorkerAttachedToTheLastEditorWhileItExists)
{
    for (const bool lastClosesFirst : { false, true })
    {
        home.dataFolder().getChildFile ("UpdateState.xml").deleteFile();
        boxes.clear();

        // Holds the fetch back until both requests, and in the second pass the deletion, have
        // happened while the check is still running. It is declared before the worker, whose
        // function uses it.
        juce::WaitableEvent release;
        // Counted on the worker's thread and read on the test's, hence atomic.
        std::atomic<int> fetches { 0 };
        UpdateWorker worker ([&] (juce::Thread&) {
            ++fetches;
            // The time limit keeps the thread from waiting forever if the signal never comes.
            release.wait (velto::test::generousTimeoutMs);
            return versionFile ("1.0.2");
        });

        juce::Component first;
        auto second = std::make_unique<juce::Component>();
        // A request without an editor must not start the thread.
        worker.request (nullptr);
        EXPECT_FALSE (worker.isThreadRunning());

        worker.request (&first);
        // Arrives while the fetch is held, so it may only change which editor gets the box.
        worker.request (second.get());

        if (lastClosesFirst)
            second.reset();

        release.signal();
        finish (worker);

        if (lastClosesFirst)
        {
            // Nobody saw a box, so nothing may be recorded; the version can still be announced
            // later.
            EXPECT_TRUE (boxes.empty());
            EXPECT_EQ (stateText(), "(none)");
        }
        else
        {
            ASSERT_EQ (boxes.size(), 1u);
            EXPECT_EQ (boxes[0].editor, second.get());
            EXPECT_EQ (stateText(), "1.0.2");
        }

        // a later editor of the same process does not check again
        juce::Component third;
        // The worker has already done its check, so no thread starts, finish has nothing to wait
        // for and the count stays at 1.
        worker.request (&third);
        finish (worker);
        EXPECT_EQ (fetches.load(), 1);
    }
}
