/*
 * Renders widgets and windows into images and stores them under fixed names; the code itself
 * checks little beyond whether a picture could be saved. Small parts go onto a captioned grid
 * sheet or a panel, which is painted over a background colour and handed to one save helper.
 * States that need input or time are produced first: a drag by a simulated mouse, a fade by an
 * injected clock, an open menu by running the message loop. Widgets with a look and feel of their
 * own are detached from it after the picture is taken.
 */
#include "support/GuiTestSupport.h"

#include "Widgets/EmbeddedResources.h"
#include "Widgets/HoverFadingScrollBars.h"
#include "Widgets/IconActionButton.h"
#include "Widgets/TooltipLookAndFeel.h"
#include "Widgets/CircleKnob.h"
#include "Widgets/IntervalEditorLookAndFeels.h"
#include "Widgets/ManuscriptPaper.h"
#include "Widgets/Palette.h"
#include "Panels/StepEffects/StepFxLookAndFeels.h"
#include "Standalone/VeltoAboutWindow.h"
#include "Standalone/VeltoStandaloneApplication.h"
#include "Standalone/VeltoStandaloneWindow.h"
#include "State/TemporaryHome.h"
#include "support/MessageLoop.h"
#include "support/RunMode.h"

// Pictures of the window's parts, written to build/shots/ for a person to look
// at (tools/velto.sh shots runs only these). Each is drawn as it shows on screen.

namespace
{
    const auto panelColour = juce::Colour (0xff1e1f24);

    // A fatal assertion leaves only the function it stands in, so after a failed save the test
    // goes on to its next picture.
    void save (const juce::Image& image, const juce::String& name)
    {
        ASSERT_TRUE (velto::test::saveShotImage (image, name));
    }

    // The background supplies the colour behind whatever the component leaves unpainted.
    void saveComponent (juce::Component& component, const juce::String& name, juce::Colour background = panelColour)
    {
        save (velto::test::paintOn (component, background), name);
    }

    /** A sheet that lays its children out in a grid with a caption under each. */
    class Sheet : public juce::Component
    {
    public:
        Sheet (int columnsToUse, int cellW, int cellH, juce::Colour backgroundToUse = panelColour, juce::Colour inkToUse = juce::Colours::white)
            : columns (columnsToUse), cellWidth (cellW), cellHeight (cellH), background (backgroundToUse), ink (inkToUse) {}

        // The number of captions so far picks the cell. On a sheet of 6 columns with cells of 90
        // by 74, the eighth child has index 7 and goes to column 1 of row 1, at x 90 and y 92. The
        // sheet doesn't own its children, so the caller keeps them alive until the picture is
        // taken.
        void add (juce::Component& c, const juce::String& caption, int w, int h)
        {
            const auto index = (int) captions.size();
            const auto x = (index % columns) * cellWidth;
            const auto y = (index / columns) * (cellHeight + 18);
            // Centres the child below a top margin of 8 pixels: a 60 by 60 knob in that cell lands
            // at 105, 103.
            c.setBounds (x + (cellWidth - w) / 2, y + 8 + (cellHeight - 8 - h) / 2, w, h);
            addAndMakeVisible (c);
            captions.push_back ({ caption, { x, y + cellHeight, cellWidth, 18 } });
            // The sheet grows with its rows, 18 pixels per row for the caption and 6 at the
            // bottom, so eight such children need 540 by 190.
            setSize (columns * cellWidth, ((index / columns) + 1) * (cellHeight + 18) + 6);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (background);
            g.setColour (ink.withAlpha (0.75f));
            g.setFont (11.0f);

            for (const auto& [text, area] : captions)
                g.drawFittedText (text, area, juce::Justification::centredTop, 1);
        }

    private:
        int columns, cellWidth, cellHeight;
        juce::Colour background, ink;
        std::vector<std::pair<juce::String, juce::Rectangle<int>>> captions;
    };

    // The note and rest code points used below lie in Unicode's private use area, so they show as
    // music only in a font that assigns them. The arrows are ordinary characters.
    juce::String glyph (int codepoint) { return juce::String::charToString ((juce::juce_wchar) codepoint); }
}

TEST (Shots, RoundKnobs)
{
    // The vector owns the knobs, while the sheet only shows them.
    std::vector<std::unique_ptr<CircleKnob>> knobs;
    Sheet sheet (6, 90, 74);

    // Builds one knob and returns a plain pointer to it. The pointer stays good while the vector
    // grows, because only the unique_ptr moves and not the knob. The setUp function may be left
    // out, and is tested before the call because calling an empty std::function throws.
    const auto add = [&] (const juce::String& caption, std::function<juce::String (int)> text, int value,
                          std::function<void (CircleKnob&)> setUp = {}) {
        auto knob = std::make_unique<CircleKnob> (caption, std::move (text));
        knob->setRange (0.0, 127.0, 1.0);
        knob->setSliderValue (value, juce::dontSendNotification);

        if (setUp)
            setUp (*knob);

        sheet.add (*knob, caption, 60, 60);
        knobs.push_back (std::move (knob));
        return knobs.back().get();
    };

    const auto number = [] (int v) { return juce::String (v); };

    // The values run from 10 to 110, so the six styles are also seen at different positions within
    // the range of 0 to 127.
    for (int style = 0; style <= 5; ++style)
        add ("style " + juce::String (style), number, 20 * style + 10, [style] (auto& k) { k.colourStyle = style; });

    add (
        "toggled", [] (int) { return juce::String ("On"); }, 127, [] (auto& k) { k.toggled = true; });
    add (
        "eighth", [] (int) { return glyph (0xe1d7); }, 40);
    add (
        "dotted quarter", [] (int) { return glyph (0xe1d5) + "."; }, 60);
    add (
        "eighth, 3", [] (int) { return glyph (0xe1d7) + "3"; }, 80);
    add (
        "rest", [] (int) { return glyph (0xe4e5); }, 100);
    add (
        "8va", [] (int) { return glyph (0xe511); }, 0);
    add (
        "up", [] (int) { return glyph (0x2191); }, 64);
    add (
        "down", [] (int) { return glyph (0x2193); }, 64);
    add (
        "long text", [] (int) { return juce::String ("Random"); }, 90);
    // The empty braces make an empty std::function, so this knob has nothing to produce a text
    // with.
    add ("no text", {}, 50);
    add ("not interactive", number, 70, [] (auto& k) { k.setInteractive (false); });
    add ("small", number, 64, [] (auto&) {});
    // This shrinks the knob just added, so no other add may come in between. Keeping the centre
    // leaves it above its caption.
    knobs.back()->setBounds (knobs.back()->getBounds().withSizeKeepingCentre (30, 30));

    // The two pointers are kept because these knobs are pressed further down.
    auto* percent = add ("percent drag", number, 64, [] (auto& k) { k.percentEnabled = true; k.percentValue = 35; });
    auto* aux = add ("aux drag", number, 64, [] (auto& k) { k.auxEnabled = true; k.auxValue = 750; k.colourStyle = 4; });

    sheet.setTopLeftPosition (50, 50);
    // A component has a window peer only while it is on the desktop, so this comes before the
    // simulated presses and is undone after them.
    sheet.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    sheet.setVisible (true);

    // Hold a press on the two knobs that show their drag state.
    {
        velto::test::MouseDriver mouse (sheet);
        // The bounds are relative to the sheet, which is also the component the driver was made
        // for, so no conversion is needed.
        mouse.press (percent->getBounds().getCentre().toFloat(), juce::ModifierKeys::rightButtonModifier);
        // The picture is taken between press and release, since the drag state is there only while
        // the button is held.
        juce::Image withPercent = velto::test::paintOn (sheet, panelColour);
        mouse.release (percent->getBounds().getCentre().toFloat());

        mouse.press (aux->getBounds().getCentre().toFloat(), juce::ModifierKeys::rightButtonModifier);
        const auto withAux = velto::test::paintOn (sheet, panelColour);
        mouse.release (aux->getBounds().getCentre().toFloat());

        // Both drags in one picture: the aux knob's half from the second.
        juce::Graphics g (withPercent);
        // The same rectangle is cut from the second picture and filled in the first, so it covers
        // the idle aux knob exactly.
        g.drawImage (withAux.getClippedImage (aux->getBounds()), aux->getBounds().toFloat());
        save (withPercent, "round_knobs");
    }

    sheet.removeFromDesktop();

    // Glyphs at a larger size, where their details show.
    Sheet large (3, 140, 130);
    CircleKnob dotted ("dotted", [] (int) { return glyph (0xe1d5) + "."; });
    CircleKnob tuplet ("tuplet", [] (int) { return glyph (0xe1d9) + "5"; });
    CircleKnob rest ("rest", [] (int) { return glyph (0xe4e6) + "."; });
    large.add (dotted, "dotted quarter", 120, 120);
    large.add (tuplet, "16th, 5", 120, 120);
    large.add (rest, "dotted eighth rest", 120, 120);
    saveComponent (large, "round_knobs_large");
}

TEST (Shots, IconsAndIconButtons)
{
    const char* names[] { "comments", "displays", "draw", "global", "keyboard", "load", "panic", "save", "select",
                          "settings", "text" };
    const auto light = juce::Colour (0xffd9d2c3);
    Sheet sheet (6, 90, 56, light, juce::Colours::black);
    std::vector<std::unique_ptr<IconActionButton>> buttons;

    for (auto* name : names)
    {
        auto button = std::make_unique<IconActionButton>();
        // The file name is made from the list entry, so "load" fetches "load_icon.png"; a new name
        // in the list needs an embedded file to match.
        button->setImage (embeddedImage (juce::String (name) + "_icon.png"));
        sheet.add (*button, name, 30, 30);
        buttons.push_back (std::move (button));
    }

    // Gets no image, to show what the button draws without one.
    auto empty = std::make_unique<IconActionButton>();
    sheet.add (*empty, "no icon", 24, 24);
    buttons.push_back (std::move (empty));
    saveComponent (sheet, "icon_buttons", light);

    // The header's emblem and signature on the editor's dark panel colour.
    juce::Image header (juce::Image::ARGB, 220, 64, true);
    {
        // The inner scope ends the Graphics before the image is saved.
        juce::Graphics g (header);
        g.fillAll (panelColour);
        // JUCE draws images with the context's current opacity, so it is set to full after the
        // fill.
        g.setOpacity (1.0f);
        g.drawImageWithin (embeddedImage ("velto_header_app_icon.png"), 8, 12, 40, 40, juce::RectanglePlacement::centred);
        g.drawImageWithin (embeddedImage ("velto_header_signature.png"), 60, 8, 72, 48, juce::RectanglePlacement::centred);
        g.drawImageWithin (embeddedImage ("velto_header_app_icon.png"), 140, 0, 64, 64, juce::RectanglePlacement::centred);
    }
    save (header, "header_images");
}

TEST (Shots, TooltipAndFadingScrollBars)
{
    juce::Component parent;
    parent.setSize (400, 300);
    TooltipManager::VeltoTooltipLookAndFeel tooltipLook (&parent, 3000);

    juce::Image tooltips (juce::Image::ARGB, 320, 150, true);
    {
        juce::Graphics g (tooltips);
        g.fillAll (panelColour);
        g.saveState();
        g.setOrigin ({ 10, 10 });
        tooltipLook.drawTooltip (g, "Velocity", 120, 28);
        // The origin moves relative to the one before, so the second tooltip starts at 10, 50,
        // clear of the first, which ends at y 38. Restoring the state undoes both moves.
        g.setOrigin ({ 0, 40 });
        tooltipLook.drawTooltip (g, "Stack Bank Gate: how long the notes of a stack bank sound, as a share of the step",
                                 290, 60);
        g.restoreState();
    }
    save (tooltips, "tooltips");

    // A viewport with its bars shown, and the same after they faded out.
    juce::Component owner, content;
    juce::Viewport viewport;
    // Larger than the 200 by 120 viewport in both directions, so that both scroll bars are needed.
    content.setSize (600, 400);
    // The false keeps the viewport from deleting the content, which is a local variable here.
    viewport.setViewedComponent (&content, false);
    viewport.setSize (200, 120);
    owner.setSize (200, 120);
    owner.addAndMakeVisible (viewport);
    double now = 0.0;
    // The bars read their time from this variable. With their timer stopped as well, they change
    // only through the ticks below and the picture doesn't depend on how fast the test runs.
    auto bars = makeHoverFadingScrollBars (viewport, owner, [&now] { return now; });
    bars->stopTimer();

    juce::Image pair (juce::Image::ARGB, 420, 120, true);
    juce::Graphics g (pair);
    g.fillAll (panelColour);
    // Painted before any tick, while the bars are still shown.
    g.drawImageAt (velto::test::paintOn (owner, juce::Colour (0xff2a2c33)), 0, 0);

    // The clock jumps from 0 to 5000 and then goes on in steps of 50 ms up to 5350, which takes
    // the bars through their fade.
    for (int k = 0; k < 8; ++k)
    {
        now = 5000.0 + 50.0 * k;
        bars->tick (false);
    }

    // The first picture is 200 wide, so 220 leaves a gap of 20 between the two.
    g.drawImageAt (velto::test::paintOn (owner, juce::Colour (0xff2a2c33)), 220, 0);
    save (pair, "fading_scroll_bars");
}

TEST (Shots, ManuscriptPaperWithIntervalWidgets)
{
    struct Paper : public juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xff2b2620));
            drawManuscriptBackground (g, getLocalBounds().toFloat().reduced (6.0f), true, 1907);
        }
    } paper;
    paper.setSize (560, 260);

    // The looks are declared before the widgets that use them, so they are destroyed after them.
    NoArrowComboLookAndFeel comboLook;
    OttavaLookAndFeel ottavaLook;
    ManuscriptTextButtonLookAndFeel buttonLook;
    juce::OwnedArray<juce::ComboBox> combos, ottavas;
    juce::OwnedArray<juce::TextButton> directions;

    // The rows spread the variants: the last combo is disabled, the ottava ids run 1, 2, 3, 1, the
    // first two ottavas point up and the other two down, and the arrow buttons alternate.
    for (int row = 0; row < 4; ++row)
    {
        auto* combo = combos.add (new juce::ComboBox());
        // Ids start at 1 because a ComboBox keeps 0 for "nothing selected". This box is then set
        // by index from 0, the ottava box by id.
        combo->addItemList ({ "Unison", "Minor 2nd", "Major 3rd", "Fifth" }, 1);
        combo->setSelectedItemIndex (row, juce::dontSendNotification);
        combo->setColour (juce::ComboBox::textColourId, Palette::ink);
        combo->setLookAndFeel (&comboLook);
        combo->setBounds (40, 40 + row * 44, 120, 24);
        combo->setEnabled (row != 3);
        paper.addAndMakeVisible (combo);

        auto* ottava = ottavas.add (new juce::ComboBox());
        ottava->addItemList ({ "none", "one octave", "two octaves" }, 1);
        ottava->setSelectedId (row % 3 + 1, juce::dontSendNotification);
        // A ComboBox has no setting for a direction, so it is attached as a named property.
        ottava->getProperties().set ("ottavaDirUp", row < 2);
        ottava->setColour (juce::ComboBox::textColourId, Palette::ink);
        ottava->setLookAndFeel (&ottavaLook);
        ottava->setBounds (180, 38 + row * 44, 56, 28);
        paper.addAndMakeVisible (ottava);

        auto* direction = directions.add (new juce::TextButton (row % 2 == 0 ? glyph (0x2191) : glyph (0x2193)));
        direction->setColour (juce::TextButton::textColourOffId, Palette::ink);
        direction->setLookAndFeel (&buttonLook);
        direction->setBounds (250, 38 + row * 44, 24, 28);
        paper.addAndMakeVisible (direction);
    }

    saveComponent (paper, "manuscript_paper");

    // A look and feel must not be destroyed while a component still uses it, so the widgets let go
    // of theirs first. Doing this before the picture was saved would show the default look
    // instead.
    for (auto* c : combos)
        c->setLookAndFeel (nullptr);
    for (auto* c : ottavas)
        c->setLookAndFeel (nullptr);
    for (auto* b : directions)
        b->setLookAndFeel (nullptr);
}

TEST (Shots, StepEffectsLooks)
{
    StepFxNoArrowComboLookAndFeel comboLook;
    StepFxPatternTitleBrowserLookAndFeel titleLook;
    juce::Component panel;
    panel.setSize (360, 80);

    juce::ComboBox combo;
    combo.addItemList ({ "Ch 1", "Ch 2" }, 1);
    combo.setSelectedId (1, juce::dontSendNotification);
    combo.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff3a6f8f));
    combo.setColour (juce::ComboBox::textColourId, juce::Colours::white);
    combo.setLookAndFeel (&comboLook);
    combo.setBounds (10, 10, 90, 22);
    panel.addAndMakeVisible (combo);

    juce::TextButton title ("Pattern 1 - Rising Thirds");
    title.setLookAndFeel (&titleLook);
    title.setBounds (110, 6, 240, 30);
    panel.addAndMakeVisible (title);

    // The picture has to be taken before the two looks are removed below.
    saveComponent (panel, "step_effects_looks", juce::Colour (0xff24303a));
    combo.setLookAndFeel (nullptr);
    title.setLookAndFeel (nullptr);
}

TEST (Shots, StandaloneWindowAboutBoxAndNotices)
{
    // The home and the standalone mode are declared ahead of the program, so they are in place
    // when it initialises and still there when it shuts down.
    TemporaryHome home;
    velto::test::ScopedStandaloneMode standalone;

    struct Program : public VeltoStandaloneApplication
    {
        // Does nothing, so a request to quit can't end the test process.
        void quitNow() override {}
    } app;

    app.initialise ({});
    // The program owns the window, so this reference is good only until shutdown.
    auto& window = *app.getMainWindow();
    velto::test::settleMessageLoop (50);
    save (window.createComponentSnapshot (window.getLocalBounds()), "standalone_window");

    // The File menu as it drops from the menu bar.
    window.getMenuBar()->showMenu (0);
    auto& desktop = juce::Desktop::getInstance();
    // JUCE owns the menu and may delete it at any time; the SafePointer then turns null, which is
    // why it is tested again after the loop has run.
    juce::Component::SafePointer<juce::Component> menu;

    // The menu opens through the message loop, so the search repeats until it appears. Having no
    // name to go by, it takes a visible desktop component other than the main window, less than
    // 400 wide and more than 60 high.
    EXPECT_TRUE (velto::test::runMessageLoopUntil ([&] {
        for (int i = desktop.getNumComponents(); --i >= 0 && menu == nullptr;)
            if (auto* c = desktop.getComponent (i); c != &window && c->isVisible() && c->getWidth() < 400 && c->getHeight() > 60)
                menu = c;

        return menu != nullptr;
    }));

    velto::test::settleMessageLoop (100);

    if (menu != nullptr)
        save (menu->createComponentSnapshot (menu->getLocalBounds()), "file_menu");

    juce::PopupMenu::dismissAllActiveMenus();
    // Dismissed menus close through the message loop too, so it runs before the about window
    // opens.
    velto::test::settleMessageLoop (50);

    window.showAboutWindow();
    auto& about = window.getAboutWindow()->getContent();
    saveComponent (about, "about_box", about.findColour (juce::ResizableWindow::backgroundColourId));

    // The notices are painted straight from their content component, without a window around them.
    ThirdPartyLicensesContent notices;
    saveComponent (notices, "notices_window", notices.findColour (juce::ResizableWindow::backgroundColourId));

    app.shutdown();
}
