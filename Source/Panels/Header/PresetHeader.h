#pragma once

#include "Widgets/IconActionButton.h"
#include "Panels/Header/HeaderWidgets.h"
#include "Widgets/VeltoFileBrowser.h"

#include <functional>

class PlaybackEngine;

/*  The optional quotes file "VeltoExtras.bin" in the user data folder, only ever
    read. Little-endian: the magic "VLTXQ001", a signed 32-bit count 1..5000, then
    `count` entries of a signed 32-bit length 1..8192 and that many scrambled
    bytes; 12 bytes to 4 MB in all.

    Scramble: byte i of an entry (i from 0) is stored as ror3 (plain[i]) XOR k[i],
    where ror3 rotates the 8 bits right by three and k[i] is bits 24..31 of the
    state of x = x * 1664525 + 1013904223 (32-bit), started at x = 0x56454C54 XOR
    the entry's length and stepped once before each byte. */
namespace QuotesFile
{
    constexpr const char* magic = "VLTXQ001";
    constexpr int headerSize = 12;
    constexpr juce::int64 maxFileSize = 4 * 1024 * 1024;
    constexpr int maxCount = 5000;
    constexpr int maxEntryLength = 8192;

    /** Turns an entry's stored bytes back into its text bytes, in place. */
    void unscramble (juce::uint8* bytes, int length);
}

/** "VeltoExtras.bin" in the user data folder; creates nothing. */
juce::File getQuotesFile();

/**
    The bar across the top of the editor: the emblem (which doubles as the
    quotes button), the signature, a brass plate with the preset browser, its
    arrows and the load and save buttons, and on the right the panic button, the
    transpose knob and, in the standalone program, the computer-keyboard button
    and the tempo knob. Every action leaves through one of its callbacks.
*/
class PresetHeader : public juce::Component
{
public:
    PresetHeader();
    ~PresetHeader() override;

    std::function<void (const juce::File&)> onPresetFileChosen;
    std::function<void()> onTempoChanged;
    std::function<void (bool)> onComputerKeyboardToggled;
    std::function<void()> onPanicClicked;
    std::function<void (int)> onTransposeChanged;
    std::function<void()> onSavePresetClicked;
    std::function<void()> onLoadPresetClicked;
    std::function<void()> onInitialisePreset;

    PresetTempoKnob tempoKnob;
    PresetTempoKnob transposeKnob;
    PanicIconButton panicButton { "MidiPanic" };
    KeyboardIconButton keyboardButton { "KeyboardInput" };
    ExternalQuoteIconButton quoteButton { "AppIconAction" };
    VeltoFileBrowser browser;
    PresetNavButton previousButton { false }, nextButton { true };
    IconActionButton saveButton, loadButton;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void setCurrentPresetName (const juce::String& name);
    void setTempoEngine (PlaybackEngine* engine);
    void updateQuoteButton (bool allowed);
    bool readQuotesFile();
    void showInitialiseDialog();
    void updateNavButtons();
    void updatePresetFolder();
    void selectPresetFile (const juce::File& file);
    /** Within onPresetFileChosen: the chosen preset could not be loaded, so the browser
        shows and ticks the preset it showed before. */
    void revertPresetChoice();
    void stepPreset (int direction);

    /** The quote action of a click: reads the file and shows one entry. */
    void showQuote();

    /** Whether the quotes file passes the cheap check (header only). */
    static bool quotesFileLooksValid();

    /** The entry to show next: never the last one twice in a row. */
    int pickQuoteIndex();

    juce::Rectangle<int> getPlateBounds() const noexcept { return plate; }
    juce::Rectangle<int> getLogoArea() const noexcept { return logoArea; }
    juce::Rectangle<int> getSignatureArea() const noexcept { return signatureArea; }
    bool areQuotesAvailable() const noexcept { return quotesAvailable; }
    const juce::StringArray& getQuotes() const noexcept { return quotes; }
    int getLastQuoteIndex() const noexcept { return lastQuoteIndex; }
    PlaybackEngine* getTempoEngine() const noexcept { return tempoEngine; }

    /** The seam through which the quote box is shown (title, text); tests replace it. */
    std::function<void (const juce::String&, const juce::String&)> showQuoteBox;

    /** Reduces an image in halving steps, then boosts the alpha of soft edges. */
    static juce::Image resampleImage (const juce::Image& source, int targetWidth, int targetHeight);

    /** The smallest part of an image that holds every pixel with an alpha of 7 or more. */
    static juce::Image trimImage (const juce::Image& image);

private:
    /** The tempo and transpose knobs, and the preset browser with its menu's handlers. */
    void buildKnobs();
    void buildBrowser();

    struct ShownElements;
    void layOutRightGroup (const ShownElements&, int right, int width, int ky, int kh);
    void layOutPlate (const ShownElements&, int ky, int kh);
    void paintLogoAndSignature (juce::Graphics&);

    juce::Rectangle<int> plate, logoArea, signatureArea;
    juce::Image logoImage, signatureImage;
    juce::Image scaledLogo, scaledSignature;
    int scaledSizes[4] = { 0, 0, 0, 0 };
    bool quotesAvailable = false;
    juce::StringArray quotes;
    int lastQuoteIndex = -1;
    PlaybackEngine* tempoEngine = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetHeader)
};
