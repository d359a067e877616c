/*
 * Opens the real modal notice twice and answers it once with each button, while a recorder takes
 * the place of the browser launcher. The launcher is shared by the whole process, so the previous
 * one is kept and put back at the end.
 */
#include <gtest/gtest.h>

#include "Editor/UpdateCheck.h"
#include "State/TemporaryHome.h"
#include "support/ModalAnswers.h"

using namespace velto::update;

// The notice as the user meets it: JUCE's own OK/Cancel box on the editor,
// whose first button opens the address and whose second does nothing.
TEST (UpdateBox, OffersTheDownloadInTheProgramsOwnBox)
{
    TemporaryHome home;
    juce::StringArray launched;
    const auto previousLaunch = launchBrowserFunction();
    launchBrowserFunction() = [&] (const juce::URL& url) { launched.add (url.toString (true)); };

    juce::Component editor;
    editor.setBounds (0, 0, 400, 300);
    editor.addToDesktop (0);
    editor.setVisible (true);

    // Answer 0 must leave the list empty and answer 1 must add the address exactly once; clearing
    // the list keeps the passes apart.
    for (const int answer : { 0, 1 })
    {
        launched.clear();
        showUpdateAvailable ({ &editor, "1.0.2", "https://velto.example/get" });

        auto* box = velto::test::openModal<juce::AlertWindow>();
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getAlertType(), juce::MessageBoxIconType::InfoIcon);

        const auto shown = velto::test::answerBox (answer);
        EXPECT_EQ (shown.title, "Velto Update");
        EXPECT_EQ (shown.buttons, 2);
        EXPECT_EQ (launched, answer == 1 ? juce::StringArray ("https://velto.example/get") : juce::StringArray());
        EXPECT_TRUE (home.dataFolder().getChildFile ("UpdateState.xml").existsAsFile());
    }

    launchBrowserFunction() = previousLaunch;
}
