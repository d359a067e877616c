#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** Fades a viewport's scroll bars out when the pointer has left its owner for
    five seconds, and shows them again as soon as it is back. Once the bars are hidden
    the timer rests until the pointer moves over the owner again. */
class HoverFadingScrollBars : public juce::Timer,
                              private juce::MouseListener
{
public:
    /** Milliseconds on a steady clock; the program's is JUCE's hi-res counter. */
    using Clock = std::function<double()>;

    HoverFadingScrollBars (juce::Viewport& viewport, juce::Component& owner, Clock clock);
    ~HoverFadingScrollBars() override;

    void setAlpha (float newAlpha);

    /** Records which bars the content needs; users call it from their resized. */
    void showScrollBars (bool vertical, bool horizontal);

    void timerCallback() override;

    /** One tick: `active` says whether the pointer hovers the owner or holds a bar. */
    void tick (bool active);

    float getAlpha() const noexcept { return alpha; }
    bool isHidden() const noexcept { return hidden; }

    static constexpr int hideAfterMs = 5000;
    static constexpr int tickMs = 50;

private:
    void mouseEnter (const juce::MouseEvent&) override { wake(); }
    void mouseMove (const juce::MouseEvent&) override { wake(); }
    void mouseDown (const juce::MouseEvent&) override { wake(); }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { wake(); }
    void wake();

    bool pointerIsThere() const;
    void setBarsShown (bool vertical, bool horizontal, bool allowVertical, bool allowHorizontal);

    juce::Viewport* viewport;
    juce::Component* owner;
    juce::Component::SafePointer<juce::Component> listenedTo;
    Clock clock;
    double lastActivityMs;
    float alpha = -1.0f;
    bool wantVertical;
    bool wantHorizontal;
    bool hidden = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoverFadingScrollBars)
};

/** Makes the fading bars of a viewport, fully visible, with their 50 ms timer
    running; the clock defaults to JUCE's hi-res millisecond counter. */
std::unique_ptr<HoverFadingScrollBars> makeHoverFadingScrollBars (juce::Viewport& viewport, juce::Component& owner,
                                                                  HoverFadingScrollBars::Clock clock = {});
