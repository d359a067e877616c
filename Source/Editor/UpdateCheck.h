#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <optional>

/*  Once per process the program asks the maker's server whether a newer
    version exists and, when it is one not announced before, tells the user
    once in a box that offers the download page. The check runs on a thread of
    its own, started by the first editor that opens, and is silent on failure.
    UpdateState.xml in the user data folder remembers the version announced. */

namespace velto::update
{
    /** The program's own version. */
    extern const char* const currentVersion;
    /** The update file on the maker's server, and the download page used when
        the file names no web address. */
    extern const char* const updateFileAddress;
    extern const char* const downloadPage;

    /** What the server answered: whether a stream opened, its HTTP status and
        the whole text read. */
    struct FetchResult
    {
        bool opened = false;
        int statusCode = 0;
        juce::String text;
    };

    /** Reads the update file; `thread` is asked between the steps whether to stop. */
    using Fetch = std::function<FetchResult (juce::Thread& thread)>;
    FetchResult fetchFromServer (juce::Thread& thread);

    /** What the worker hands to the message thread, by value. */
    struct UpdateNotice
    {
        juce::WeakReference<juce::Component> editor;
        juce::String remote;
        juce::String address;
    };

    /** The box and the browser, which tests replace. */
    using ShowBox = std::function<void (juce::Component& editor, const juce::String& title,
                                        const juce::String& message, std::function<void (int)> onResult)>;
    using LaunchBrowser = std::function<void (const juce::URL&)>;
    ShowBox& showBoxFunction();
    LaunchBrowser& launchBrowserFunction();

    /** True when the environment variable VELTO_NO_UPDATE_CHECK is set: the test
        programs set it so that no editor they open asks the network. */
    bool updateCheckDisabled();
}

/** The integers of a version text: an optional leading "v"/"V" dropped, one per
    "."-separated piece, each the value of its leading digits or 0. */
juce::Array<int> parseVersion (juce::String text);

/** Negative, zero or positive as `a` is below, equal to or above `b`; a missing
    position counts as 0. */
int compareVersions (const juce::Array<int>& a, const juce::Array<int>& b);

/** UpdateState.xml in the user data folder, which is created when missing. */
juce::File updateStateFile();

/** The version that UpdateState.xml says was announced last, trimmed; empty
    when the file is missing, unreadable or of another kind. */
juce::String readLastNotifiedVersion();

/** The check's thread. The program has one per process (see
    startUpdateCheck); tests make their own. */
class UpdateWorker : public juce::Thread
{
public:
    explicit UpdateWorker (velto::update::Fetch fetchToUse = velto::update::fetchFromServer);
    ~UpdateWorker() override;

    /** Remembers `editor` as the one to attach the box to, and starts the
        check the first time only. A null editor does nothing. */
    void request (juce::Component* editor);

    void run() override;

    /** The notice to post after a fetch, if any: the check's decisions. */
    std::optional<velto::update::UpdateNotice> decide (const velto::update::FetchResult& answer);

    /** Where the worker hands its notice; by default to the message thread. */
    std::function<void (velto::update::UpdateNotice)> post;

private:
    velto::update::Fetch fetch;
    std::atomic<int> started { 0 };
    juce::CriticalSection lock;
    juce::WeakReference<juce::Component> lastEditor;

    JUCE_DECLARE_NON_COPYABLE (UpdateWorker)
};

/** Called by every editor as it opens; only the first call of the process checks. */
void startUpdateCheck (juce::Component* editor);

/** Posts the notice to the message thread, where showUpdateAvailable handles it. */
void postUpdateNotice (velto::update::UpdateNotice notice);

/** On the message thread: records the version as announced and shows the box,
    unless the editor is gone. */
void showUpdateAvailable (const velto::update::UpdateNotice& notice);

/** The box's answer: 1 opens the address in the web browser. */
void openUpdateUrl (int result, const juce::String& address);
