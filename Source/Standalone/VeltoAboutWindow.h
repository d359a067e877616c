#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The about box's content: name, version, credits, the maker's link, and the
    button that opens the notices of the open-source components. */
class VeltoAboutContent : public juce::Component
{
public:
    VeltoAboutContent();

    void resized() override;

    std::function<void()> onClose;

    juce::TextButton& getLinkButton() noexcept { return linkButton; }
    juce::TextButton& getLicencesButton() noexcept { return licencesButton; }
    juce::TextButton& getOkButton() noexcept { return okButton; }

private:
    juce::String linkAddress;
    juce::Label title, tagline, version, credits, notice;
    juce::TextButton linkButton;
    juce::Label support;
    juce::TextButton licencesButton { "Third-Party Licenses..." };
    juce::TextButton okButton { "OK" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltoAboutContent)
};

/** The about box of the standalone program: made once, then hidden and shown. */
class VeltoAboutWindow : public juce::DialogWindow
{
public:
    VeltoAboutWindow();

    void closeButtonPressed() override;

    VeltoAboutContent& getContent() noexcept { return *content; }

private:
    VeltoAboutContent* content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltoAboutWindow)
};

/** The notices of the open-source components in a read-only text view. */
class ThirdPartyLicensesContent : public juce::Component
{
public:
    ThirdPartyLicensesContent();

    void resized() override;

    juce::TextEditor& getText() noexcept { return text; }
    juce::TextButton& getOkButton() noexcept { return okButton; }

private:
    juce::Label title { {}, "Third-Party Licenses" };
    juce::TextEditor text;
    juce::TextButton okButton { "OK" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThirdPartyLicensesContent)
};

/** Opens a new notices window centred on `centreAround`; it deletes itself when closed. */
juce::DialogWindow* showThirdPartyLicenses (juce::Component* centreAround);
