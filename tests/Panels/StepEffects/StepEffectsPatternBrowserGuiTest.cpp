/*
 * Drives the pattern browser at two levels: two tests run a whole editor with its processor, the
 * third builds a StepEffects panel over a bare pattern. Each works in a TemporaryHome, writes its
 * files through writePattern and compares the browser's current file and button text with them.
 * The home must exist before anything looks up the Patterns folder. In the menu test the message
 * loop is pumped between steps, because popups open and close asynchronously.
 */
#include "support/GuiTestSupport.h"
#include "support/ModalAnswers.h"

#include "Editor/BlockCommands.h"
#include "Editor/EditorPanels.h"
#include "Editor/VeltoAudioProcessorEditor.h"
#include "Panels/StepEffects/StepEffects.h"
#include "Processor/VeltoAudioProcessor.h"
#include "State/FileLocations.h"
#include "State/PatchTree.h"
#include "State/StateStreams.h"
#include "State/TemporaryHome.h"
#include "support/MessageLoop.h"

// The step-effects panel's pattern browser: what it shows for a pattern's name,
// and the editor loading the file picked in it and listing the files it saves.

using namespace velto::test;

namespace
{
    /** A pattern file in the Patterns folder, made from a block with its own MIDI out channel. */
    juce::File writePattern (const PatternBlock& from, const juce::String& name, int midiOutChannel)
    {
        // Works on a copy, so the caller's block keeps its own channel and a later change in it
        // can be traced to loading the file.
        auto stepFx = from.stepFx;
        stepFx.midiOutChannel = midiOutChannel;
        const auto tree = writePatchTree (name, {}, from.intervalInput, stepFx, from.seqSettings, {},
                                          from.sequenceLayers.data(), true);
        const auto file = getPatternsFolder().getChildFile (name + ".vlt");
        // A new home has no Patterns folder until the first file is written.
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText (valueTreeToXmlText (tree)));
        return file;
    }

    // Popup menus and their search window are reached through the modal stack, since the browser
    // hands out no pointer to them.
    juce::Component* modal() { return juce::Component::getCurrentlyModalComponent(); }

    // Sends the key through the native peer, as a real key press would arrive. Returns false when
    // the window has no peer, that is, when it isn't on the desktop.
    bool pressKeyIn (juce::Component& window, const juce::KeyPress& key)
    {
        auto* peer = window.getPeer();
        return peer != nullptr && peer->handleKeyPress (key);
    }

    struct EditorOnDesktop
    {
        // The caller owns what createEditor returns. Message boxes are replaced by a record of
        // their titles, so a failed load can't block the test and shows up in messages instead.
        EditorOnDesktop()
        {
            processor.prepareToPlay (48000.0, 512);
            editor.reset (static_cast<VeltoAudioProcessorEditor*> (processor.createEditor()));
            editor->showMessageBox = [this] (juce::MessageBoxIconType, const juce::String& title, const juce::String&) {
                messages.push_back (title);
            };
        }

        ~EditorOnDesktop()
        {
            // The editor goes before the processor it was created from, and the loop then runs
            // briefly so that messages already posted are handled while the processor still
            // exists.
            editor.reset();
            settleMessageLoop (20);
            processor.releaseResources();
        }

        VeltoFileBrowser& browser() { return editor->getStepEffects().getPatternTitle().getPatternBrowser(); }

        // Declared first, so the temporary home is in place before the processor is constructed
        // and outlasts it.
        TemporaryHome home;
        VeltoAudioProcessor processor;
        std::unique_ptr<VeltoAudioProcessorEditor> editor;
        std::vector<juce::String> messages;
    };
}

TEST (StepEffectsPatternBrowser, APatternPickedInTheBrowserIsLoadedIntoTheFocusedBlock)
{
    EditorOnDesktop f;
    auto& block = *f.processor.getBlock (f.processor.getFocusedBlock());
    // Were the channel 7 already, the check after loading would prove nothing.
    ASSERT_NE (block.stepFx.midiOutChannel, 7);
    const auto bass = writePattern (block, "Bass", 7);
    writePattern (block, "Lead", 3);

    OnDesktop onDesktop (*f.editor, { 50, 50, 937, 659 });
    ASSERT_TRUE (takeKeyboardFocus (*f.editor));

    // A click on the title opens the menu of the Patterns folder; typing searches it
    // and Return picks the best match.
    auto& button = f.browser().button;
    // The mouse driver works in the editor's coordinates, so the button's centre is converted
    // first.
    const auto centre = f.editor->getLocalPoint (&button, button.getLocalBounds().getCentre()).toFloat();
    MouseDriver mouse (*f.editor);
    mouse.click (centre);
    ASSERT_TRUE (runMessageLoopUntil ([] { return modal() != nullptr; }));
    settleMessageLoop (80);
    auto* menu = modal();
    // The first letter makes the menu give way to a search window. The wait below therefore looks
    // for a modal component other than the menu.
    ASSERT_TRUE (pressKeyIn (*menu, juce::KeyPress ('b', 0, 'b')));
    ASSERT_TRUE (runMessageLoopUntil ([menu] { return modal() != nullptr && modal() != menu; }));
    auto* field = dynamic_cast<juce::TextEditor*> (modal()->getChildComponent (1));
    ASSERT_NE (field, nullptr);
    // Together with the b keyed above this spells "bass", which leaves "Lead" out.
    field->insertTextAtCaret ("ass");
    settleMessageLoop (20);
    // The key's result is ignored; the wait for the last modal component to close decides whether
    // the pick worked.
    pressKeyIn (*modal(), juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (runMessageLoopUntil ([] { return modal() == nullptr; }));

    // Fetched again instead of read through the earlier reference, so the check doesn't depend on
    // loading keeping the same block object.
    auto& loaded = *f.processor.getBlock (f.processor.getFocusedBlock());
    EXPECT_EQ (loaded.stepFx.midiOutChannel, 7);
    EXPECT_EQ (f.processor.getPatternName(), "Bass");
    EXPECT_EQ (f.editor->getBlockCommands().getLoadedPatternBlockIds().count (loaded.blockId), 1u);
    EXPECT_EQ (f.browser().currentFile, bass);
    EXPECT_EQ (button.getButtonText(), "Bass");
    EXPECT_TRUE (f.messages.empty());
}

TEST (StepEffectsPatternBrowser, TheBrowserFollowsTheFolderAndShowsTheSavedPattern)
{
    EditorOnDesktop f;
    const auto lead = writePattern (*f.processor.getBlock (0), "Lead", 3);

    // A changed Patterns folder is read again at once.
    ASSERT_TRUE (f.editor->getPatternSettings().onPatternFolderChanged != nullptr);
    // Calls the settings callback directly, standing in for a folder change made by the user.
    // Calling an empty std::function would throw, hence the assertion before it.
    f.editor->getPatternSettings().onPatternFolderChanged();
    EXPECT_EQ (f.browser().getFiles(), (std::vector<juce::File> { lead }));

    f.editor->savePatternFile();
    // The target lies in a subfolder, which must exist before the chooser is answered with it.
    const auto riff = getPatternsFolder().getChildFile ("Live").getChildFile ("Riff.vlt");
    riff.getParentDirectory().createDirectory();
    answerFileChooser (riff);
    ASSERT_TRUE (riff.existsAsFile());

    // Saving alone has updated the list; the folder callback isn't called a second time. The
    // button shows the subfolder and drops the extension.
    EXPECT_EQ (f.browser().getFiles(), (std::vector<juce::File> { lead, riff }));
    EXPECT_EQ (f.browser().currentFile, riff);
    EXPECT_EQ (f.browser().button.getButtonText(), "Live / Riff");
}

TEST (StepEffectsPatternBrowser, ATitleSelectsTheFileOfItsNameWithoutLoadingIt)
{
    TemporaryHome home;
    StepFxPattern pattern;
    StepEffects panel (&pattern);
    int loads = 0;
    // Counts load requests; it must still be zero after all the selections below.
    panel.onPatternFileChosen = [&loads] (const juce::File&) { ++loads; };
    auto& browser = panel.getPatternTitle().getPatternBrowser();

    // Building the panel leaves the disk alone.
    EXPECT_FALSE (getUserDataFolder().getChildFile ("Patterns").exists());
    EXPECT_EQ (browser.button.getButtonText(), "No Pattern Selected");

    PatternBlock block;
    const auto bass = writePattern (block, "Bass", 2);
    const auto lead = writePattern (block, "Lead", 2);

    // A name given before the folder is read is selected when it is.
    panel.setPatternTitle ("Bass", "Bank A");
    EXPECT_EQ (browser.button.getButtonText(), "Bass");
    panel.getPatternTitle().setPatternFolder();
    EXPECT_EQ (browser.currentFile, bass);
    EXPECT_EQ (panel.getPatternTitle().getTitleLabel().getText(), "Bank A");

    // The cases run on one panel, so "Gone" also proves that the earlier selection of Bass is
    // dropped while the unknown name stays visible. Spaces around a name are trimmed before
    // matching.
    const struct
    {
        const char* name;
        juce::File current;
        const char* shown;
    } cases[] {
        { "Lead", lead, "Lead" },
        { "  Bass ", bass, "Bass" },
        { "Gone", {}, "Gone" },
        { "", {}, "No Pattern Selected" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        panel.setPatternTitle (c.name, {});
        EXPECT_EQ (browser.currentFile, c.current);
        EXPECT_EQ (browser.button.getButtonText(), c.shown);
    }

    panel.getPatternTitle().selectPatternFile (lead);
    EXPECT_EQ (browser.currentFile, lead);
    panel.getPatternTitle().selectPatternByName ("Bass");
    EXPECT_EQ (browser.currentFile, bass);
    EXPECT_EQ (loads, 0);
}
