/*
 * Adds a menu bar and an about box to JUCE's standalone window and keeps its "Options" button out
 * of use. Layout goes through resized(), which lets JUCE place its own parts first, then hides the
 * button and puts the menu bar into the title bar.
 */
#include "Standalone/VeltoStandaloneWindow.h"

#include "Standalone/VeltoAboutWindow.h"

namespace
{
    juce::Colour windowBackground()
    {
        return juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    }
}

VeltoStandaloneWindow::VeltoStandaloneWindow (juce::PropertySet* settings, juce::MenuBarModel* menuModel)
    : juce::StandaloneFilterWindow ("Velto", windowBackground(), settings, false, {}, nullptr, {},
                                    false),   // MIDI devices are opened by the user, never on their own
      menuBar (std::make_unique<juce::MenuBarComponent> (menuModel))
{
    // Named in full because ResizableWindow has its own version, meant to warn against adding
    // children directly to the window.
    juce::Component::addAndMakeVisible (*menuBar);
    hideOptionsButton();
    // Calls made while the base class was being constructed could not reach this override, so the
    // menu bar gets its first bounds here.
    resized();
}

VeltoStandaloneWindow::~VeltoStandaloneWindow()
{
    aboutWindow = nullptr;
    menuBar = nullptr;
}

int VeltoStandaloneWindow::menuBarWidthFor (int windowWidth)
{
    // Leaves 150 pixels beside the menu bar within limits: a width of 300 gives 150, 200 gives 120
    // and 1000 gives 240.
    return juce::jlimit (120, 240, windowWidth - 150);
}

void VeltoStandaloneWindow::resized()
{
    juce::StandaloneFilterWindow::resized();
    hideOptionsButton();

    if (menuBar != nullptr)
        menuBar->setBounds (8, 3, menuBarWidthFor (getWidth()), juce::jmax (getTitleBarHeight() - 6, 18));
}

void VeltoStandaloneWindow::hideOptionsButton()
{
    for (auto* child : getChildren())
    {
        // The button is recognised by its text, so the comparison has to match JUCE's label
        // exactly.
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Options")
        {
            button->setVisible (false);
            button->setEnabled (false);
            button->setInterceptsMouseClicks (false, false);
        }
    }
}

void VeltoStandaloneWindow::showAboutWindow()
{
    if (aboutWindow == nullptr)
    {
        // Centred only when made, so a reopened box stays where the user moved it.
        aboutWindow = std::make_unique<VeltoAboutWindow>();
        aboutWindow->centreAroundComponent (this, aboutWindow->getWidth(), aboutWindow->getHeight());
    }

    aboutWindow->setVisible (true);
    aboutWindow->toFront (true);
}
