/*
 * Runs the preset header: it turns clicks, knob moves and browser choices into calls on the
 * owner's callbacks, and on the tempo engine when one is set. resized first decides which elements
 * fit, then stores logoArea, signatureArea and plate, which paint reads later. After the preset
 * list or the current file changes, updateNavButtons brings the arrows into line. The quote button
 * depends on a file whose header is checked when availability is updated and whose entries are
 * read in full on each click.
 */
#include "Panels/Header/PresetHeader.h"

#include "Widgets/EmbeddedResources.h"
#include "Engine/PlaybackEngine.h"
#include "State/FileLocations.h"
#include "Widgets/Palette.h"

#include <cmath>

//==============================================================================
void QuotesFile::unscramble (juce::uint8* bytes, int length)
{
    // Decodes in place. The generator starts from a value mixed with the length and advances once
    // per byte, so a block must be decoded from its first byte with its exact stored length. The
    // unsigned wrap-around is part of the sequence.
    auto x = (juce::uint32) 0x56454C54u ^ (juce::uint32) length;

    for (int i = 0; i < length; ++i)
    {
        x = x * 1664525u + 1013904223u;
        // The top byte of the state is XORed in before the bits are rotated left by three; the
        // order matters. A stored value of 0x81 becomes 0x0C.
        const auto stored = (juce::uint8) (bytes[i] ^ (juce::uint8) (x >> 24));
        bytes[i] = (juce::uint8) ((stored << 3) | (stored >> 5));
    }
}

juce::File getQuotesFile()
{
    return getUserDataFolder().getChildFile ("VeltoExtras.bin");
}

namespace
{
    /** Opens the quotes file and checks size, magic and count; null when it does not pass. */
    std::unique_ptr<juce::FileInputStream> openQuotesFile (int& count)
    {
        const auto file = getQuotesFile();

        if (! file.existsAsFile())
            return nullptr;

        // The size is tested before the file is opened, so one too short for a header or too large
        // is turned away without being read.
        const auto size = file.getSize();

        if (size < QuotesFile::headerSize || size > QuotesFile::maxFileSize)
            return nullptr;

        auto in = std::make_unique<juce::FileInputStream> (file);

        if (! in->openedOk())
            return nullptr;

        // The header is read in file order: 8 bytes of magic, then a 4-byte little-endian count.
        // On success the stream stands at byte 12, where readQuotesFile expects the first entry's
        // length.
        char magic[8];

        if (in->read (magic, 8) != 8 || std::memcmp (magic, QuotesFile::magic, 8) != 0)
            return nullptr;

        juce::uint8 countBytes[4];

        if (in->read (countBytes, 4) != 4)
            return nullptr;

        // A count with its top bit set turns negative here and fails the lower limit. count may
        // already have been written when null is returned, so use it only with a stream.
        count = (int) juce::ByteOrder::littleEndianInt (countBytes);

        if (count < 1 || count > QuotesFile::maxCount)
            return nullptr;

        return in;
    }

    bool isStandalone() { return juce::JUCEApplicationBase::isStandaloneApp(); }
}

bool PresetHeader::quotesFileLooksValid()
{
    // Only the header is tested, so a file that passes can still have damaged entries;
    // readQuotesFile finds those. The stream is closed again at once.
    int count = 0;
    return openQuotesFile (count) != nullptr;
}

//==============================================================================
PresetHeader::PresetHeader()
{
    panicButton.setTooltip ("Stop All Notes");
    panicButton.setClickingTogglesState (false);
    keyboardButton.setTooltip ("Computer Keyboard Input");
    keyboardButton.setClickingTogglesState (true);
    quoteButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    quoteButton.setClickingTogglesState (false);

    // Transparent margins are cut off because paintLogoAndSignature scales by image height, and an
    // empty border would make the artwork smaller.
    logoImage = trimImage (embeddedImage ("velto_header_app_icon.png"));
    signatureImage = trimImage (embeddedImage ("velto_header_signature.png"));

    buildKnobs();

    panicButton.image = embeddedImage ("panic_icon.png");
    panicButton.repaint();
    panicButton.onClick = [this] { if (onPanicClicked != nullptr) onPanicClicked(); };

    keyboardButton.image = embeddedImage ("keyboard_icon.png");
    keyboardButton.setToggleState (false, juce::dontSendNotification);
    keyboardButton.setVisible (isStandalone());
    // The button has flipped its state by the time onClick runs, so the callback gets the new
    // state.
    keyboardButton.onClick = [this] {
        if (onComputerKeyboardToggled != nullptr)
            onComputerKeyboardToggled (keyboardButton.getToggleState());
    };

    saveButton.setTooltip ("Save Preset");
    saveButton.setImage (embeddedImage ("save_icon.png"));
    saveButton.onClick = [this] { if (onSavePresetClicked != nullptr) onSavePresetClicked(); };
    loadButton.setTooltip ("Load Preset");
    loadButton.setImage (embeddedImage ("load_icon.png"));
    loadButton.onClick = [this] { if (onLoadPresetClicked != nullptr) onLoadPresetClicked(); };

    quoteButton.setVisible (false);
    quoteButton.onClick = [this] { showQuote(); };

    previousButton.onClick = [this] { stepPreset (-1); };
    nextButton.onClick = [this] { stepPreset (1); };

    buildBrowser();

    // The box is asynchronous, so showQuote returns while it is still open.
    showQuoteBox = [this] (const juce::String& title, const juce::String& text) {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, text, "OK", this);
    };

    addAndMakeVisible (tempoKnob);
    addAndMakeVisible (transposeKnob);
    addAndMakeVisible (panicButton);
    addAndMakeVisible (keyboardButton);
    // Added without being made visible; updateQuoteButton or resized shows it once quotes are
    // available and the logo has room.
    addChildComponent (quoteButton);
    addAndMakeVisible (browser);
    addAndMakeVisible (previousButton);
    addAndMakeVisible (nextButton);
    addAndMakeVisible (saveButton);
    addAndMakeVisible (loadButton);
    // addAndMakeVisible has just switched both on, so this has to come after it to hide them
    // outside the standalone app.
    tempoKnob.setVisible (isStandalone());
    keyboardButton.setVisible (isStandalone());
}

void PresetHeader::buildKnobs()
{
    auto& tempoSlider = tempoKnob.getSlider();
    // The range comes first, or the starting value would be clamped to the slider's default range.
    // The value is set on the slider itself and silently, so neither callback fires, and the setup
    // call that follows brings the label up to date.
    tempoSlider.setRange (40.0, 200.0, 1.0);
    tempoSlider.setValue (120.0, juce::dontSendNotification);
    tempoKnob.setup (
        "Tempo", [] (int v) { return juce::String (v); }, true);
    tempoSlider.setTooltip ("Tempo");
    tempoKnob.getLabel().setTooltip ("Tempo");
    // The engine has the new tempo before onTempoChanged runs, so a handler that looks at the
    // engine sees the current value.
    tempoKnob.onValueChanged = [this] (int value) {
        if (tempoEngine != nullptr)
            tempoEngine->setTempo (value);

        if (onTempoChanged != nullptr)
            onTempoChanged();
    };

    auto& transposeSlider = transposeKnob.getSlider();
    transposeSlider.setRange (-7.0, 7.0, 1.0);
    transposeSlider.setValue (0.0, juce::dontSendNotification);
    // Gives "+3 st", "0 st" and "-2 st": the plus is added by hand, the minus comes with the
    // number.
    transposeKnob.setup (
        "Transpose", [] (int v) { return (v > 0 ? "+" : "") + juce::String (v) + " st"; }, true);
    transposeSlider.setTooltip ("Transpose");
    transposeKnob.getLabel().setTooltip ("Transpose");
    transposeKnob.onValueChanged = [this] (int value) {
        if (onTransposeChanged != nullptr)
            onTransposeChanged (value);
    };
}

void PresetHeader::buildBrowser()
{
    auto& browserButton = browser.button;
    browserButton.setLookAndFeel (&getPresetHeaderBrowserLookAndFeel());
    browserButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    browserButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    browserButton.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    browserButton.setColour (juce::TextButton::textColourOffId, juce::Colours::black.withAlpha (0.88f));
    browserButton.setColour (juce::TextButton::textColourOnId, juce::Colours::black.withAlpha (0.88f));

    browser.setRootFolder (getPresetsFolder());
    browser.setWildcard ("*.vltp");
    // The arrows are refreshed before the callback. If the handler rejects the file through
    // revertPresetChoice, the refresh made there is the last one and stands.
    browser.onFileChosen = [this] (const juce::File& file) {
        updateNavButtons();

        if (onPresetFileChosen != nullptr)
            onPresetFileChosen (file);
    };
    browser.onInitialisePreset = [this] { showInitialiseDialog(); };
}

PresetHeader::~PresetHeader()
{
    // Detaches the shared look while the button still exists.
    browser.button.setLookAndFeel (nullptr);
}

//==============================================================================
void PresetHeader::setCurrentPresetName (const juce::String& name)
{
    // A blank name leaves the current choice alone and merely refreshes the arrows.
    const auto trimmed = name.trim();

    if (trimmed.isNotEmpty())
    {
        juce::File match;

        // Searches the list as it stands, without a rescan. The comparison is case-sensitive and
        // ignores the extension, and the first match wins.
        for (const auto& file : browser.files)
        {
            if (file.getFileNameWithoutExtension() == trimmed)
            {
                match = file;
                break;
            }
        }

        // A default File means nothing matched. Exactly one of currentFile and pendingName is
        // filled: the file when it is in the list, otherwise the bare name, so a preset without a
        // listed file can still be named.
        if (match != juce::File())
        {
            browser.currentFile = match;
            browser.pendingName.clear();
        }
        else
        {
            browser.currentFile = juce::File();
            browser.pendingName = trimmed;
        }

        browser.updateButtonText();
    }

    updateNavButtons();
}

void PresetHeader::setTempoEngine (PlaybackEngine* engine)
{
    tempoEngine = engine;

    // A new engine gets the knob's tempo at once rather than at the next knob move. Passing null
    // detaches the engine, and the knob then just reports its changes.
    if (engine != nullptr)
        engine->setTempo ((int) tempoKnob.getValue());
}

void PresetHeader::updateNavButtons()
{
    // A negative index means the current preset is not in the list, and both arrows go off. There
    // is no wrap-around: of three files, index 0 enables just next and index 2 just previous.
    const auto index = browser.getCurrentIndex();
    const auto count = (int) browser.files.size();
    previousButton.setEnabled (index > 0);
    nextButton.setEnabled (index >= 0 && index < count - 1);
}

void PresetHeader::updatePresetFolder()
{
    browser.setRootFolder (getPresetsFolder());
    browser.setWildcard ("*.vltp");
    // The rescan needs the folder and wildcard set above, and the arrows need the list it
    // produces.
    browser.rescan();
    updateNavButtons();
}

void PresetHeader::selectPresetFile (const juce::File& file)
{
    browser.selectFile (file, false);
    updateNavButtons();
}

void PresetHeader::revertPresetChoice()
{
    browser.revertChoice();
    updateNavButtons();
}

void PresetHeader::stepPreset (int direction)
{
    // A rescan can move the current file to another position, so it has to come before the index
    // and count are read.
    if (browser.needsRescan)
        browser.rescan();

    const auto index = browser.getCurrentIndex();
    const auto count = (int) browser.files.size();

    // The bounds match those in updateNavButtons, so a step past either end does nothing, and
    // index - 1 cannot drop below zero. Only the sign of direction counts.
    if (direction < 0 && index > 0)
        browser.selectFile (browser.files[(size_t) index - 1], true);
    else if (direction > 0 && index >= 0 && index < count - 1)
        browser.selectFile (browser.files[(size_t) index + 1], true);

    updateNavButtons();
}

void PresetHeader::showInitialiseDialog()
{
    // The box is asynchronous and the header may be deleted while it is open. The callback
    // therefore holds a safe pointer and tests it before touching the hook; result 1 is the
    // confirming button.
    juce::Component::SafePointer<PresetHeader> safeThis (this);
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "Initialize Preset",
                                        "Initialize preset? All current blocks and settings will be cleared.",
                                        "Initialize", "Cancel", nullptr,
                                        juce::ModalCallbackFunction::create ([safeThis] (int result) {
                                            if (result == 1 && safeThis != nullptr && safeThis->onInitialisePreset != nullptr)
                                                safeThis->onInitialisePreset();
                                        }));
}

//==============================================================================
void PresetHeader::updateQuoteButton (bool allowed)
{
    // valid says whether quotes can be offered at all, show also asks for room at the logo. With
    // allowed false the file is not opened.
    const auto valid = allowed && quotesFileLooksValid();
    const auto show = valid && ! logoArea.isEmpty();

    // With availability unchanged, just the visibility can differ, and layout and repaint are
    // skipped.
    if (valid == quotesAvailable)
    {
        quoteButton.setVisible (show);
        return;
    }

    // Must be stored before resized, which reads it to set the button's visibility again.
    quotesAvailable = valid;
    quoteButton.setVisible (show);
    resized();
    repaint();
}

bool PresetHeader::readQuotesFile()
{
    // All or nothing: a short read, a bad length or invalid text empties the list and returns
    // false, so no half-read set is left behind.
    quotes.clear();
    int count = 0;
    auto in = openQuotesFile (count);

    if (in == nullptr)
        return false;

    // One buffer of the largest permitted entry serves all entries, which is why the length is
    // checked before each read.
    juce::HeapBlock<juce::uint8> buffer ((size_t) QuotesFile::maxEntryLength);

    for (int entry = 0; entry < count; ++entry)
    {
        juce::uint8 lengthBytes[4];

        if (in->read (lengthBytes, 4) != 4)
        {
            quotes.clear();
            return false;
        }

        const auto length = (int) juce::ByteOrder::littleEndianInt (lengthBytes);

        // The order of the tests matters: the read comes last and runs only when the length fits
        // the buffer.
        if (length < 1 || length > QuotesFile::maxEntryLength || in->read (buffer.get(), length) != length)
        {
            quotes.clear();
            return false;
        }

        // The stored bytes are not yet text, so the UTF-8 test below makes sense only after this
        // step.
        QuotesFile::unscramble (buffer.get(), length);

        // Text that is not UTF-8 marks a damaged file, like a bad length.
        if (! juce::CharPointer_UTF8::isValidString ((const char*) buffer.get(), length))
        {
            quotes.clear();
            return false;
        }

        const auto text = juce::String::fromUTF8 ((const char*) buffer.get(), length).trim();

        // An entry of nothing but white space is skipped without failing the file; if no others
        // remain, the final line returns false.
        if (text.isNotEmpty())
            quotes.add (text);
    }

    return ! quotes.isEmpty();
}

int PresetHeader::pickQuoteIndex()
{
    // With a single quote the loop below could repeat for ever once index 0 had been shown.
    if (quotes.size() < 2)
        return 0;

    auto& random = juce::Random::getSystemRandom();
    int index;

    // Draws again until the index differs from the last one: with three quotes and 1 shown last, 0
    // and 2 are equally likely. A last index outside the list excludes nothing.
    do
        index = random.nextInt (quotes.size());
    while (index == lastQuoteIndex);

    return index;
}

void PresetHeader::showQuote()
{
    if (! quotesAvailable)
        return;

    // The file is read afresh on each click, so it may have gone or changed since the button
    // appeared. On failure the button is withdrawn instead of showing an empty box.
    if (! readQuotesFile())
    {
        updateQuoteButton (false);
        return;
    }

    lastQuoteIndex = pickQuoteIndex();

    if (showQuoteBox != nullptr)
        showQuoteBox ("Warning", quotes[lastQuoteIndex]);
}

//==============================================================================
/** Which of the header's elements are shown: dropped one by one in a fixed order until
    the name plate keeps 132 px, the save button last of all below 56 px. */
struct PresetHeader::ShownElements
{
    int knobSize = 0;
    bool logo = true, signature = true, arrows = true, load = true, save = true, panic = true, transpose = true;
    bool keyboard = false, tempo = false;

    ShownElements (int width, int knobSizeToUse, bool standalone)
        : knobSize (knobSizeToUse), keyboard (standalone), tempo (standalone)
    {
        // The first entry is the first to go. With a width of 500, knobs of 38 and everything
        // shown, 500 - 208 - 192 leaves 100, so tempo goes, frees 44 and the loop stops at 144.
        // Outside the standalone app the first two are already off, and their turns change
        // nothing.
        bool* dropOrder[] = { &tempo, &keyboard, &transpose, &panic, &signature, &logo, &arrows, &load };

        for (auto* element : dropOrder)
        {
            if (width - leftNeed() - rightWidths (true) >= 132)
                break;

            *element = false;
        }

        // This can apply only when all eight others are gone. The left part then needs 6 + 30, so
        // the save button disappears below a width of 92.
        if (width - leftNeed() - rightWidths (true) < 56)
            save = false;
    }

    int leftNeed() const
    {
        // These widths mirror the layout code and must change with it: 42 is the logo's 40 plus a
        // gap of 2, 78 the signature's 72 plus 6, and the single 6 is the plate's inner margin of
        // 3 on both sides.
        return (logo ? 42 : 0) + (signature ? 78 : 0) + 6 + (arrows ? 22 : 0) + (load ? 30 : 0) + (save ? 30 : 0);
    }

    int rightWidths (bool withTrailingGap) const
    {
        int sum = 0, shown = 0;

        // Each shown element after the first brings a gap of 6. Panic and transpose with a 38 px
        // knob give 40 + 44 = 84, or 90 with the trailing gap that parts the group from the plate.
        for (auto [isShown, width] :
             { std::pair<bool, int> { panic, 40 }, { transpose, knobSize }, { keyboard, 52 }, { tempo, knobSize } })
        {
            if (isShown)
            {
                sum += width + (shown > 0 ? 6 : 0);
                ++shown;
            }
        }

        return sum + (withTrailingGap && shown > 0 ? 6 : 0);
    }
};

namespace
{
    /** Takes up to `nominal` px from the left of a run, then a gap of up to `gap` px while
        some of the run is left and `gapAllowed`; returns the part taken. */
    juce::Range<int> takeFromLeft (int& left, int& rest, int nominal, int gap, bool gapAllowed)
    {
        // left and rest are moved on for the next call. With 100 px left, a nominal 40 and a gap
        // of 2, 40 are returned and 58 remain; with 30 px left, all 30 are returned and no gap
        // follows.
        const auto width = juce::jmin (rest, nominal);
        const auto taken = juce::Range<int>::withStartAndLength (left, width);
        left += width;
        rest -= width;

        if (rest > 0 && gapAllowed)
        {
            const auto g = juce::jmin (gap, rest);
            left += g;
            rest -= g;
        }

        return taken;
    }
}

void PresetHeader::resized()
{
    const auto bounds = getLocalBounds();
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const auto cx = x + 4;
    // For a header of 600 x 60 this gives cw 592, ch 48, kh 40 and a knob size of 38. The clamps
    // keep a very small header from producing negative sizes.
    auto cw = juce::jmax (w - 8, 0);
    const auto ch = juce::jmax (h - 12, 0);
    const auto kh = juce::jmax (ch - 8, 0);
    const auto ky = y + 10;
    const auto ks = juce::jmin (38, kh);

    const ShownElements shown (cw, ks, isStandalone());

    tempoKnob.setVisible (shown.tempo);
    keyboardButton.setVisible (shown.keyboard);
    transposeKnob.setVisible (shown.transpose);
    panicButton.setVisible (shown.panic);
    previousButton.setVisible (shown.arrows);
    nextButton.setVisible (shown.arrows);
    loadButton.setVisible (shown.load);
    saveButton.setVisible (shown.save);

    // The right group, laid from the right edge leftwards.
    const auto rw = juce::jmin (shown.rightWidths (false), cw);
    // The right group's width is reserved first; the sum passed on the next line is still the
    // original right edge.
    cw -= rw;
    layOutRightGroup (shown, cx + cw + rw, rw, ky, kh);

    if (cw > 0 && kh > 0)
        cw -= juce::jmin (6, cw);

    // The left part, from the left edge rightwards.
    auto left = cx;
    auto rest = cw;

    if (shown.logo)
    {
        const auto taken = takeFromLeft (left, rest, 40, 2, kh > 0);
        logoArea = { taken.getStart(), y + 6, taken.getLength(), ch };
    }
    else
    {
        // An empty area keeps paint from drawing there and updateQuoteButton from showing its
        // button.
        logoArea = {};
    }

    // The quote button covers the logo area exactly, so a click on the logo opens a quote.
    quoteButton.setBounds (logoArea);
    quoteButton.setVisible (quotesAvailable && shown.logo && ! logoArea.isEmpty());

    if (shown.signature)
    {
        const auto taken = takeFromLeft (left, rest, 72, 6, kh > 0);
        signatureArea = { taken.getStart(), y, taken.getLength(), h };
    }
    else
    {
        signatureArea = {};
    }

    // The plate gets whatever the other parts left over. It must be set before layOutPlate, which
    // places the browser and buttons inside it.
    plate = { left, ky, rest, kh };
    layOutPlate (shown, ky, kh);
}

void PresetHeader::layOutRightGroup (const ShownElements& shown, int right, int width, int ky, int kh)
{
    auto rest = width;

    // Works from right to left, moving right and rest along after each element. In a 600 px header
    // with all four shown, tempo spans 558 to 596, keyboard 500 to 552, transpose 456 to 494 and
    // panic 410 to 450. Hidden elements take neither width nor gap.
    const auto placeRight = [&] (juce::Component& c, bool isShown, int nominal) {
        if (! isShown)
        {
            c.setBounds ({});
            return;
        }

        const auto w = juce::jmin (rest, nominal);
        c.setBounds (right - w, ky, w, kh);
        right -= w;
        rest -= w;
        const auto gap = juce::jmin (6, rest);
        right -= gap;
        rest -= gap;
    };

    placeRight (tempoKnob, shown.tempo, shown.knobSize);
    placeRight (keyboardButton, shown.keyboard, 52);
    placeRight (transposeKnob, shown.transpose, shown.knobSize);
    placeRight (panicButton, shown.panic, 40);
}

void PresetHeader::layOutPlate (const ShownElements& shown, int ky, int kh)
{
    const auto iw = juce::jmax (plate.getWidth() - 6, 0);
    const auto ih = juce::jmax (kh - 6, 0);
    const auto buttonsNeed = (shown.arrows ? 22 : 0) + (shown.load ? 30 : 0) + (shown.save ? 30 : 0);
    // The buttons claim their widths first and the browser gets the remainder. A plate of 280 has
    // 274 inside; less 82 for the buttons, that leaves 192. When the buttons need more than there
    // is, the browser drops to zero and placeInPlate cuts the later buttons short.
    const auto browserWidth = juce::jlimit (0, iw, iw - buttonsNeed);
    browser.setBounds (plate.getX() + 3, ky + 3, browserWidth, ih);

    auto bx = plate.getX() + 3 + browserWidth;
    auto rest = iw - browserWidth;

    const auto placeInPlate = [&] (bool isShown, int nominal) -> juce::Rectangle<int> {
        if (! isShown)
            return {};

        const auto width = juce::jmin (rest, nominal);
        const juce::Rectangle<int> r (bx, ky + 3, width, ih);
        bx += width;
        rest -= width;
        return r;
    };

    const auto arrowArea = placeInPlate (shown.arrows, 22);
    // Both arrows share one column. An odd height gives the extra pixel to the lower one: 35
    // splits into 17 and 18.
    previousButton.setBounds (arrowArea.withHeight (ih / 2));
    nextButton.setBounds (arrowArea.withTrimmedTop (ih / 2));

    // With the arrows hidden the area has no width, but withHeight still gives it a height, so
    // both get truly empty bounds.
    if (! shown.arrows)
    {
        previousButton.setBounds ({});
        nextButton.setBounds ({});
    }

    loadButton.setBounds (placeInPlate (shown.load, 30));
    saveButton.setBounds (placeInPlate (shown.save, 30));
}

//==============================================================================
juce::Image PresetHeader::trimImage (const juce::Image& image)
{
    if (! image.isValid())
        return image;

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    // The limits start inverted, so the first pixel that counts sets all four. Alpha below 7 of
    // 255 is treated as empty, which keeps a faint haze from widening the crop.
    int minX = image.getWidth(), minY = image.getHeight(), maxX = -1, maxY = -1;

    for (int py = 0; py < image.getHeight(); ++py)
    {
        for (int px = 0; px < image.getWidth(); ++px)
        {
            if (data.getPixelColour (px, py).getAlpha() >= 7)
            {
                minX = juce::jmin (minX, px);
                maxX = juce::jmax (maxX, px);
                minY = juce::jmin (minY, py);
                maxY = juce::jmax (maxY, py);
            }
        }
    }

    // No pixel counted, so there is nothing to crop to and the image is returned as it is.
    if (maxX < 0)
        return image;

    // The limits are inclusive, hence the + 1: columns 10 to 19 are 10 wide. A clipped image still
    // refers to the full one's pixels, and the copy gives the crop its own.
    return image.getClippedImage ({ minX, minY, maxX - minX + 1, maxY - minY + 1 }).createCopy();
}

juce::Image PresetHeader::resampleImage (const juce::Image& source, int tw, int th)
{
    if (! source.isValid() || tw <= 0 || th <= 0)
        return {};

    auto image = source.createCopy();

    // Large reductions go in halves so that fine detail is averaged in rather than skipped. From
    // 512 to 80 square the sizes are 256 and 128, and the last step below makes it 80.
    while (image.getWidth() >= 2 * tw && image.getHeight() >= 2 * th)
        image = image.rescaled (juce::jmax (tw, image.getWidth() / 2), juce::jmax (th, image.getHeight() / 2),
                                juce::Graphics::highResamplingQuality);

    if (image.getWidth() != tw || image.getHeight() != th)
        image = image.rescaled (tw, th, juce::Graphics::highResamplingQuality);

    // The more the height is reduced, the more soft edges are strengthened. Up to a factor of 2
    // the exponent p is 1 and nothing changes; at 3.25 it is 0.89, and from 4.5 on it stays at
    // 0.78.
    const auto d = ((double) source.getHeight() / (double) th - 2.0) / 2.5;
    const auto p = d < 0.0 ? 1.0 : 1.0 - juce::jmin (1.0, d) * 0.22;

    if (p < 0.999)
    {
        // The new alpha values need a format with an alpha channel to be stored in.
        image = image.convertedToFormat (juce::Image::ARGB);
        juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

        for (int py = 0; py < image.getHeight(); ++py)
        {
            for (int px = 0; px < image.getWidth(); ++px)
            {
                const auto c = data.getPixelColour (px, py);
                const auto a = c.getFloatAlpha();

                // An exponent below 1 raises partial alpha, for instance 0.5 to about 0.58 at p =
                // 0.78, so thin strokes stay visible. Fully clear and fully opaque pixels would
                // come out the same and are passed over.
                if (a > 0.0f && a < 1.0f)
                    data.setPixelColour (px, py, c.withAlpha ((float) std::pow ((double) a, p)));
            }
        }
    }

    return image;
}

void PresetHeader::paint (juce::Graphics& g)
{
    if (plate.isEmpty())
        return;

    const auto px = (float) plate.getX(), py = (float) plate.getY();
    const auto pw = (float) plate.getWidth(), ph = (float) plate.getHeight();

    g.setColour (juce::Colours::black.withAlpha (0.22f));
    // The shadow is drawn first and 1.5 px lower, so the plate covers all but a strip along its
    // bottom edge.
    g.fillRoundedRectangle (px, py + 1.5f, pw, ph, 6.0f);

    juce::ColourGradient plateFill (Palette::plateTop, 0.0f, py, Palette::plateBottom, 0.0f, py + ph, false);
    plateFill.addColour (0.42, Palette::plateUpper);
    plateFill.addColour (0.68, Palette::plateLower);
    g.setGradientFill (plateFill);
    g.fillRoundedRectangle (px, py, pw, ph, 6.0f);

    g.setColour (juce::Colours::black.withAlpha (0.48f));
    g.drawRoundedRectangle (px + 0.5f, py + 0.5f, juce::jmax (pw - 1.0f, 0.0f), juce::jmax (ph - 1.0f, 0.0f), 6.0f, 1.0f);

    // The face lies 2 px inside the plate, leaving the plate's own gradient as a frame. The lines
    // and dividers that follow are placed relative to the face.
    const auto ix = px + 2.0f, iy = py + 2.0f;
    const auto iw = juce::jmax (pw - 4.0f, 0.0f), ih = juce::jmax (ph - 4.0f, 0.0f);
    juce::ColourGradient face (Palette::plateFaceTop, 0.0f, iy, Palette::plateFaceBottom, 0.0f, iy + ih, false);
    face.addColour (0.52, Palette::plateFaceMiddle);
    g.setGradientFill (face);
    g.fillRoundedRectangle (ix, iy, iw, ih, 4.0f);

    g.setColour (juce::Colours::white.withAlpha (0.18f));
    g.drawLine (ix + 4.0f, iy + 1.0f, ix + iw - 4.0f, iy + 1.0f, 1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.22f));
    g.drawLine (ix + 4.0f, iy + ih - 1.0f, ix + iw - 4.0f, iy + ih - 1.0f, 1.0f);

    g.setColour (juce::Colours::black.withAlpha (0.18f));
    g.drawRoundedRectangle (ix + 3.0f, iy + 3.0f, juce::jmax (iw - 6.0f, 0.0f), juce::jmax (ih - 6.0f, 0.0f), 3.0f, 1.0f);
    g.setColour (Palette::plateGlint.withAlpha (0.2f));
    g.drawRoundedRectangle (ix + 4.0f, iy + 4.0f, juce::jmax (iw - 8.0f, 0.0f), juce::jmax (ih - 8.0f, 0.0f), 2.5f, 0.8f);

    // A groove is drawn at the left edge of each listed button. The next arrow is left out because
    // it shares its left edge with the previous one.
    for (auto* button : { static_cast<juce::Component*> (&previousButton), static_cast<juce::Component*> (&saveButton),
                          static_cast<juce::Component*> (&loadButton) })
    {
        if (! button->isVisible() || button->getBounds().isEmpty())
            continue;

        const auto c = (float) button->getX() - 0.5f;

        // Skips a groove that would run into the face's edges when the plate is narrow.
        if (ix + 4.0f < c && c < ix + iw - 4.0f)
        {
            g.setColour (juce::Colours::black.withAlpha (0.24f));
            g.drawLine (c, iy + 3.0f, c, iy + ih - 3.0f, 1.0f);
            g.setColour (juce::Colours::white.withAlpha (0.12f));
            g.drawLine (c + 1.0f, iy + 3.0f, c + 1.0f, iy + ih - 3.0f, 1.0f);
        }
    }

    // Both are drawn or neither. Valid images also have a height above zero, which the divisions
    // in paintLogoAndSignature rely on.
    if (logoArea.isEmpty() || signatureArea.isEmpty() || ! logoImage.isValid() || ! signatureImage.isValid())
        return;

    paintLogoAndSignature (g);
}

/** The logo and the signature, resampled once for each size and pixel scale they are drawn at. */
void PresetHeader::paintLogoAndSignature (juce::Graphics& g)
{
    // Height sets the size and width follows the image's proportions: a 120 x 60 image at 40 high
    // becomes 80 wide. In a very low header the height can reach zero or less; resampleImage then
    // returns an invalid image, which drawCentred skips.
    const auto logoH = (float) juce::jmin (logoArea.getHeight() - 2, 40);
    const auto logoW = logoH * (float) logoImage.getWidth() / (float) logoImage.getHeight();
    const auto sigH = (float) juce::jmin (getHeight(), 48);
    const auto sigW = sigH * (float) signatureImage.getWidth() / (float) signatureImage.getHeight();
    // The images are prepared in physical pixels: at a scale of 2, a logo 40 high is resampled to
    // 80.
    const auto scale = juce::jlimit (1.0f, 4.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int sizes[4] = { juce::roundToInt (logoW * scale), juce::roundToInt (logoH * scale),
                           juce::roundToInt (sigW * scale), juce::roundToInt (sigH * scale) };

    // Repaints at the same size and scale reuse the cached images, as resampling goes through
    // every pixel. Both are renewed together, since they share one record of sizes.
    if (std::memcmp (sizes, scaledSizes, sizeof (sizes)) != 0 || ! scaledLogo.isValid() || ! scaledSignature.isValid())
    {
        scaledLogo = resampleImage (logoImage, sizes[0], sizes[1]);
        scaledSignature = resampleImage (signatureImage, sizes[2], sizes[3]);
        std::memcpy (scaledSizes, sizes, sizeof (sizes));
    }

    // Images are drawn with the current colour's opacity, and the plate's last colour may have
    // been almost transparent.
    g.setColour (juce::Colours::white);

    const auto drawCentred = [&g, scale] (const juce::Image& image, juce::Rectangle<int> area) {
        if (! image.isValid())
            return;

        // Dividing by the scale returns to layout units, so each prepared pixel covers one
        // physical pixel as long as the scale was not clamped.
        const auto w = (float) image.getWidth() / scale, h = (float) image.getHeight() / scale;
        const auto target = juce::Rectangle<float> (w, h).withCentre (area.toFloat().getCentre());
        g.drawImage (image, target);
    };

    drawCentred (scaledLogo, logoArea);
    drawCentred (scaledSignature, signatureArea);
}
