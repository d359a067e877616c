/*
 * Paints an octave of piano keys and a grid of clock-read circles, and turns mouse gestures on
 * them into edits of the shared settings. Key access goes through fieldsOfKey, which maps a pitch
 * class to its offset, bank, mode flag and holder for the current mode, so painting, dragging and
 * clicking share one lookup. Clock reads live in the selected bank of the settings, with a working
 * copy in clockWork that painting and hit tests read. Edits store their values first, then fire
 * callbacks and repaint. A gesture is carried from mouseDown through mouseDrag to mouseUp in
 * members such as pressedKey and paintingClockReads.
 */
#include "Panels/Sequence/SequenceControls.h"

// The offset keyboard and the clock-read buttons, which the panel paints and
// handles itself.

namespace
{
    const char* const noteNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    constexpr int whiteKeys[] = { 0, 2, 4, 5, 7, 9, 11 };
    constexpr int blackKeys[] = { 1, 3, 6, 8, 10 };
    // Left edges of the black keys in white-key widths, in the same order as blackKeys. A black
    // key is 0.6 wide, so C# spans 0.7 to 1.3 and straddles the line between C and D at 1.0.
    constexpr float blackOffsets[] = { 0.7f, 1.7f, 3.7f, 4.7f, 5.7f };
    // A JUCE menu reports 0 when it is dismissed, so the item needs a non-zero id to be told apart
    // from that.
    constexpr int optimizeOffsetItem = 1;

    bool isBlack (int pc) { return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10; }
    // Banks 0 to 3 read as "a" to "d". Values outside that range are clamped, so 7 still gives
    // "d".
    juce::String bankLetter (int value) { return juce::String::charToString ((juce::juce_wchar) ('a' + juce::jlimit (0, 3, value))); }
}

//==============================================================================
SequenceControls::KeyFields SequenceControls::fieldsOfKey (int pitchClass)
{
    // Uses the mode now on screen. The settings are read here without a check, so callers must
    // have made sure they are not null.
    return fieldsOfKey (pitchClass, settings->midiTransposeActive);
}

// Returns pointers straight into the settings and this panel, so a write through them changes the
// live value. They must not be kept past a change of root or mode, because the same key may then
// map to other fields.
SequenceControls::KeyFields SequenceControls::fieldsOfKey (int pitchClass, bool transposeMode)
{
    const auto pc = juce::jlimit (0, 11, pitchClass);
    jassert (settings != nullptr);

    // In transpose mode the fields are indexed by the pitch class itself, and no key is treated as
    // the root.
    if (transposeMode)
        return { &settings->midiTransposeStartOffsets[(size_t) pc], &settings->midiXposeDirBanks[(size_t) pc],
                 &transposeKeyBankModes[(size_t) pc], &transposeBankHolders[(size_t) pc], false };

    // Distance in semitones above the root. Adding 12 keeps the left side of the remainder from
    // going negative: with root 9, key 2 gives (2 - 9 + 12) % 12 = 5.
    const auto k = (pc - rootPitchClass() + 12) % 12;

    // The root has no holder of its own, as the octave knob serves it. Code that uses the holder
    // must therefore test isFixedRoot first.
    if (k == 0)
        return { &settings->rootStartOffset, &settings->rootDirectionBank, &rootBankMode, nullptr, true };

    // The other eleven keys have k from 1 to 11, stored at indices 0 to 10. They are stored
    // relative to the root, so moving the root moves these values to other keys.
    return { &settings->savedStartOffsets[(size_t) k - 1], &settings->fixedKnobDirBanks[(size_t) k - 1],
             &keyBankModes[(size_t) k - 1], &startOffsetHolders[(size_t) k - 1], false };
}

bool SequenceControls::isKeyBankMode (int pitchClass) const
{
    if (settings == nullptr)
        return false;

    // fieldsOfKey hands out writable pointers and so is not const. The cast is sound here because
    // the flag is only read.
    return *const_cast<SequenceControls*> (this)->fieldsOfKey (pitchClass).bankMode;
}

int SequenceControls::keyValue (int pitchClass) const
{
    if (settings == nullptr)
        return 0;

    const auto fields = const_cast<SequenceControls*> (this)->fieldsOfKey (pitchClass);

    // A negative bank means that the key has none of its own and follows the global one: bank -1
    // with global bank 2 gives 2.
    if (*fields.bankMode)
        return juce::jlimit (0, 3, *fields.bank < 0 ? settings->globalDirBankIdx : *fields.bank);

    // Offsets start at 1, so a stored 0 is reported as 1. The stored field itself is left as it
    // is.
    return juce::jlimit (1, startOffsetBound(), *fields.offset);
}

void SequenceControls::refreshKeyHolder (int pitchClass)
{
    if (settings != nullptr)
        refreshKeyHolder (pitchClass, settings->midiTransposeActive);
}

// Copies a key's stored value into the control that edits it. Values are set without notification,
// so a refresh is not taken for an edit by the user.
void SequenceControls::refreshKeyHolder (int pitchClass, bool transposeMode)
{
    if (settings == nullptr)
        return;

    const auto fields = fieldsOfKey (pitchClass, transposeMode);

    // This return must come before the holder is dereferenced, since the fixed root's holder
    // pointer is null.
    if (fields.isFixedRoot)
    {
        configureOctaveKnob();
        return;
    }

    auto& holder = *fields.holder;

    if (*fields.bankMode)
    {
        holder.valueToText = [] (int v) { return bankLetter (v); };
        holder.setRange (0, 3);
        holder.setValue (juce::jlimit (0, 3, *fields.bank < 0 ? settings->globalDirBankIdx : *fields.bank), juce::dontSendNotification);
    }
    else if (transposeMode)
    {
        // A transpose offset is not kept in the holder, which is pinned to 0 with blank text. That
        // is why writeBackKeyHolder must not copy this 0 back over the real offset.
        holder.valueToText = [] (int) { return juce::String(); };
        holder.setRange (0, 0);
        holder.setValue (0, juce::dontSendNotification);
    }
    else
    {
        holder.valueToText = {};
        holder.setRange (1, startOffsetBound());
        holder.setValue (juce::jlimit (1, startOffsetBound(), *fields.offset), juce::dontSendNotification);
    }
}

// The first loop starts one semitone above the root and so skips it. The octave knob is therefore
// not configured here, and a caller that needs it updated must do so separately.
void SequenceControls::refreshAllHolders()
{
    if (settings == nullptr)
        return;

    // Both kinds of holder, whatever the mode: each carries its key's working value.
    for (int k = 1; k <= 11; ++k)
        refreshKeyHolder ((rootPitchClass() + k) % 12, false);

    for (int pc = 0; pc < 12; ++pc)
        refreshKeyHolder (pc, true);
}

// The common path for changing a key's value, taking values out of range from drags and clamping
// them. Listeners are called even when the clamped value equals the old one.
void SequenceControls::setKeyValue (int pitchClass, int value)
{
    if (settings == nullptr)
        return;

    const auto fields = fieldsOfKey (pitchClass);

    // Anything below the range lands on its lowest value: a drag that asks for -3 stores bank 0 in
    // bank mode, or offset 1 otherwise.
    if (*fields.bankMode)
        *fields.bank = value < 0 ? 0 : juce::jmin (value, 3);
    else
        *fields.offset = value > 0 ? juce::jmin (value, startOffsetBound()) : 1;

    // The fixed root shares the octave knob and so counts as a pitch setting too: both the pitch
    // callback and the offset callback below are fired for it.
    if (fields.isFixedRoot)
    {
        configureOctaveKnob();
        fire (onPitchSettingsChanged);
    }
    else if (! settings->midiTransposeActive || *fields.bankMode)
    {
        refreshKeyHolder (pitchClass);
    }

    fire (onOffsetSettingsChanged);
    repaint();
}

// The reverse of refreshKeyHolder: it takes what the control shows into the settings. The mode
// flag must still be the one the control was filled for, and the settings must not be null.
void SequenceControls::writeBackKeyHolder (int pitchClass)
{
    const auto fields = fieldsOfKey (pitchClass);

    if (fields.isFixedRoot)
    {
        // Outside bank mode the octave knob holds the starting octave, not the root's start
        // offset, so rootStartOffset is left untouched here.
        const auto value = (int) octaveKnob.getValue();

        if (rootBankMode)
            settings->rootDirectionBank = juce::jlimit (0, 3, value);
        else
            settings->savedStartingOctave = juce::jlimit (0, 9, value);

        return;
    }

    const auto value = fields.holder->getValue();

    // The last case, a transpose offset, is skipped on purpose, because the holder then contains
    // only its pinned 0.
    if (*fields.bankMode)
        *fields.bank = juce::jlimit (0, 3, value);
    else if (! settings->midiTransposeActive)
        *fields.offset = juce::jlimit (1, startOffsetBound(), value);
}

// Switches a key between showing an offset and showing a bank. The offset survives the switch, but
// a key's own bank does not: switching off stores -1, and switching on again starts from the
// global bank.
void SequenceControls::toggleKeyBank (int pitchClass)
{
    if (settings == nullptr)
        return;

    // Must run before the flag flips. Afterwards the control's old number would be read as the
    // other kind of value, for example an octave as a bank.
    writeBackKeyHolder (pitchClass);
    const auto fields = fieldsOfKey (pitchClass);
    *fields.bankMode = ! *fields.bankMode;

    // The mode lives in the bank field (see octaveClicked): -1 when off, the
    // bank shown when on.
    *fields.bank = *fields.bankMode ? juce::jlimit (0, 3, settings->globalDirBankIdx) : -1;

    refreshKeyHolder (pitchClass);
    fire (onOffsetSettingsChanged);
    repaint();
}

//==============================================================================
juce::Rectangle<float> SequenceControls::getKeyBounds (int pitchClass) const
{
    // Seven white keys share the width, and black keys are laid over their upper 62 percent. In an
    // area 140 wide and 50 high a white key is 20 wide, and C# starts at 14 and measures 12 by 31.
    const auto area = keyboardArea.toFloat();
    const auto kw = area.getWidth() / 7.0f;
    const auto pc = juce::jlimit (0, 11, pitchClass);

    for (int i = 0; i < 5; ++i)
        if (blackKeys[i] == pc)
            return { area.getX() + kw * blackOffsets[i], area.getY(), 0.6f * kw, 0.62f * area.getHeight() };

    for (int i = 0; i < 7; ++i)
        if (whiteKeys[i] == pc)
            return { area.getX() + (float) i * kw, area.getY(), kw, area.getHeight() };

    // The clamped pitch class is found in one of the two tables, so this only completes the
    // function's return paths.
    return {};
}

// Returns the pitch class under a point, or -1 outside the keyboard or when the area is too small
// to divide. It repeats the geometry of getKeyBounds, so the two must be changed together.
int SequenceControls::keyAt (juce::Point<float> p) const
{
    const auto area = keyboardArea.toFloat();

    if (! area.contains (p) || area.getWidth() < 1.0f || area.getHeight() < 1.0f)
        return -1;

    const auto kw = area.getWidth() / 7.0f;

    // Black keys are tested first because they lie on top of the white ones. A point in the upper
    // part that falls between them drops through to the white key below.
    if (p.y < area.getY() + 0.62f * area.getHeight())
        for (int i = 0; i < 5; ++i)
        {
            const auto left = area.getX() + kw * blackOffsets[i];

            if (p.x >= left && p.x < left + 0.6f * kw)
                return blackKeys[i];
        }

    // The clamp keeps the index inside the table if rounding at the right edge yields 7.
    const auto index = juce::jlimit (0, 6, (int) std::floor ((p.x - area.getX()) / kw));
    return whiteKeys[index];
}

// Gives the note name, with the value on a second line when there is one to show. paintKeyboard
// counts on that line break to choose between one and two lines of text.
juce::String SequenceControls::getKeyLabel (int pitchClass) const
{
    if (settings == nullptr)
        return {};

    const auto pc = juce::jlimit (0, 11, pitchClass);
    const auto value = keyValue (pc);
    const auto bankMode = isKeyBankMode (pc);
    juce::String valueText;

    // Offset 1 is left out in transpose mode and on the fixed root, but shown on the other fixed
    // keys. With root C and all offsets at 1, the labels are "C" alone and "D" over "1".
    if (settings->midiTransposeActive)
        valueText = bankMode ? bankLetter (value) : value >= 2 ? juce::String (value)
                                                               : juce::String();
    else if (pc != rootPitchClass() || rootBankMode)
        valueText = bankMode ? bankLetter (value) : juce::String (value);
    else
        valueText = value >= 2 ? juce::String (value) : juce::String();

    return valueText.isEmpty() ? juce::String (noteNames[pc]) : juce::String (noteNames[pc]) + "\n" + valueText;
}

void SequenceControls::paintKeyboard (juce::Graphics& g)
{
    if (settings == nullptr || keyboardArea.getWidth() < 1 || keyboardArea.getHeight() < 1)
        return;

    const auto fixed = ! settings->midiTransposeActive;
    const auto root = rootPitchClass();

    g.setColour (Palette::keyboardGround);
    g.fillRect (keyboardArea);

    const auto drawKey = [&] (int pc) {
        const auto key = getKeyBounds (pc);
        const auto black = isBlack (pc);
        const auto bankMode = isKeyBankMode (pc);

        // Bank mode wins over the root colour, so a root in bank mode is recognised by the frame
        // drawn further down.
        if (black)
            g.setColour (bankMode ? Palette::bankKeyBlack : juce::Colours::black);
        else if (bankMode)
            g.setColour (Palette::bankKeyWhite);
        else if (fixed && pc == root)
            g.setColour (Palette::rootKey.brighter (0.5f));
        else
            g.setColour (juce::Colours::white);

        g.fillRect (key);
        g.setColour (black ? Palette::blackKeyOutline : juce::Colours::black);
        g.drawRect (key, 1.0f);

        // The label keeps one pixel clear of the key's outline. The lower limit of 0 stops a very
        // narrow key from giving a negative size.
        const auto rounded = key.toNearestInt();
        const juce::Rectangle<int> labelArea (rounded.getX() + 1, rounded.getY() + 1,
                                              juce::jmax (0, rounded.getWidth() - 2), juce::jmax (0, rounded.getHeight() - 2));
        g.setColour (black ? juce::Colours::white.withAlpha (0.92f) : juce::Colours::black.withAlpha (0.8f));
        // The text is 22 percent of the key height but at least 7: a key 50 high gets 11, while
        // one 31 high would get 6.8 and is raised to 7.
        g.setFont (juce::jmax (0.22f * key.getHeight(), 7.0f));
        const auto text = getKeyLabel (pc);
        g.drawFittedText (text, labelArea, juce::Justification::centred, text.containsChar ('\n') ? 2 : 1);

        if (fixed && pc == root)
        {
            g.setColour (Palette::rootKey.withAlpha (0.85f));
            g.drawRect (labelArea, 2);
        }

        if (bankMode)
        {
            g.setColour (Palette::bankKeyOutline.withAlpha (0.95f));
            g.drawRoundedRectangle (key.reduced (1.5f), 2.0f, 2.0f);
        }
    };

    // White keys go first. Drawn in pitch order, the white keys would paint over the black keys
    // beside them.
    for (auto pc : whiteKeys)
        drawKey (pc);
    for (auto pc : blackKeys)
        drawKey (pc);
}

juce::PopupMenu SequenceControls::makeOffsetMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (optimizeOffsetItem, "Optimize Offset", true, settings != nullptr && settings->optimizeOffset);
    return menu;
}

//==============================================================================
int SequenceControls::clockReadButtonAt (juce::Point<int> p) const
{
    // Painting, hit testing and layout all cap the count at 32 in the same way, so a larger stored
    // count cannot lead past the last circle.
    const auto n = juce::jmin (clockWork.clockReadValue, 32);

    for (int i = 0; i < n; ++i)
        if (getClockReadButtonBounds (i).contains (p))
            return i;

    return -1;
}

// Places the buttons eight to a row, with 2 pixels between them. It returns an empty rectangle for
// an index without a button, which no point can hit.
juce::Rectangle<int> SequenceControls::getClockReadButtonBounds (int index) const
{
    const auto n = juce::jmin (clockWork.clockReadValue, 32);

    if (n <= 0 || clockReadArea.isEmpty() || index < 0 || index >= n)
        return {};

    const auto rows = juce::jmax (1, (n + 7) / 8);
    // The height left after the gaps is shared by the rows, and the 14 below is the seven gaps
    // across. With 20 reads in an area 150 by 40 there are 3 rows and the side is min(12, 17) =
    // 12, so index 10 sits at x + 28, y + 14. The minimum side of 4 holds even if the grid then
    // outgrows its area.
    auto side = (clockReadArea.getHeight() - 2 * rows + 2) / rows;
    side = juce::jmax (4, juce::jmin (side, (clockReadArea.getWidth() - 14) / 8));
    return { clockReadArea.getX() + (side + 2) * (index % 8), clockReadArea.getY() + (side + 2) * (index / 8), side, side };
}

void SequenceControls::paintClockReads (juce::Graphics& g)
{
    const auto n = juce::jmin (clockWork.clockReadValue, 32);

    if (n <= 0 || clockReadArea.isEmpty())
        return;

    for (int i = 0; i < n; ++i)
    {
        const auto r = getClockReadButtonBounds (i).toFloat();

        if (clockWork.clockCircles[(size_t) i])
        {
            g.setColour (Palette::clockReadOn);
            g.fillEllipse (r);
        }
        else
        {
            g.setColour (Palette::clockReadOff.withAlpha (0.5f));
            g.drawEllipse (r, 1.5f);
        }

        // The playing ring is drawn last and inset by a pixel, so it shows on filled and on empty
        // circles alike.
        if (i == playingClockRead)
        {
            g.setColour (Palette::clockReadPlaying);
            g.drawEllipse (r.reduced (1.0f), 2.5f);
        }
    }
}

// Sets one read on or off in the working copy and in the selected bank together, so neither falls
// behind the other.
void SequenceControls::setClockReadChoice (int index, bool chosen)
{
    const auto n = clockWork.clockReadValue;

    // The last condition keeps a single remaining read switched on. With two or more reads, any of
    // them may be switched off.
    if (settings == nullptr || index < 0 || index > 31 || n <= 0 || index >= juce::jmin (n, 32) || (n == 1 && ! chosen))
        return;

    clockWork.clockCircles[(size_t) index] = chosen;
    settings->clkBanks[(size_t) juce::jlimit (0, 3, settings->selectedClkBank)].clockCircles[(size_t) index] = chosen;
    fire (onCommitRequested);
    repaint();
    fire (onControlsChanged);
}

// Makes the selected bank's state the working one. The bank is corrected first and copied
// afterwards, so both end up with the same valid count and circles.
void SequenceControls::refreshClockReads()
{
    if (settings == nullptr)
        return;

    auto& bank = settings->clkBanks[(size_t) juce::jlimit (0, 3, settings->selectedClkBank)];
    bank.clockReadValue = juce::jlimit (0, 32, bank.clockReadValue);

    // Whenever there are reads, the first one is forced on, even if it had been switched off
    // before this call.
    if (bank.clockReadValue > 0)
        bank.clockCircles[0] = true;

    clockWork.clockCircles = bank.clockCircles;
    clockWork.clockReadValue = bank.clockReadValue;
    // Having any clock reads locks the duration. The flag is stored in both copies before the
    // listener runs, and the listener is told on each refresh, not just on a change.
    const auto locked = bank.clockReadValue > 0;
    bank.durationLocked = locked;
    clockWork.durationLocked = locked;
    durationButton.setButtonText (locked ? "Dur: Off" : "Dur: On");

    if (onDurationLockChanged)
        onDurationLockChanged (locked);
}

void SequenceControls::addClockRead()
{
    if (settings == nullptr)
        return;

    auto& bank = settings->clkBanks[(size_t) juce::jlimit (0, 3, settings->selectedClkBank)];
    auto v = bank.clockReadValue;

    if (v > 31)
        return;

    // The count is also the index of the next free slot: with 3 reads, circle 3 is switched on and
    // the count becomes 4.
    if (v > 0)
    {
        bank.clockCircles[(size_t) v] = true;
        clockWork.clockCircles[(size_t) v] = true;
        ++v;
    }
    else
    {
        v = 1;
        bank.clockCircles[0] = true;
    }

    // The new count must be in the bank before the refresh, which copies from the bank into
    // clockWork and would otherwise bring back the old one.
    bank.clockReadValue = v;
    refreshClockReads();
    fire (onCommitRequested);
    repaint();
    fire (onControlsChanged);
}

void SequenceControls::removeClockRead()
{
    if (settings == nullptr)
        return;

    auto& bank = settings->clkBanks[(size_t) juce::jlimit (0, 3, settings->selectedClkBank)];

    if (bank.clockReadValue <= 0)
        return;

    // Just the count drops. The removed circle keeps its old state, which does no harm because
    // addClockRead switches a slot on when it is used again.
    --bank.clockReadValue;

    if (bank.clockReadValue >= 1)
        bank.clockCircles[0] = true;

    refreshClockReads();

    // Compares with the refreshed count, so it must follow refreshClockReads. Going from 4 reads
    // to 3 clears a mark on index 3, while a mark on index 0 stays even when no reads are left.
    if (playingClockRead >= juce::jmax (1, clockWork.clockReadValue))
        playingClockRead = -1;

    fire (onCommitRequested);
    repaint();
    fire (onControlsChanged);
}

// Moves the playing mark, with -1 for none. An unchanged index returns early, so repeated calls
// cause no repainting.
void SequenceControls::setPlayingClockRead (int index)
{
    if (index == playingClockRead)
        return;

    playingClockRead = index;
    repaint();
}

void SequenceControls::setPlayingClockReadSilently (int index)
{
    if (index != playingClockRead)
    {
        playingClockRead = index;
        repaint();
    }
}

//==============================================================================
juce::String SequenceControls::getTooltip()
{
    // Taken before the clock-read state is looked at, and held until the method returns.
    const StateLock::ScopedLockIfAny records (recordLock);
    const auto p = getMouseXYRelative();

    if (keyboardArea.contains (p))
        return "Offset Keyboard";

    if (clockReadButtonAt (p) >= 0)
        return "Clock Read Buttons";

    return {};
}

// Starts one of three gestures: the offset menu, a key press or drag, or painting across clock
// reads. What it stores here decides how mouseDrag and mouseUp behave.
void SequenceControls::mouseDown (const juce::MouseEvent& e)
{
    const StateLock::ScopedLockIfAny records (recordLock);
    pressedKey = -1;
    keyMoved = false;

    if (settings == nullptr)
        return;

    if (keyboardArea.contains (e.getPosition()))
    {
        // Returns with pressedKey still at -1, so releasing the right button does not toggle the
        // key's bank mode.
        if (e.mods.isRightButtonDown())
        {
            // The menu answers later, when the panel may be gone, so the callback holds a weak
            // reference and checks it before touching anything.
            juce::WeakReference<SequenceControls> weak (this);
            showPopupMenu (makeOffsetMenu(), [weak] (int result) {
                auto* panel = weak.get();

                if (panel == nullptr || panel->settings == nullptr || result != optimizeOffsetItem)
                    return;

                panel->settings->optimizeOffset = ! panel->settings->optimizeOffset;
                panel->fire (panel->onOffsetSettingsChanged);
                panel->repaint();
            });
            return;
        }

        pressedKey = keyAt (e.position);

        if (pressedKey < 0)
            return;

        // The starting position and values are kept for the whole drag. Each move is worked out
        // from them, so clamping at a limit on the way does not shift later results.
        pressY = e.position.y;
        pressStartValue = keyValue (pressedKey);
        groupDrag = e.mods.isShiftDown();

        if (groupDrag)
            for (int i = 0; i < 12; ++i)
                groupStartValues[(size_t) i] = keyValue (i);

        return;
    }

    const auto index = clockReadButtonAt (e.getPosition());

    if (index >= 0)
    {
        const auto state = ! clockWork.clockCircles[(size_t) index];

        // A lone read that is on cannot be switched off, so no painting starts from it.
        if (clockWork.clockReadValue > 1 || state)
        {
            paintingClockReads = true;
            // The first button decides the state for the whole stroke: the others passed over are
            // set to it, not toggled one by one.
            paintedState = state;
            lastPaintedIndex = index;
            setClockReadChoice (index, state);
        }
    }
}

void SequenceControls::mouseDrag (const juce::MouseEvent& e)
{
    const StateLock::ScopedLockIfAny records (recordLock);
    if (pressedKey >= 0)
    {
        // Dragging up gives a positive distance and 8 pixels make one step: 20 pixels up from
        // offset 5 gives 5 + 20 / 8 = 7. A move of 4 to 7 pixels changes no value but already
        // stops the release from counting as a click.
        const auto d = (int) (pressY - e.position.y);

        if (std::abs (d) > 3)
            keyMoved = true;

        if (groupDrag)
        {
            // A group drag moves just the keys in the same mode as the pressed one, since a step
            // in offsets and a step in banks mean different things.
            const auto mode = isKeyBankMode (pressedKey);

            for (int i = 0; i < 12; ++i)
                if (isKeyBankMode (i) == mode)
                    setKeyValue (i, groupStartValues[(size_t) i] + d / 8);
        }
        else
        {
            setKeyValue (pressedKey, pressStartValue + d / 8);
        }

        return;
    }

    if (paintingClockReads)
    {
        const auto index = clockReadButtonAt (e.getPosition());

        // Moves within the same button are ignored, so each button entered commits once and not on
        // every mouse event.
        if (index >= 0 && index != lastPaintedIndex)
        {
            lastPaintedIndex = index;
            setClockReadChoice (index, paintedState);
        }
    }
}

void SequenceControls::mouseUp (const juce::MouseEvent& e)
{
    const StateLock::ScopedLockIfAny records (recordLock);
    if (pressedKey >= 0 && ! keyMoved)
    {
        if (e.mods.isShiftDown())
        {
            // Read once before the loop. The pressed key is toggled along the way, and comparing
            // with its live flag would make the keys after it match the wrong mode.
            const auto mode = isKeyBankMode (pressedKey);

            for (int i = 0; i < 12; ++i)
                if (isKeyBankMode (i) == mode)
                    toggleKeyBank (i);
        }
        else
        {
            toggleKeyBank (pressedKey);
        }
    }

    // Ends the gesture whatever it was, so a later drag event cannot act on an old key or stroke.
    pressedKey = -1;
    keyMoved = false;
    paintingClockReads = false;
    lastPaintedIndex = -1;
    repaint();
}
