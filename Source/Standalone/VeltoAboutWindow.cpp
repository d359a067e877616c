/*
 * Builds the about box and the third-party notices dialog, both laid out by cutting strips off a
 * shrinking rectangle. The about window is only ever hidden by its own code: the OK button reaches
 * it through the content's onClose callback, and the title bar's close button does the same
 * directly. The notices dialog is made anew for each click on the licences button and goes away by
 * leaving its modal state.
 */
#include "Standalone/VeltoAboutWindow.h"

#include "Widgets/EmbeddedResources.h"

namespace
{
    juce::Colour windowBackground()
    {
        return juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    }

    // The parent shows the label but does not own it, so the label has to be a member that lives
    // as long as the parent's use of it.
    void setUpLabel (juce::Component& parent, juce::Label& label, const juce::String& text, juce::Font font)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (font);
        label.setJustificationType (juce::Justification::centred);
        parent.addAndMakeVisible (label);
    }
}

VeltoAboutContent::VeltoAboutContent()
{
    setUpLabel (*this, title, "Velto", juce::Font (25.0f, juce::Font::bold));
    setUpLabel (*this, tagline, "MIDI Composition Instrument", juce::Font (15.0f));
    setUpLabel (*this, version, "Version 1.0.1", juce::Font (14.0f));
    setUpLabel (*this, credits, "Written by the Velto developers\nPublished by Marobellundi", juce::Font (14.0f));
    setUpLabel (*this, notice, "Velto is a product of Marobellundi.", juce::Font (12.5f));

    // The maker has no web page yet: the button stays disabled while there is
    // no address to open.
    linkButton.setButtonText ("Marobellundi on the web");
    linkButton.setEnabled (linkAddress.isNotEmpty());
    linkButton.onClick = [this] {
        if (linkAddress.isNotEmpty())
            juce::URL (linkAddress).launchInDefaultBrowser();
    };
    addAndMakeVisible (linkButton);

    setUpLabel (*this, support, "Support: through the Velto project's issue tracker", juce::Font (12.5f));

    licencesButton.onClick = [this] { showThirdPartyLicenses (this); };
    addAndMakeVisible (licencesButton);

    // The callback is read at click time, so the window can set it after this constructor has run.
    // The check matters because calling an empty std::function throws.
    okButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (okButton);

    // Comes last because a size change calls resized(), which places the children set up above.
    setSize (360, 328);
}

void VeltoAboutContent::resized()
{
    // The strips and the fixed size belong together: 328 less two margins of 22 leaves 284, the
    // rows from the top use 241 and the OK button 28, so 15 pixels stay free. A new or taller row
    // needs a larger height in the constructor.
    auto area = getLocalBounds().reduced (22);

    title.setBounds (area.removeFromTop (34));
    tagline.setBounds (area.removeFromTop (24));
    area.removeFromTop (5);
    version.setBounds (area.removeFromTop (22));
    area.removeFromTop (7);
    credits.setBounds (area.removeFromTop (42));
    notice.setBounds (area.removeFromTop (22));
    area.removeFromTop (5);
    linkButton.setBounds (area.removeFromTop (26).withSizeKeepingCentre (150, 24));
    support.setBounds (area.removeFromTop (22));
    area.removeFromTop (6);
    licencesButton.setBounds (area.removeFromTop (26).withSizeKeepingCentre (190, 24));
    okButton.setBounds (area.removeFromBottom (28).withSizeKeepingCentre (78, 26));
}

//==============================================================================
VeltoAboutWindow::VeltoAboutWindow()
    : juce::DialogWindow ("About Velto", windowBackground(), true, true),
      content (new VeltoAboutContent())
{
    setUsingNativeTitleBar (true);
    setResizable (false, false);
    content->onClose = [this] { setVisible (false); };
    // The window takes over the content, deletes it and, through `true`, fits itself to the
    // content's size. That keeps the raw `content` pointer valid for as long as the window lives.
    setContentOwned (content, true);
}

void VeltoAboutWindow::closeButtonPressed()
{
    // Hiding keeps the object alive, so its owner can show the same window again.
    setVisible (false);
}

//==============================================================================
ThirdPartyLicensesContent::ThirdPartyLicensesContent()
{
    title.setFont (juce::Font (18.0f, juce::Font::bold));
    title.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (title);

    text.setMultiLine (true, true);
    text.setReadOnly (true);
    text.setScrollbarsShown (true);
    text.setCaretVisible (false);
    // A fixed-width font keeps any columns and indents in the plain text aligned.
    text.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 11.5f, juce::Font::plain));
    text.setText (embeddedText ("third_party_licenses.txt"), false);
    addAndMakeVisible (text);

    // The content holds no pointer to its dialog, so it looks up the parent chain when clicked.
    // Outside a DialogWindow the button does nothing.
    okButton.onClick = [this] {
        if (auto* window = okButton.findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (0);
    };
    addAndMakeVisible (okButton);

    setSize (680, 520);
}

void ThirdPartyLicensesContent::resized()
{
    auto area = getLocalBounds().reduced (14);

    title.setBounds (area.removeFromTop (28));
    // The button's strip is taken off before the text gets the rest, so resizing the dialog
    // changes the text area and the button stays at the bottom.
    okButton.setBounds (area.removeFromBottom (28).withSizeKeepingCentre (80, 26));
    area.removeFromTop (8);
    area.removeFromBottom (8);
    text.setBounds (area);
}

juce::DialogWindow* showThirdPartyLicenses (juce::Component* centreAround)
{
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (new ThirdPartyLicensesContent());
    options.dialogTitle = "Velto - Third-Party Licenses";
    options.dialogBackgroundColour = windowBackground();
    options.componentToCentreAround = centreAround;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    options.useBottomRightCornerResizer = true;
    // Returns while the dialog is still open. The dialog deletes itself later, so a caller must
    // not keep the plain pointer beyond that.
    return options.launchAsync();
}
