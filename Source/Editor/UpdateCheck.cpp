#include "Editor/UpdateCheck.h"

#include "State/FileLocations.h"

namespace velto::update
{
    const char* const currentVersion = "1.0.1";
    // No server answers these yet: the names are reserved ones that never resolve, so until the
    // update file is published the check ends silently, as it does offline.
    const char* const updateFileAddress = "https://updates.velto.example/velto-update.json";
    const char* const downloadPage = "https://velto.example/download";

    FetchResult fetchFromServer (juce::Thread& thread)
    {
        FetchResult result;
        int statusCode = 0;
        auto stream = juce::URL (updateFileAddress)
                          .createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                  .withConnectionTimeoutMs (3000)
                                                  .withNumRedirectsToFollow (2)
                                                  .withStatusCode (&statusCode));

        if (thread.threadShouldExit() || stream == nullptr)
            return result;

        result.opened = true;
        result.statusCode = statusCode;

        if (statusCode == 0 || (statusCode >= 200 && statusCode <= 299))
            result.text = stream->readEntireStreamAsString();

        return result;
    }

    ShowBox& showBoxFunction()
    {
        static ShowBox show = [] (juce::Component& editor, const juce::String& title,
                                  const juce::String& message, std::function<void (int)> onResult) {
            juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::InfoIcon, title, message,
                                                "Click here!", "Not now", &editor,
                                                juce::ModalCallbackFunction::create (std::move (onResult)));
        };
        return show;
    }

    LaunchBrowser& launchBrowserFunction()
    {
        static LaunchBrowser launch = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };
        return launch;
    }

    bool updateCheckDisabled()
    {
        return juce::SystemStats::getEnvironmentVariable ("VELTO_NO_UPDATE_CHECK", {}).isNotEmpty();
    }
}

using namespace velto::update;

//==============================================================================
juce::Array<int> parseVersion (juce::String text)
{
    text = text.trim();

    if (text.startsWithChar ('v') || text.startsWithChar ('V'))
        text = text.substring (1);

    juce::StringArray pieces;
    pieces.addTokens (text, ".", "");

    juce::Array<int> numbers;

    for (auto& piece : pieces)
    {
        int value = 0;

        for (auto c : piece)
        {
            if (! juce::CharacterFunctions::isDigit (c))
                break;

            value = value * 10 + (int) (c - '0');
        }

        numbers.add (value);
    }

    return numbers;
}

int compareVersions (const juce::Array<int>& a, const juce::Array<int>& b)
{
    for (int i = 0; i < juce::jmax (a.size(), b.size()); ++i)
    {
        const auto x = a[i], y = b[i];   // out of range reads as 0

        if (x != y)
            return x < y ? -1 : 1;
    }

    return 0;
}

juce::File updateStateFile()
{
    auto folder = getUserDataFolder();
    folder.createDirectory();
    return folder.getChildFile ("UpdateState.xml");
}

juce::String readLastNotifiedVersion()
{
    const auto file = updateStateFile();

    if (! file.existsAsFile())
        return {};

    if (auto xml = juce::parseXML (file); xml != nullptr && xml->hasTagName ("VeltoUpdateState"))
        return xml->getStringAttribute ("lastNotifiedVersion").trim();

    return {};
}

//==============================================================================
UpdateWorker::UpdateWorker (Fetch fetchToUse)
    : juce::Thread ("Velto Update Check"),
      post ([] (UpdateNotice notice) { postUpdateNotice (std::move (notice)); }),
      fetch (std::move (fetchToUse))
{
}

UpdateWorker::~UpdateWorker()
{
    stopThread (3500);
}

void UpdateWorker::request (juce::Component* editor)
{
    if (editor == nullptr)
        return;

    {
        const juce::ScopedLock sl (lock);
        lastEditor = editor;
    }

    int expected = 0;

    if (started.compare_exchange_strong (expected, 1))
        startThread();
}

void UpdateWorker::run()
{
    const auto answer = fetch (*this);

    if (threadShouldExit())
        return;

    if (auto notice = decide (answer))
        post (std::move (*notice));
}

std::optional<UpdateNotice> UpdateWorker::decide (const FetchResult& answer)
{
    if (! answer.opened)
        return {};

    if (answer.statusCode != 0 && (answer.statusCode < 200 || answer.statusCode > 299))
        return {};

    if (answer.text.isEmpty())
        return {};

    const auto json = juce::JSON::parse (answer.text);

    if (! json.isObject())
        return {};

    const auto remote = json.getProperty ("version", {}).toString().trim();

    if (remote.isEmpty() || compareVersions (parseVersion (remote), parseVersion (currentVersion)) <= 0)
        return {};

    if (remote == readLastNotifiedVersion())
        return {};

    auto address = json.getProperty ("url", {}).toString().trim();

    if (! (address.startsWithIgnoreCase ("https://") || address.startsWithIgnoreCase ("http://")))
        address = downloadPage;

    UpdateNotice notice;
    notice.remote = remote;
    notice.address = address;

    {
        const juce::ScopedLock sl (lock);
        notice.editor = lastEditor;
    }

    return notice;
}

//==============================================================================
void startUpdateCheck (juce::Component* editor)
{
    if (editor == nullptr || updateCheckDisabled())
        return;

    static UpdateWorker worker;
    worker.request (editor);
}

void postUpdateNotice (UpdateNotice notice)
{
    juce::MessageManager::callAsync ([notice = std::move (notice)] { showUpdateAvailable (notice); });
}

void showUpdateAvailable (const UpdateNotice& notice)
{
    auto* editor = notice.editor.get();

    if (editor == nullptr)
        return;

    const auto message = "There is an update available!\n\nVelto " + notice.remote + " is available.\nYou are using Velto "
        + juce::String (currentVersion) + ".";

    juce::XmlElement state ("VeltoUpdateState");
    state.setAttribute ("lastNotifiedVersion", notice.remote.trim());
    state.writeTo (updateStateFile());

    showBoxFunction() (*editor, "Velto Update", message,
                       [address = notice.address] (int result) { openUpdateUrl (result, address); });
}

void openUpdateUrl (int result, const juce::String& address)
{
    if (result == 1)
        launchBrowserFunction() (juce::URL (address));
}
