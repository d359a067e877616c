#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "support/MessageLoop.h"

// Answers the program's own asynchronous boxes and file choosers as a user
// would: the real modal window opens, the test fills it in and closes it with
// a result, and the message loop delivers the answer to the waiting callback.

namespace velto::test
{
    /** The modal window of that type that is open once what is pending has happened: the
        messages in the queue and the timers due within `waitMs`. */
    template <typename WindowType>
    WindowType* openModal (int waitMs = 60)
    {
        settleMessageLoop (waitMs);
        auto& manager = *juce::ModalComponentManager::getInstance();

        for (int i = manager.getNumModalComponents(); --i >= 0;)
            if (auto* window = dynamic_cast<WindowType*> (manager.getModalComponent (i)))
                return window;

        return nullptr;
    }

    inline juce::FileBrowserComponent* findFileBrowser (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (child))
                return browser;

            if (auto* inner = findFileBrowser (*child))
                return inner;
        }

        return nullptr;
    }

    /** What an open file chooser showed: its title and the file it proposed (its
        folder for a chooser that opens files). */
    struct ChooserShown
    {
        bool open = false;
        juce::String title;
        juce::File proposed;
        bool savesFiles = false;
    };

    /** Answers the open file chooser with that file, or cancels it with an empty file. */
    inline ChooserShown answerFileChooser (const juce::File& answer)
    {
        ChooserShown shown;
        auto* box = openModal<juce::FileChooserDialogBox>();
        auto* browser = box != nullptr ? findFileBrowser (*box) : nullptr;

        if (browser == nullptr)
            return shown;

        shown.open = true;
        shown.title = box->getName();
        shown.savesFiles = browser->isSaveMode();
        shown.proposed = browser->isSaveMode() ? browser->getSelectedFile (0) : browser->getRoot();

        if (answer == juce::File())
        {
            box->exitModalState (0);
        }
        else
        {
            browser->setRoot (answer.getParentDirectory());
            browser->setFileName (answer.getFileName());
            box->exitModalState (1);
        }

        settleMessageLoop (40);
        return shown;
    }

    /** What an open alert window showed: its title and, for a prompt, its "name" field. */
    struct BoxShown
    {
        bool open = false;
        juce::String title;
        juce::String field;
        int buttons = 0;
    };

    /** Closes the open alert window with that result, after typing `typed` into its
        "name" field when it has one and something is to be typed. */
    inline BoxShown answerBox (int result, const juce::String& typed = {})
    {
        BoxShown shown;
        auto* box = openModal<juce::AlertWindow>();

        if (box == nullptr)
            return shown;

        shown.open = true;
        shown.title = box->getName();
        shown.buttons = box->getNumButtons();

        if (auto* field = box->getTextEditor ("name"))
        {
            shown.field = field->getText();

            if (typed.isNotEmpty())
                field->setText (typed);
        }

        box->exitModalState (result);
        settleMessageLoop (40);
        return shown;
    }
}
