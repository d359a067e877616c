#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/MessageLoop.h"

#include <cmath>

namespace velto::test
{
    /** Puts a component on the desktop for the life of the object, so that it
        has a peer that real mouse events can go through. */
    class OnDesktop
    {
    public:
        OnDesktop (juce::Component& c, juce::Rectangle<int> bounds) : component (c)
        {
            component.setBounds (bounds);
            component.addToDesktop (juce::ComponentPeer::windowIsTemporary);
            component.setVisible (true);
        }

        ~OnDesktop() { component.removeFromDesktop(); }

    private:
        juce::Component& component;
    };

    /**
        Gives the window on the desktop the keyboard focus and waits until the program has
        it (open menus close while the program is not in the foreground). Asks again while
        the window is not there yet for the X server.
    */
    inline bool takeKeyboardFocus (juce::Component& window)
    {
        return runMessageLoopUntil ([&window] {
            auto* peer = window.getPeer();

            if (peer == nullptr)
                return false;

            if (peer->isFocused() && juce::Process::isForegroundProcess())
                return true;

            peer->grabFocus();
            return false;
        });
    }

    /**
        Sends mouse events through the component's peer, as the windowing
        system does: JUCE finds the component under the pointer, tracks the
        press and builds the events with their modifiers. Keys held (Alt) are
        set as JUCE's current modifiers while the event is handled.
    */
    class MouseDriver
    {
    public:
        explicit MouseDriver (juce::Component& c) : component (c) {}

        ~MouseDriver() { juce::ModifierKeys::currentModifiers = {}; }

        void move (juce::Point<float> p) { send (p, {}); }
        void press (juce::Point<float> p, int buttons, int keysHeld = 0)
        {
            held = buttons;
            keys = keysHeld;
            send (p, juce::ModifierKeys (buttons | keys));
        }
        void drag (juce::Point<float> p) { send (p, juce::ModifierKeys (held | keys)); }
        void release (juce::Point<float> p)
        {
            held = 0;
            send (p, juce::ModifierKeys (keys));
            keys = 0;
            juce::ModifierKeys::currentModifiers = {};
        }

        void click (juce::Point<float> p, int buttons = juce::ModifierKeys::leftButtonModifier, int keysHeld = 0)
        {
            press (p, buttons, keysHeld);
            release (p);
        }

        void wheel (juce::Point<float> p, float deltaY, float deltaX = 0.0f, bool reversed = false, int keysHeld = 0)
        {
            juce::ModifierKeys::currentModifiers = juce::ModifierKeys (keysHeld | held);
            juce::MouseWheelDetails details;
            details.deltaX = deltaX;
            details.deltaY = deltaY;
            details.isReversed = reversed;
            details.isSmooth = false;
            details.isInertial = false;
            peer().handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, p, nextTime(), details);
            juce::ModifierKeys::currentModifiers = juce::ModifierKeys (keys | held);
        }

    private:
        juce::ComponentPeer& peer()
        {
            auto* p = component.getPeer();
            jassert (p != nullptr);
            return *p;
        }

        juce::int64 nextTime()
        {
            // Far apart, so that no two presses count as a double click.
            time += 1000;
            return time;
        }

        void send (juce::Point<float> p, juce::ModifierKeys mods)
        {
            juce::ModifierKeys::currentModifiers = mods;
            peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods,
                                     juce::MouseInputSource::defaultPressure,
                                     juce::MouseInputSource::defaultOrientation, nextTime());
        }

        juce::Component& component;
        int held = 0;
        int keys = 0;
        juce::int64 time = juce::Time::currentTimeMillis();
    };

    /**
        Counts the repaints that a component asks for, its own and its children's, as
        they are asked: when and how the windowing system then paints them (merged, late,
        with a first paint or an exposure of its own) does not change the count. The
        component paints as without the counter. Install it once the component is built.
    */
    class RepaintCounter
    {
    public:
        explicit RepaintCounter (juce::Component& c) : component (c)
        {
            component.setCachedComponentImage (new Hook (*this));
        }

        ~RepaintCounter() { component.setCachedComponentImage (nullptr); }

        /**
            Repaints asked for by `change` and by the messages it posts (async updates,
            change messages), which are served until none is left. Messages pending
            before are served first and not counted.
        */
        template <typename Change>
        int after (Change&& change)
        {
            drainMessageQueue();
            requests = 0;
            change();
            drainMessageQueue();
            return requests;
        }

    private:
        struct Hook : juce::CachedComponentImage
        {
            explicit Hook (RepaintCounter& o) : owner (o) {}
            void paint (juce::Graphics& g) override { owner.component.paintEntireComponent (g, false); }
            bool invalidateAll() override
            {
                ++owner.requests;
                return true;
            }
            bool invalidate (const juce::Rectangle<int>&) override
            {
                ++owner.requests;
                return true;
            }
            void releaseResources() override {}
            RepaintCounter& owner;
        };

        juce::Component& component;
        int requests = 0;
    };

    /** `top` drawn over `below` with its alpha, as JUCE's renderer blends. */
    inline juce::Colour over (juce::Colour below, juce::Colour top)
    {
        return below.overlaidWith (top);
    }

    /** Whether two colours differ by at most `tolerance` in every channel. */
    inline ::testing::AssertionResult coloursMatch (juce::Colour actual, juce::Colour expected, int tolerance = 3)
    {
        const auto close = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };

        if (close (actual.getRed(), expected.getRed()) && close (actual.getGreen(), expected.getGreen())
            && close (actual.getBlue(), expected.getBlue()) && close (actual.getAlpha(), expected.getAlpha()))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (true)
                                             << " where " << expected.toDisplayString (true) << " was expected";
    }

    /** An image of the component as it paints itself, on an opaque background. */
    inline juce::Image paintOn (juce::Component& component, juce::Colour background)
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
        juce::Graphics g (image);
        g.fillAll (background);
        component.paintEntireComponent (g, true);
        return image;
    }

    /** Whether every pixel of the image is fully transparent. */
    inline bool isBlank (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return false;

        return true;
    }

    /** Writes `image` as build/shots/<name>.png, for a person to look at (tools/velto.sh shots). */
    inline ::testing::AssertionResult saveShotImage (const juce::Image& image, const juce::String& name)
    {
        if (! image.isValid())
            return ::testing::AssertionFailure() << "no picture for " << name;

        auto folder = juce::File (VELTO_BINARY_DIR).getChildFile ("shots");
        folder.createDirectory();
        const auto file = folder.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);

        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
            return ::testing::AssertionFailure() << "could not write " << file.getFullPathName();

        return ::testing::AssertionSuccess();
    }

    inline bool sameImages (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }
}
