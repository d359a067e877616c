#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "support/JuceAssertions.h"

#include <cstdlib>

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

// GUI tests run under a bare X server (xvfb-run) without a window manager.
// JUCE only looks up, and never creates, the window-manager atoms it uses for
// window types and hints, and passes an atom of 0 to the server when one is
// missing. Creating them first, on a connection that stays open for the whole
// run so that the server keeps them, gives JUCE a desktop it can use.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // No editor a test opens asks the network for updates, in this process or
    // in a plug-in it loads.
    setenv ("VELTO_NO_UPDATE_CHECK", "1", 1);
    velto::test::JuceAssertions::install();

    if (::testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

    // Many test processes connecting to one server at once can find it busy
    // for a moment: try again for a few seconds before giving up.
    auto* display = XOpenDisplay (nullptr);

    for (int attempt = 0; display == nullptr && attempt < 50; ++attempt)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        display = XOpenDisplay (nullptr);
    }

    if (display == nullptr)
    {
        std::fprintf (stderr, "GUI tests need an X display (run them under xvfb-run)\n");
        return 1;
    }

    for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                        "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                        "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
                        "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_NORMAL",
                        "_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_FULLSCREEN",
                        "_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                        "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_STATE_SKIP_TASKBAR",
                        "_NET_WM_STATE_ABOVE", "_NET_WM_ICON", "_NET_WM_NAME", "_NET_WM_PID" })
        XInternAtom (display, name, False);

    XSync (display, False);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = velto::test::JuceAssertions::runAllTests();
    }

    XCloseDisplay (display);
    return result;
}
