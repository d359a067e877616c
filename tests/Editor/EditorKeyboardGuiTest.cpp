#include "support/GuiTestSupport.h"
#include "support/HostedEditor.h"
#include "support/MessageLoop.h"
#include "support/ModalAnswers.h"
#include "support/NoteBalance.h"
#include "support/RunMode.h"

#include "Editor/VeltoAudioProcessorEditor.h"
#include "Panels/Displays/KbDisplayPiano.h"
#include "Processor/VeltoAudioProcessor.h"
#include "State/TemporaryHome.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>

// Xlib names its event types with macros that would replace juce::KeyPress.
namespace
{
    constexpr int xKeyPress = KeyPress, xKeyRelease = KeyRelease;
}

#undef KeyPress
#undef KeyRelease

// The editor's own keyboards, the piano strip under the mouse and the computer
// keys of the standalone program, play a pattern as a note held on a MIDI
// keyboard does: the notes that processBlock sends are the ones a host's note
// would give, for as long as the key is held.

using namespace velto::test;

namespace
{
    struct PlayedEditor : HostedEditor
    {
        /** One host block; returns its note-ons as note * 1000 + velocity and tracks every note. */
        std::vector<int> runBlock (juce::MidiBuffer input = {})
        {
            const auto midi = runHostBlock (std::move (input));
            std::vector<int> notes;

            for (const auto metadata : midi)
            {
                balance.track (metadata.getMessage());

                if (metadata.getMessage().isNoteOn())
                    notes.push_back (metadata.getMessage().getNoteNumber() * 1000 + metadata.getMessage().getVelocity());
            }

            return notes;
        }

        std::vector<int> runBlocks (int count)
        {
            std::vector<int> heard;

            for (int i = 0; i < count; ++i)
            {
                const auto notes = runBlock();
                heard.insert (heard.end(), notes.begin(), notes.end());
            }

            return heard;
        }

        /** What a host's note held for `blocks` blocks plays, then lets it go and lets the pattern stop. */
        std::vector<int> playFromHost (int note, int velocity, int blocks)
        {
            juce::MidiBuffer on;
            on.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), 0);
            auto heard = runBlock (on);
            const auto rest = runBlocks (blocks - 1);
            heard.insert (heard.end(), rest.begin(), rest.end());

            juce::MidiBuffer off;
            off.addEvent (juce::MidiMessage::noteOff (1, note), 0);
            runBlock (off);
            runBlocks (8);
            return heard;
        }

        static std::vector<int> pitches (const std::vector<int>& notes)
        {
            std::vector<int> result;

            for (auto n : notes)
                result.push_back (n / 1000);

            return result;
        }

        NoteBalance balance;
    };

    /** Counts the key events that reach the editor, before the editor's own listener sees them. */
    struct KeyEventCounter : juce::KeyListener
    {
        bool keyPressed (const juce::KeyPress&, juce::Component*) override
        {
            ++presses;
            return false;
        }
        bool keyStateChanged (bool isDown, juce::Component*) override
        {
            ++(isDown ? downs : ups);
            return false;
        }

        int presses = 0, downs = 0, ups = 0;
    };

    /** Key events sent to a window through the X server, as a keyboard sends them. */
    class XKeys
    {
    public:
        explicit XKeys (juce::Component& c)
            : display (XOpenDisplay (nullptr)),
              window ((Window) (juce::pointer_sized_uint) c.getPeer()->getNativeHandle())
        {
        }

        ~XKeys()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        /** Whether the server shows the window: JUCE may not have sent it there yet. */
        bool isViewable() const
        {
            XSync (display, False);
            const auto previous = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
            XWindowAttributes attributes {};
            const auto known = XGetWindowAttributes (display, window, &attributes) != 0;
            XSync (display, False);
            XSetErrorHandler (previous);
            return known && attributes.map_state == IsViewable;
        }

        bool ok() const noexcept { return display != nullptr; }

        /** Serves the message loop until `done` holds, false after the time-out. Events
            that JUCE's connection has read ahead while it waited for a reply sit in its
            queue until the connection has something new to read: a property changed on
            the window now and then gives it that. */
        template <typename Condition>
        bool serveUntil (Condition done)
        {
            auto nextPoke = juce::Time::getMillisecondCounter();

            return runMessageLoopUntil ([&] {
                if (juce::Time::getMillisecondCounter() >= nextPoke)
                {
                    const long value = 0;
                    XChangeProperty (display, window, XInternAtom (display, "VELTO_TEST_POKE", False), XA_INTEGER, 32,
                                     PropModeReplace, (const unsigned char*) &value, 1);
                    XFlush (display);
                    nextPoke = juce::Time::getMillisecondCounter() + 20;
                }

                return done();
            });
        }

        void press (KeySym key) { send (xKeyPress, key, ++time); }
        void release (KeySym key) { send (xKeyRelease, key, ++time); }

        /** What a server without detectable auto-repeat sends at each repeat: a release and
            a press, together, of the same time or (as some servers stamp them) a moment apart. */
        void repeatAsPair (KeySym key, Time gap)
        {
            ++time;
            send (xKeyRelease, key, time, false);
            time += gap;
            send (xKeyPress, key, time);
        }

    private:
        void send (int type, KeySym key, Time when, bool flush = true)
        {
            XKeyEvent event {};
            event.type = type;
            event.display = display;
            event.window = window;
            event.root = DefaultRootWindow (display);
            event.subwindow = None;
            event.time = when;
            event.x = event.y = 10;
            event.x_root = event.y_root = 10;
            event.same_screen = True;
            event.keycode = XKeysymToKeycode (display, key);
            event.state = 0;

            XSendEvent (display, window, True, type == xKeyPress ? KeyPressMask : KeyReleaseMask, (XEvent*) &event);

            if (flush)
                XFlush (display);
        }

        Display* display;
        Window window;
        Time time = 1000;
    };
}

namespace
{
    /** A played editor on the desktop, taking the computer keys as the standalone program does,
        with X key events to send to its window. */
    struct KeysOnDesktop
    {
        KeysOnDesktop() { f.editor->getPresetHeader().onComputerKeyboardToggled (true); }

        /** Whether the server shows the window, so that keys reach it. */
        bool ready() { return keys.ok() && runMessageLoopUntil ([this] { return keys.isViewable(); }); }

        PlayedEditor f;
        ScopedStandaloneMode standalone;
        OnDesktop onDesktop { *f.editor, { 0, 0, 937, 659 } };
        XKeys keys { *f.editor };
    };
}

TEST (EditorKeyboard, APianoKeyPressedWithTheMousePlaysLikeAHeldNote)
{
    PlayedEditor f;
    OnDesktop onDesktop (*f.editor, { 0, 0, 937, 659 });
    auto& piano = f.editor->getPianoDisplay();
    ASSERT_GT (piano.getHeight(), 0);

    // A point over the lower part of the white key C4.
    const auto y = (float) piano.getHeight() * 0.85f;
    juce::Point<float> c4 { -1.0f, y };

    for (int x = 0; x < piano.getWidth() && c4.x < 0.0f; ++x)
        if (piano.noteAtPosition ((float) x + 0.5f, y) == 60)
            c4.x = (float) x + 3.5f;

    ASSERT_GE (c4.x, 0.0f);
    const auto velocity = piano.velocityAtPosition (y, 60);
    constexpr int blocks = 120;
    const auto fromHost = f.playFromHost (60, velocity, blocks);
    ASSERT_FALSE (fromHost.empty());
    ASSERT_EQ (f.balance.sounding(), 0);

    MouseDriver mouse (*f.editor);
    const auto at = f.editor->getLocalPoint (&piano, c4);
    mouse.press (at, juce::ModifierKeys::leftButtonModifier);
    const auto whileHeld = f.runBlocks (blocks);
    EXPECT_EQ (PlayedEditor::pitches (whileHeld), PlayedEditor::pitches (fromHost))
        << "the pattern plays the notes a host's C4 plays";

    // Released, the pattern stops and its notes end.
    mouse.release (at);
    f.runBlocks (8);
    EXPECT_EQ (f.balance.sounding(), 0) << f.balance.describeSounding();
    EXPECT_TRUE (f.runBlocks (40).empty());
}

TEST (EditorKeyboard, AHeldComputerKeyPlaysOnThroughItsAutoRepeat)
{
    // Repeats as X servers send them: key presses alone (detectable auto-repeat), or a
    // release and a press of the same time or one a millisecond later.
    enum class Repeat
    {
        presses,
        pairs,
        pairsAMomentApart
    };

    for (const auto repeat : { Repeat::presses, Repeat::pairs, Repeat::pairsAMomentApart })
    {
        SCOPED_TRACE (repeat == Repeat::presses ? "presses alone" : repeat == Repeat::pairs ? "pairs"
                                                                                            : "pairs a moment apart");
        // The processor plays on the host's blocks; the editor takes keys as in the standalone program.
        KeysOnDesktop desk;
        ASSERT_TRUE (desk.ready());
        auto& f = desk.f;
        auto& keys = desk.keys;

        constexpr int repeats = 12, blocksBetween = 4;
        const auto fromHost = f.playFromHost (60, 100, (repeats + 1) * blocksBetween);
        ASSERT_FALSE (fromHost.empty());

        KeyEventCounter counter;
        f.editor->addKeyListener (&counter);

        // "z" plays C4 at octave 0; the server repeats it while it is held.
        keys.press (XK_z);
        ASSERT_TRUE (keys.serveUntil ([&] { return counter.presses == 1; }));
        auto heard = f.runBlocks (blocksBetween);

        for (int i = 1; i <= repeats; ++i)
        {
            if (repeat == Repeat::presses)
                keys.press (XK_z);
            else
                keys.repeatAsPair (XK_z, repeat == Repeat::pairs ? 0 : 1);

            ASSERT_TRUE (keys.serveUntil ([&] { return counter.presses == 1 + i; }));
            const auto more = f.runBlocks (blocksBetween);
            heard.insert (heard.end(), more.begin(), more.end());
        }

        EXPECT_EQ (PlayedEditor::pitches (heard), PlayedEditor::pitches (fromHost))
            << "the held key plays on as a held host note does";

        // Let go, the pattern stops.
        keys.release (XK_z);
        ASSERT_TRUE (keys.serveUntil ([&] { return f.editor->getHeldKeyboardNotes().empty(); }));
        f.runBlocks (8);
        EXPECT_EQ (f.balance.sounding(), 0) << f.balance.describeSounding();
        EXPECT_TRUE (f.runBlocks (40).empty());

        f.editor->removeKeyListener (&counter);
    }
}

TEST (EditorKeyboard, KeysPlayAgainOnceADialogClosesWithoutAWindowManager)
{
    TemporaryHome home;
    KeysOnDesktop desk;
    ASSERT_TRUE (desk.ready());
    auto& f = desk.f;
    auto& keys = desk.keys;

    // The loader has the keyboard, as after a click on it.
    auto& loader = f.editor->getXYLoader();
    loader.grabKeyboardFocus();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return loader.hasKeyboardFocus (false); }));
    settleMessageLoop (20);   // the focus change is announced before anything else happens

    // A file chooser cancelled, then one answered with a file that is no preset (its warning box closed).
    const auto notAPreset = juce::File::createTempFile (".vltp");
    ASSERT_TRUE (notAPreset.replaceWithText ("not a preset"));

    for (const auto& answer : { juce::File(), notAPreset })
    {
        SCOPED_TRACE (answer.getFullPathName().toStdString());
        f.editor->showLoadPresetChooser();
        ASSERT_TRUE (answerFileChooser (answer).open);

        if (answer != juce::File())
            answerBox (1);

        EXPECT_TRUE (runMessageLoopUntil ([&] { return loader.hasKeyboardFocus (false); })) << "the focus is back where it was";

        keys.press (XK_z);
        EXPECT_TRUE (keys.serveUntil ([&] { return ! f.editor->getHeldKeyboardNotes().empty(); })) << "the computer keyboard plays";
        keys.release (XK_z);
        ASSERT_TRUE (keys.serveUntil ([&] { return f.editor->getHeldKeyboardNotes().empty(); }));
    }

    notAPreset.deleteFile();
}
