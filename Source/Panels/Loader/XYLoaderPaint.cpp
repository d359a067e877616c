/*
 * Paints the loader from its current state: background, then one page or the block map, then
 * header and frame on top. The page flags are tested in a fixed order, so one body is drawn even
 * if several are set. On the map, lanes come first, then blocks, then the flash, so each covers
 * the one before. The zone strip is left out on the madrigal and pools pages. Blocks and flash are
 * both clipped to the body, and geometry and membership are looked up afresh in each paint.
 */
#include "Panels/Loader/XYLoader.h"

#include "Panels/Loader/GlobalMatrixPage.h"
#include "Panels/Loader/MadrigalPage.h"
#include "Panels/Loader/MidiIoPage.h"
#include "Panels/Loader/ZoneStrip.h"

#include "Widgets/EmbeddedResources.h"
#include "Widgets/KeyboardGeometry.h"
#include "Widgets/Palette.h"

//==============================================================================
// Drawing the block map, the zone strip and the header.

namespace
{
    const juce::Colour white = juce::Colours::white;
    const juce::Colour black = juce::Colours::black;

    struct BlockLook
    {
        juce::Colour fill;
        float fillAlpha;
    };

    // Being inactive outranks having a file: a switched-off block gets the same fill with or
    // without one, and only its outline still tells them apart.
    BlockLook blockLook (bool active, bool hasFile, bool selected)
    {
        if (! active)
            return selected ? BlockLook { Palette::blockOffSelected, 0.55f } : BlockLook { Palette::blockOff, 0.48f };

        if (hasFile)
            return selected ? BlockLook { Palette::blockFileSelected, 0.82f } : BlockLook { Palette::blockFile, 0.82f };

        return selected ? BlockLook { Palette::blockEmptySelected, 0.75f } : BlockLook { Palette::blockEmpty, 0.7f };
    }

    /** The header's icons, decoded once per process through the image cache. */
    const juce::Image& headerIcon (int which)
    {
        static const juce::Image icons[] { embeddedImage ("select_icon.png"), embeddedImage ("draw_icon.png"),
                                           embeddedImage ("global_icon.png") };
        // There is no range check, so the caller must pass 0 for select, 1 for draw or 2 for the
        // matrix icon, in the order of the array.
        return icons[which];
    }
}

void XYLoader::paint (juce::Graphics& g)
{
    g.fillAll (Palette::loaderBackground);

    const auto body = getGeometry().getBodyBounds();

    if (isMadrigalPageOpen())
    {
        madrigalPage->paintMadrigalPage (g, body);
        // Comes after the page so that the flash lies over the member's slot.
        paintFlash (g, body);
    }
    else if (poolsPageOpen)
    {
        midiIoPage->paintRoutingPage (g, body);
    }
    else if (matrixPageOpen)
    {
        globalMatrixPage->paintGlobalMatrixPage (g, body);
        zoneStrip->paintZoneStrip (g);
    }
    else if (midiIoPageOpen)
    {
        midiIoPage->paintRoutingPage (g, body);
        zoneStrip->paintZoneStrip (g);
    }
    else
    {
        paintLaneArea (g, body);
        paintBlocks (g, body);
        paintFlash (g, body);
        zoneStrip->paintZoneStrip (g);
    }

    // Header and frame are drawn last, whichever page is open, so nothing in the body can cover
    // them.
    paintHeader (g);

    g.setColour (black.withAlpha (0.5f));
    g.drawRect (getLocalBounds(), 1);
}

void XYLoader::paintLaneArea (juce::Graphics& g, juce::Rectangle<int> body) const
{
    if (body.isEmpty())
        return;

    g.setColour (Palette::loaderLanes);
    g.fillRect (body);

    constexpr float span = 52.0f;   // white keys from A0 up to C#8

    int whiteIndex = 0;

    for (int note = lowestNote; note <= highestNote; ++note)
    {
        if (isBlackKey (note))
            continue;

        // Each position is computed from the key's index instead of adding up a rounded step, so
        // rounding errors do not build up. In a body 1040 px wide the keys are 20 px apart, and
        // the third line lies 40 px from the left edge.
        const auto x = juce::roundToInt ((float) body.getWidth() / span * (float) whiteIndex + (float) body.getX());
        // A note number divisible by 12 is a C, whose brighter line marks the octave.
        g.setColour (white.withAlpha (note % 12 == 0 ? 0.15f : 0.055f));
        g.drawVerticalLine (x, (float) body.getY(), (float) body.getBottom());
        ++whiteIndex;
    }

    const auto laneTop = getGeometry().getLaneAreaBounds().getY();
    g.setColour (white.withAlpha (0.06f));

    // Starts at 1 because lines are wanted only between lanes; those that would fall at or below
    // the bottom of the body are skipped.
    for (int lane = 1; lane < numLanes; ++lane)
    {
        const auto y = laneTop + laneHeight * lane;

        if (y < body.getBottom())
            g.drawHorizontalLine (y, (float) body.getX(), (float) body.getRight());
    }
}

void XYLoader::paintBlocks (juce::Graphics& g, juce::Rectangle<int> body) const
{
    // Restores the clip region on return, so the narrowing below does not affect what is painted
    // next.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (body);

    const auto bodyArea = body.toFloat();

    for (int i = 0; i < (int) blocks.size(); ++i)
    {
        const auto& block = blocks[(size_t) i];
        const auto area = getGeometry().getBlockBounds (block);

        // Madrigal members have no place on the map. Blocks without an area, or scrolled fully out
        // of the body, are skipped too.
        if (getLookup().isInMadrigal (block) || area.isEmpty() || ! area.intersects (bodyArea))
            continue;

        // Means that a path is set; whether the file exists on disk is not checked.
        const auto hasFile = block.patchFile.getFullPathName().isNotEmpty();
        const auto selected = i == selectedIndex;
        const auto look = blockLook (block.active, hasFile, selected);

        g.setColour (look.fill.withAlpha (look.fillAlpha));
        g.fillRoundedRectangle (area, 3.0f);

        if (hasFile)
        {
            g.setColour (white.withAlpha (selected ? 0.96f : 0.48f));
            g.drawRoundedRectangle (area, 3.0f, selected ? 2.0f : 1.0f);
        }
        else
        {
            g.setColour (white.withAlpha (selected ? 0.55f : 0.28f));
            g.drawRoundedRectangle (area, 3.0f, 1.0f);
            // A second, fainter outline 2 px inside marks a block without a file.
            g.setColour (white.withAlpha (0.12f));
            g.drawRoundedRectangle (area.reduced (2.0f), 2.0f, 1.0f);
        }

        g.setColour (black.withAlpha (0.34f));
        // Darkens up to 5 px at each end. In a block 3 px wide both bars are cut to the full width
        // and overlap instead of reaching outside it.
        g.fillRect (area.withWidth (juce::jmin (5.0f, area.getWidth())));
        g.fillRect (area.withLeft (juce::jmax (area.getX(), area.getRight() - 5.0f)));

        const auto whole = area.toNearestInt();
        const auto typeBox = LoaderGeometry::getTypeBoxBounds (whole);
        const auto selectors = LoaderGeometry::getRouteSelectorBounds (whole);

        // May come out with a negative width, for example -4 for a block 12 px wide; the width
        // test before the text is drawn catches that.
        auto labelArea = juce::Rectangle<int> (whole.getX() + 8, whole.getY() + 1, whole.getWidth() - 16, whole.getHeight() - 2);

        // The label ends 3 px before whatever stands to its right: the route selectors on a block
        // over 135 px wide that has room for them, otherwise the type box if there is one.
        if (whole.getWidth() > 135 && ! selectors.first.isEmpty())
            labelArea = labelArea.withRight (juce::jmin (labelArea.getRight(), selectors.first.getX() - 3));
        else if (! typeBox.isEmpty())
            labelArea = labelArea.withRight (juce::jmin (labelArea.getRight(), typeBox.getX() - 3));

        // Read from left to right: 0.9 for active and selected, 0.66 for active with a file, 0.42
        // for the rest. An inactive block stays at 0.42 even when selected.
        const auto labelAlpha = block.active && selected ? 0.9f : block.active && hasFile ? 0.66f
                                                                                          : 0.42f;
        g.setColour (white.withAlpha (labelAlpha));
        g.setFont (juce::Font (10.0f, juce::Font::bold));

        if (labelArea.getWidth() > 0)
            g.drawFittedText (getBlockMapLabel (i), labelArea, juce::Justification::centredLeft, 1);

        if (! typeBox.isEmpty())
        {
            g.setColour (white.withAlpha (block.active ? 0.7f : 0.34f));
            g.setFont (juce::Font (9.5f, juce::Font::bold));
            g.drawFittedText (block.kind == patternTypeVoid ? "Void" : "Intervals",
                              typeBox.withTrimmedLeft (2).withTrimmedRight (2), juce::Justification::centredRight, 1);
        }
    }
}

void XYLoader::paintFlash (juce::Graphics& g, juce::Rectangle<int> body)
{
    // A block of the map flashes on the map, a madrigal member in its slot of the madrigal page.
    const auto flashIndex = blockFlash.getIndex();

    // The block must belong to the view being shown: a member flashes only while a madrigal page
    // is open, any other block only while none is. The index is checked first, as the block may
    // have been removed since the flash began.
    if (! juce::isPositiveAndBelow (flashIndex, (int) blocks.size()) || getLookup().isInMadrigal (blocks[(size_t) flashIndex]) != isMadrigalPageOpen())
        return;

    const auto alpha = blockFlash.alphaNow();

    if (alpha <= 0.0f)
        return;

    if (isMadrigalPageOpen())
    {
        // A negative slot means the member has no place on this page, and nothing is drawn.
        if (const auto slot = madrigalPage->getSlotOfMember (blocks[(size_t) flashIndex].id); slot >= 0)
        {
            g.setColour (white.withAlpha (alpha));
            g.fillRoundedRectangle (madrigalPage->getMadrigalSlotBounds (slot).toFloat(), 3.0f);
        }

        return;
    }

    const auto area = getBlockBounds (flashIndex);

    if (! area.intersects (body.toFloat()))
        return;

    juce::Graphics::ScopedSaveState saved (g);
    // Clipped like the blocks, so the flash of a block partly out of view does not spill over the
    // header or the strip.
    g.reduceClipRegion (body);
    g.setColour (white.withAlpha (alpha));
    g.fillRoundedRectangle (area, 3.0f);
}

void XYLoader::paintHeaderButton (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, bool on) const
{
    // An empty area means the button has no place in the header, so neither background nor text is
    // drawn.
    if (area.isEmpty())
        return;

    g.setColour (on ? Palette::loaderToggleOn : Palette::loaderToggleOff);
    g.fillRoundedRectangle (area.toFloat(), 3.0f);

    // Icon buttons pass an empty text to get just the background. Text is drawn in the font the
    // caller has set, so paintHeader must choose it first.
    if (text.isNotEmpty())
    {
        g.setColour (white.withAlpha (on ? 0.94f : 0.62f));
        g.drawFittedText (text, area, juce::Justification::centred, 1);
    }
}

void XYLoader::paintHeader (juce::Graphics& g) const
{
    const auto header = getGeometry().getHeaderBounds();

    if (header.isEmpty())
        return;

    g.setColour (Palette::loaderHeader);
    g.fillRect (header);
    g.setColour (black.withAlpha (0.42f));
    g.drawHorizontalLine (header.getY(), (float) header.getX(), (float) header.getRight());
    g.setFont (juce::Font (11.0f, juce::Font::bold));

    // An open page leaves both mode buttons unlit, although editMode keeps its value for the
    // return to the map.
    const auto noPage = ! isAnyPageOpen();

    const auto drawIconButton = [&] (HeaderButton button, bool on, int icon) {
        const auto area = getHeaderButtonBounds (button);
        paintHeaderButton (g, area, {}, on);

        const auto iconArea = area.withTrimmedLeft (6).withTrimmedRight (6).withTrimmedTop (2).withTrimmedBottom (2);

        // The icon is left out when the button is too narrow or the image could not be loaded;
        // otherwise it is centred and may shrink but not grow.
        if (! iconArea.isEmpty() && headerIcon (icon).isValid())
            g.drawImageWithin (headerIcon (icon), iconArea.getX(), iconArea.getY(), iconArea.getWidth(), iconArea.getHeight(),
                               juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    };

    drawIconButton (HeaderButton::select, editMode == selectMode && noPage, 0);
    drawIconButton (HeaderButton::draw, editMode == drawMode && noPage, 1);

    {
        const auto area = getHeaderButtonBounds (HeaderButton::matrix);
        paintHeaderButton (g, area, {}, matrixPageOpen);

        if (! area.isEmpty())
        {
            // Shares out the width between icon, gap and text. A button 70 px wide has 62 inside:
            // 16, 2 and 44. At 20 px the icon part takes all 12 and the text gets none.
            const auto inner = juce::jmax (area.getWidth() - 8, 0);
            const auto iconWidth = juce::jmin (inner, 16);
            const auto gap = juce::jmin (inner - iconWidth, 2);

            // The icon is drawn 4 px narrower than its share, so a share of 4 or less would leave
            // it no width.
            if (headerIcon (2).isValid() && iconWidth > 4)
                g.drawImageWithin (headerIcon (2), area.getX() + 6, area.getY() + 2, juce::jmin (12, iconWidth - 4), 12,
                                   juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);

            g.setColour (white.withAlpha (matrixPageOpen ? 0.94f : 0.62f));
            g.drawFittedText ("Matrix", area.withTrimmedLeft (4 + iconWidth + gap).withWidth (inner - iconWidth - gap),
                              juce::Justification::centred, 1);
        }
    }

    paintHeaderButton (g, getHeaderButtonBounds (HeaderButton::midiIo), "MIDI I/O", midiIoPageOpen);
    paintHeaderButton (g, getHeaderButtonBounds (HeaderButton::pools), "Pools", poolsPageOpen);

    // The remove button is drawn only while there is a madrigal to remove.
    if (! madrigals.empty())
        paintHeaderButton (g, getHeaderButtonBounds (HeaderButton::removeMadrigal), "-", false);

    for (int m = 0; m < (int) madrigals.size(); ++m)
        paintHeaderButton (g, getHeaderButtonBounds (HeaderButton::madrigal, m), "Madrigal " + juce::String (m + 1),
                           isMadrigalPageOpen() && currentMadrigal == m);

    // The add button disappears once the limit is reached.
    if ((int) madrigals.size() < maxMadrigals)
        paintHeaderButton (g, getHeaderButtonBounds (HeaderButton::addMadrigal), "+", false);
}
