/*
 * Drives PresetHeader, first alone and later inside a plug-in editor, and compares its layout,
 * texts and callbacks with fixed expectations. A TemporaryHome comes first in the tests, because
 * the presets folder and the quotes file are found through global functions and must be in place
 * before a header or editor looks at them. The helpers at the top build quotes files byte by byte,
 * so that a test can damage one chosen field, and collect the bar's visibility into one struct for
 * the width table. Clicks go through a mouse driver on a component placed on the desktop, while
 * other steps call the header's methods or callbacks directly.
 */
#include "support/GuiTestSupport.h"

#include "Editor/EditorPanels.h"
#include "Editor/VeltoAudioProcessorEditor.h"
#include "Processor/VeltoAudioProcessor.h"
#include "State/FileLocations.h"
#include "Panels/Header/PresetHeader.h"
#include "State/TemporaryHome.h"
#include "support/RunMode.h"
#include "Widgets/Palette.h"

// The preset bar: what shows at which width, the knobs' texts, the panic and
// arrow buttons, and the quotes button with its file.

namespace
{
    using Rect = juce::Rectangle<int>;

    /** Writes a quotes file the way the program reads it (the inverse of its unscramble). */
    juce::MemoryBlock makeQuotesFile (const juce::StringArray& entries, const char* magic = QuotesFile::magic, int count = -1)
    {
        // The layout is 8 magic bytes, a 4-byte count, then a 4-byte length and the scrambled
        // bytes for each entry. The first entry's length therefore sits at offset 12, which the
        // damage cases below rely on.
        juce::MemoryOutputStream out;
        out.write (magic, 8);
        // A negative count stands for the true number of entries. Other values are written as
        // given, so a file can claim 2 entries while holding 1.
        out.writeInt (count < 0 ? entries.size() : count);

        for (const auto& entry : entries)
        {
            // The length counts UTF-8 bytes, not characters: an a-umlaut adds 2.
            const auto utf8 = entry.toStdString();
            const auto length = (int) utf8.size();
            out.writeInt (length);
            // The key stream restarts for each entry and is seeded with the entry's byte length,
            // so a reader needs the right length before it can recover even the first byte.
            auto x = (juce::uint32) 0x56454C54u ^ (juce::uint32) length;

            for (auto c : utf8)
            {
                // The generator steps before its first use, and its unsigned arithmetic wraps at
                // 32 bits by design. Only the top 8 bits of the state reach the file.
                x = x * 1664525u + 1013904223u;
                const auto plain = (juce::uint8) c;
                // Rotates the byte right by three bits. 0x41 gives 0x08 from the right shift and
                // 0x20 from the left shift, together 0x28; the cast drops the bits that the left
                // shift pushed above the byte.
                const auto rotated = (juce::uint8) ((plain >> 3) | (plain << 5));
                out.writeByte ((char) (rotated ^ (juce::uint8) (x >> 24)));
            }
        }

        return out.getMemoryBlock();
    }

    // Creates the user data folder first, since a fresh home may not have one. A failed ASSERT
    // leaves only this helper, so the calling test goes on to its own checks.
    void writeQuotes (const juce::MemoryBlock& data)
    {
        getUserDataFolder().createDirectory();
        ASSERT_TRUE (getQuotesFile().replaceWithData (data.getData(), data.getSize()));
    }

    // One flag per element of the bar. The flags are filled by position, both in visibility() and
    // in the width table, and all are bools, so a changed order here would compile and silently
    // compare the wrong elements.
    struct Visible
    {
        bool panic, transpose, keyboard, tempo, signature, logo, arrows, load, save;
    };

    // The signature and the logo are areas rather than child components, so an empty rectangle is
    // what counts as hidden for them.
    Visible visibility (PresetHeader& h)
    {
        return { h.panicButton.isVisible(), h.transposeKnob.isVisible(), h.keyboardButton.isVisible(), h.tempoKnob.isVisible(),
                 ! h.getSignatureArea().isEmpty(), ! h.getLogoArea().isEmpty(), h.previousButton.isVisible(),
                 h.loadButton.isVisible(), h.saveButton.isVisible() };
    }
}

TEST (PresetHeader, ElementsDropInTurnAsTheBarNarrows)
{
    TemporaryHome home;
    struct Case
    {
        bool standalone;
        int width;
        Visible expected;
    };
    // Neighbouring widths pin the exact breakpoints: the plug-in bar still has its transpose knob
    // at 432 and loses it at 431, and loses the arrows between 228 and 227. Standalone mode also
    // has to fit the keyboard button and the tempo knob, so its transpose knob is already gone at
    // 489.
    const Case cases[] = {
        { false, 917, { true, true, false, false, true, true, true, true, true } },
        { false, 432, { true, true, false, false, true, true, true, true, true } },
        { false, 431, { true, false, false, false, true, true, true, true, true } },
        { false, 393, { false, false, false, false, true, true, true, true, true } },
        { false, 269, { false, false, false, false, false, false, true, true, true } },
        { false, 228, { false, false, false, false, false, false, true, true, true } },
        { false, 227, { false, false, false, false, false, false, false, true, true } },
        { false, 205, { false, false, false, false, false, false, false, false, true } },
        { false, 175, { false, false, false, false, false, false, false, false, true } },
        { false, 99, { false, false, false, false, false, false, false, false, false } },
        { true, 917, { true, true, true, true, true, true, true, true, true } },
        { true, 528, { true, true, true, true, true, true, true, true, true } },
        { true, 527, { true, true, true, false, true, true, true, true, true } },
        { true, 489, { true, true, false, false, true, true, true, true, true } },
        { true, 99, { false, false, false, false, false, false, false, false, false } },
    };

    for (const auto& c : cases)
    {
        // Declared before the header, so the mode is set when the header is built and outlives it.
        // It ends with the pass, which puts the next case back into plug-in mode.
        std::unique_ptr<velto::test::ScopedStandaloneMode> standalone;

        if (c.standalone)
            standalone = std::make_unique<velto::test::ScopedStandaloneMode>();

        PresetHeader header;
        header.setBounds (0, 0, c.width, 52);
        const auto v = visibility (header);
        const auto& e = c.expected;
        const auto at = juce::String (c.standalone ? "standalone " : "plug-in ") + juce::String (c.width);
        EXPECT_EQ (v.panic, e.panic) << at;
        EXPECT_EQ (v.transpose, e.transpose) << at;
        EXPECT_EQ (v.keyboard, e.keyboard) << at;
        EXPECT_EQ (v.tempo, e.tempo) << at;
        EXPECT_EQ (v.signature, e.signature) << at;
        EXPECT_EQ (v.logo, e.logo) << at;
        EXPECT_EQ (v.arrows, e.arrows) << at;
        // The struct records only the previous arrow; this line makes sure that both arrows come
        // and go together.
        EXPECT_EQ (header.nextButton.isVisible(), e.arrows) << at;
        EXPECT_EQ (v.load, e.load) << at;
        EXPECT_EQ (v.save, e.save) << at;
        // In the narrowest cases the fixed-width parts could use up more than the bar has, so the
        // remainder left for the browser must not turn negative.
        EXPECT_GE (header.browser.getWidth(), 0) << at;
    }

    // The plug-in's bar at the editor's natural width.
    PresetHeader header;
    // The expected numbers form a chain. From the right, the transpose knob ends at 913, 4 px
    // before the edge, the panic button ends at 875, and the plate ends at 829, with 6 px gaps
    // between them. Inside the plate's 3 px border the browser ends at 744, the stacked arrows at
    // 766, load at 796 and save at 826.
    header.setBounds (0, 0, 917, 52);
    EXPECT_EQ (header.transposeKnob.getBounds(), Rect (881, 10, 32, 32));
    EXPECT_EQ (header.panicButton.getBounds(), Rect (835, 10, 40, 32));
    EXPECT_EQ (header.getLogoArea(), Rect (4, 6, 40, 40));
    EXPECT_EQ (header.getSignatureArea(), Rect (46, 0, 72, 52));
    EXPECT_EQ (header.getPlateBounds(), Rect (124, 10, 705, 32));
    EXPECT_EQ (header.browser.getBounds(), Rect (127, 13, 617, 26));
    EXPECT_EQ (header.previousButton.getBounds(), Rect (744, 13, 22, 13));
    EXPECT_EQ (header.nextButton.getBounds(), Rect (744, 26, 22, 13));
    EXPECT_EQ (header.loadButton.getBounds(), Rect (766, 13, 30, 26));
    EXPECT_EQ (header.saveButton.getBounds(), Rect (796, 13, 30, 26));
    EXPECT_TRUE (header.tempoKnob.getBounds().isEmpty());

    // The plate's face under the browser, and its colours at the top and the bottom edge.
    const auto image = velto::test::paintOn (header, juce::Colours::black);
    // The plate spans y 10 to 42, so row 25 lies next to its middle, where the middle colour is
    // expected within a tolerance of 12.
    EXPECT_TRUE (velto::test::coloursMatch (image.getPixelAt (300, 25), Palette::plateFaceMiddle, 12));
}

TEST (PresetHeader, KnobsShowTheirValuesInTheirOwnWords)
{
    TemporaryHome home;
    PresetHeader header;

    // Spelling out the pair type in the first element fixes the list's type for the shorter ones.
    // The final +5 checks that the plus sign returns after a negative value.
    for (auto [value, text] : { std::pair<int, const char*> { 3, "+3 st" }, { 0, "0 st" }, { -2, "-2 st" }, { 5, "+5 st" } })
    {
        // Synchronous notification runs the listeners before setValue returns, so the label can be
        // read on the next line without running the message loop.
        header.transposeKnob.setValue (value, juce::sendNotificationSync);
        EXPECT_EQ (header.transposeKnob.getLabel().getText(), juce::String (text));
    }

    EXPECT_EQ (header.tempoKnob.getLabel().getText(), "120");

    // The decimal formatter cuts toward zero; without showing the value always
    // the label shows the name, the value under the mouse, the name again after.
    PresetTempoKnob knob;
    knob.getSlider().setRange (0.0, 200.0);
    // The last argument turns off the permanent value display, which is what makes the label start
    // with the name.
    knob.setup (
        "Tempo", [] (int v) { return juce::String (v); }, false);
    knob.setValue (119.6, juce::dontSendNotification);
    EXPECT_EQ (knob.getValueText(), "119");
    EXPECT_EQ (knob.getLabel().getText(), "Tempo");

    juce::Component host;
    host.addAndMakeVisible (knob);
    knob.setBounds (10, 10, 40, 52);
    velto::test::OnDesktop onDesktop (host, { 100, 100, 60, 80 });
    velto::test::MouseDriver mouse (host);
    // The driver takes host coordinates. The knob covers x 10 to 50 and y 10 to 62, so this point
    // is over it, while (58, 78), used further down, is outside.
    mouse.move ({ 30.0f, 25.0f });
    EXPECT_EQ (knob.getLabel().getText(), "119");
    mouse.press ({ 30.0f, 25.0f }, juce::ModifierKeys::leftButtonModifier);
    mouse.drag ({ 30.0f, 15.0f });
    // The drag leaves the knob with the button still held. The label has to return to the name
    // after a release outside as well, not only after a plain mouse exit.
    mouse.drag ({ 58.0f, 78.0f });
    mouse.release ({ 58.0f, 78.0f });
    mouse.move ({ 58.0f, 78.0f });
    EXPECT_EQ (knob.getLabel().getText(), "Tempo");

    // A knob 10 pixels high is all label.
    knob.setBounds (0, 0, 40, 10);
    EXPECT_EQ (knob.getLabel().getHeight(), 10);
    EXPECT_EQ (knob.getSlider().getHeight(), 0);
}

TEST (PresetHeader, PanicAndTransposeReachTheProcessor)
{
    TemporaryHome home;
    VeltoAudioProcessor processor;
    // createEditor hands over a raw pointer that the test owns. The editor is declared after the
    // processor, so it is destroyed first.
    std::unique_ptr<VeltoAudioProcessorEditor> editor (static_cast<VeltoAudioProcessorEditor*> (processor.createEditor()));
    velto::test::OnDesktop onDesktop (*editor, { 0, 0, 937, 659 });
    auto& header = editor->getPresetHeader();

    // A held note is needed before the click; otherwise the empty list checked afterwards would
    // prove nothing.
    processor.onInputNoteChanged (true, 60, 1);
    EXPECT_EQ (editor->getHeldInputNotes().size(), 1u);

    ASSERT_FALSE (processor.isPanicRequested());
    velto::test::MouseDriver mouse (*editor);
    // The button's bounds are relative to the header, so the header's position is added to reach
    // the editor coordinates the driver expects.
    mouse.click ((header.panicButton.getBounds().getCentre() + header.getPosition()).toFloat());
    EXPECT_TRUE (processor.isPanicRequested());
    EXPECT_TRUE (editor->getHeldInputNotes().empty());

    header.transposeKnob.setValue (-4.0, juce::sendNotificationSync);
    EXPECT_EQ (processor.transpose, -4);

    // In the plug-in the keyboard button never shows and never switches keyboard input on.
    EXPECT_FALSE (header.keyboardButton.isVisible());
    // The button cannot be clicked while hidden, so the callback is called directly to show that
    // the editor itself refuses the request.
    header.onComputerKeyboardToggled (true);
    EXPECT_FALSE (editor->isKeyboardInputEnabled());
}

TEST (PresetHeader, ArrowsStepThroughThePresetsFolder)
{
    TemporaryHome home;
    const auto presets = getPresetsFolder();

    // The files are created out of order and in mixed case. The stepping order expected below is
    // A, b, c, which ignores case; a plain byte comparison would give the same order here.
    for (auto* name : { "b", "A", "c" })
        presets.getChildFile (juce::String (name) + ".vltp").replaceWithText ("<Preset/>");

    PresetHeader header;
    header.setBounds (0, 0, 917, 52);
    header.updatePresetFolder();
    std::vector<juce::String> chosen;
    header.onPresetFileChosen = [&chosen] (const juce::File& f) { chosen.push_back (f.getFileNameWithoutExtension()); };

    struct Case
    {
        const char* name;
        bool previous, next;
    };
    for (const auto& c : { Case { "A", false, true }, Case { "b", true, true }, Case { "c", true, false }, Case { "zz", false, false } })
    {
        // The padding checks that the name is trimmed, both for the browser's text and for finding
        // the file. A name with no file, such as "zz", has no neighbours, so both arrows are
        // disabled.
        header.setCurrentPresetName (juce::String ("  ") + c.name + " ");
        EXPECT_EQ (header.previousButton.isEnabled(), c.previous) << c.name;
        EXPECT_EQ (header.nextButton.isEnabled(), c.next) << c.name;
        EXPECT_EQ (header.browser.button.getButtonText(), juce::String (c.name));
    }

    header.setCurrentPresetName ("A");
    velto::test::OnDesktop onDesktop (header, { 0, 0, 917, 52 });
    velto::test::MouseDriver mouse (header);
    // Starting from A, the clicks choose b and then c. The third finds the next arrow disabled and
    // adds nothing, and the previous arrow returns to b. The callback only records, so the header
    // must advance its own current name between clicks.
    mouse.click (header.nextButton.getBounds().getCentre().toFloat());
    mouse.click (header.nextButton.getBounds().getCentre().toFloat());
    mouse.click (header.nextButton.getBounds().getCentre().toFloat());
    mouse.click (header.previousButton.getBounds().getCentre().toFloat());
    EXPECT_EQ (chosen, (std::vector<juce::String> { "b", "c", "b" }));
}

TEST (PresetHeader, QuotesButtonShowsOnlyWithAValidFile)
{
    TemporaryHome home;
    PresetHeader header;
    header.setBounds (0, 0, 917, 52);
    std::vector<juce::String> shown;
    header.showQuoteBox = [&shown] (const juce::String& title, const juce::String& text) {
        EXPECT_EQ (title, "Warning");
        shown.push_back (text);
    };

    // No file at all.
    header.updateQuoteButton (true);
    EXPECT_FALSE (header.quoteButton.isVisible());

    const juce::String umlaut (juce::CharPointer_UTF8 ("Zweite \xc3\xa4nderung"));
    const auto valid = makeQuotesFile ({ "  First words.  ", umlaut });
    // Takes the block by value and overwrites four bytes with a little-endian length, leaving the
    // original intact. 8193 becomes 01 20 00 00.
    auto withLength = [] (juce::MemoryBlock data, int offset, int length) {
        auto* p = static_cast<juce::uint8*> (data.getData()) + offset;
        p[0] = (juce::uint8) length;
        p[1] = (juce::uint8) (length >> 8);
        p[2] = (juce::uint8) (length >> 16);
        p[3] = (juce::uint8) (length >> 24);
        return data;
    };

    // Starts with a complete valid file and pads it with zeros to one byte over the limit, so that
    // only the size can be the reason for rejecting it.
    juce::MemoryBlock tooBig;
    tooBig.setSize ((size_t) QuotesFile::maxFileSize + 1, true);
    tooBig.copyFrom (valid.getData(), 0, valid.getSize());
    // The last entry has 16 UTF-8 bytes, of which 13 remain while its length still says 16.
    juce::MemoryBlock truncated (valid.getData(), valid.getSize() - 3);
    juce::MemoryBlock elevenBytes (valid.getData(), 11);
    juce::MemoryBlock badUtf8;
    {
        // One entry whose byte unscrambles to a lone continuation byte.
        juce::MemoryOutputStream out;
        out.write (QuotesFile::magic, 8);
        out.writeInt (1);
        out.writeInt (1);
        // Repeats the scrambling of makeQuotesFile for one byte: 0x80 rotates to 0x10 and is then
        // XORed with the top byte of the stream. Count and length are correct, so only the
        // decoding to text can fail.
        auto x = (juce::uint32) 0x56454C54u ^ 1u;
        x = x * 1664525u + 1013904223u;
        const juce::uint8 plain = 0x80;
        out.writeByte ((char) ((juce::uint8) ((plain >> 3) | (plain << 5)) ^ (juce::uint8) (x >> 24)));
        badUtf8 = out.getMemoryBlock();
    }

    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
        bool buttonShows;
    };
    // The flag separates two depths of checking. Faults in size, magic or count keep the button
    // hidden from the start, while faults inside the entries show up only when a quote is
    // requested.
    const Case cases[] = {
        { "11 bytes", elevenBytes, false },
        { "over 4 MB", tooBig, false },
        { "other magic", makeQuotesFile ({ "x" }, "VLTXQ002"), false },
        { "count 0", makeQuotesFile ({}, QuotesFile::magic, 0), false },
        { "count 5001", makeQuotesFile ({ "x" }, QuotesFile::magic, 5001), false },
        { "entry length 0", withLength (makeQuotesFile ({ "x" }), 12, 0), true },
        { "entry length 8193", withLength (makeQuotesFile ({ "x" }), 12, 8193), true },
        { "cut inside an entry", truncated, true },
        { "more entries counted than written", makeQuotesFile ({ "x" }, QuotesFile::magic, 2), true },
        { "invalid UTF-8", badUtf8, true },
    };

    for (const auto& c : cases)
    {
        writeQuotes (c.data);
        header.updateQuoteButton (true);
        EXPECT_EQ (header.quoteButton.isVisible(), c.buttonShows) << c.what;

        if (c.buttonShows)
        {
            // The click reads the whole file, finds it damaged, shows nothing and hides the button.
            header.showQuote();
            EXPECT_TRUE (shown.empty()) << c.what;
            EXPECT_FALSE (header.quoteButton.isVisible()) << c.what;
            EXPECT_FALSE (header.areQuotesAvailable()) << c.what;
        }
    }

    writeQuotes (valid);
    // The file is valid by now, so false alone must keep the button hidden: the argument and the
    // file both have to agree.
    header.updateQuoteButton (false);
    EXPECT_FALSE (header.quoteButton.isVisible());
    header.updateQuoteButton (true);
    EXPECT_TRUE (header.quoteButton.isVisible());
    EXPECT_EQ (header.quoteButton.getBounds(), header.getLogoArea());

    // A real click on the emblem shows a trimmed entry.
    {
        velto::test::OnDesktop onDesktop (header, { 0, 0, 917, 52 });
        velto::test::MouseDriver mouse (header);
        mouse.click (header.quoteButton.getBounds().getCentre().toFloat());
        juce::Component::unfocusAllComponents();   // the bar leaves the desktop next
    }

    // Exactly one entry proves that the click went through. Which of the two it is stays open, so
    // both are accepted, the first without its surrounding spaces.
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_TRUE (shown[0] == "First words." || shown[0] == umlaut) << shown[0];

    // Never the same entry twice in a row; with one entry, that one every time.
    writeQuotes (makeQuotesFile ({ "one", "two", "three" }));
    shown.clear();

    // Sixty draws from three entries make a repeat practically certain if the choice did not
    // exclude the previous entry.
    for (int i = 0; i < 60; ++i)
        header.showQuote();

    ASSERT_EQ (shown.size(), 60u);

    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_NE (shown[i], shown[i - 1]) << i;

    writeQuotes (makeQuotesFile ({ "alone" }));
    shown.clear();
    header.showQuote();
    header.showQuote();
    EXPECT_EQ (shown, (std::vector<juce::String> { "alone", "alone" }));

    // A narrow bar drops the emblem, and the quotes button with it.
    header.setBounds (0, 0, 260, 52);
    EXPECT_FALSE (header.quoteButton.isVisible());
}

TEST (PresetHeader, TheEditorOffersQuotesOnlyOnTheInitPattern)
{
    TemporaryHome home;
    // Written before the editor exists and left valid throughout, so a hidden button further down
    // is due to the pattern and not to the file.
    writeQuotes (makeQuotesFile ({ "a quote" }));
    VeltoAudioProcessor processor;

    // The built-in Init pattern, as the interval editor writes it.
    IntervalInputState init;

    // These are 27 rows, indexes 0 to 26. The cases below depend on that: index 4 is the first -3
    // and index 26 is the final -7.
    for (auto semitones : { 0, 3, 2, 5, -3, -7, 3, 2, 5, 2, -7, 5, -3, -7, 3, 2, 5, -3, -7, 3, 2, 2, 3, 4, -2, -5, -7 })
    {
        IntervalInputRow row;
        row.semitones = semitones;
        init.rows.push_back (row);
    }

    // A reference into the processor's own block, so the assignments below change what the editor
    // compares without going through any editor control.
    auto& input = processor.getBlock (0)->intervalInput;
    input = init;

    std::unique_ptr<VeltoAudioProcessorEditor> editor (static_cast<VeltoAudioProcessorEditor*> (processor.createEditor()));
    EXPECT_TRUE (editor->isFocusedPatternInit());
    EXPECT_TRUE (editor->getPresetHeader().quoteButton.isVisible());

    struct Case
    {
        const char* what;
        std::function<void (IntervalInputState&)> change;
    };
    // Each case departs from the pattern in a single respect, so a comparison that skipped one of
    // these properties would fail under that case's name.
    const Case cases[] = {
        { "26 rows", [] (auto& s) { s.rows.pop_back(); } },
        { "28 rows", [] (auto& s) { s.rows.push_back (s.rows.back()); } },
        { "a row off", [] (auto& s) { s.rows[4].active = false; } },
        { "another interval", [] (auto& s) { s.rows[26].semitones = -6; } },
        { "a ratchet", [] (auto& s) { s.rows[0].ratchetCount = 2; } },
        { "velocity from the pattern", [] (auto& s) { s.midiVelocityEnabled = false; } },
    };

    for (const auto& c : cases)
    {
        input = init;
        c.change (input);
        // Writing to the block directly tells the editor nothing, so it is asked to compare again
        // before its answer is read.
        editor->updateInitState();
        EXPECT_FALSE (editor->isFocusedPatternInit()) << c.what;
        EXPECT_FALSE (editor->getPresetHeader().quoteButton.isVisible()) << c.what;
    }

    input = init;
    editor->updateInitState();
    EXPECT_TRUE (editor->getPresetHeader().quoteButton.isVisible());
    // The block still equals the Init pattern here; showing no pattern is enough to make the
    // answer false.
    editor->setShowingNoPattern (true);
    EXPECT_FALSE (editor->isFocusedPatternInit());
}
