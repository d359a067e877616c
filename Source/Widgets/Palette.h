/*
 * Holds constants only. A value is read as alpha, red, green and blue, two hex digits each, so
 * 0xffb89a58 is opaque; left without its alpha digits it would have alpha 0 and paint nothing.
 * Only the two tooltip fills and iconOff are translucent. Being inline const, each entry is one
 * object shared by all sources that include the header and cannot change at run time, so a dimmed
 * or faded shade needs an entry of its own or has to be derived where it is painted.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

/** Every colour the window paints, named by what it is for.

    JUCE's own named colours (black and white with an alpha for shadows, sheens
    and plain text, transparentBlack) are used as they are; everything else
    comes from here. Two entries may share a value when they serve different
    things, so that one can change without the other.
*/
// clang-format off
namespace Palette
{
    //==============================================================================
    // The editor's window and its brass-framed sections
    inline const juce::Colour windowBackground  { 0xffd2b48c };
    inline const juce::Colour brass             { 0xffb89a58 };
    // Top, middle and bottom darken evenly in red: 164, 119, 74, a drop of 45 each time. Moving
    // one stop alone makes the ramp uneven.
    inline const juce::Colour sectionTop        { 0xffa47f50 };
    inline const juce::Colour sectionMiddle     { 0xff775637 };
    inline const juce::Colour sectionBottom     { 0xff4a3422 };
    inline const juce::Colour sectionInnerRim   { 0xff6f562c };
    inline const juce::Colour sectionWell       { 0xff211914 };
    // The same value as sectionBottom in a constant of its own: a new section shade leaves the
    // grip behind unless both are edited.
    inline const juce::Colour splitterGrip      { 0xff4a3422 };

    //==============================================================================
    // Manuscript paper, and the ink of the widgets drawn on it
    inline const juce::Colour ink               { 0xff34251b };
    inline const juce::Colour manuscriptLight   { 0xffead6aa };
    // Against manuscriptLight the blue falls furthest (170 to 98, while red goes from 234 to 199),
    // so the darker paper is browner as well as dimmer.
    inline const juce::Colour manuscriptDark    { 0xffc79b62 };
    inline const juce::Colour manuscriptStain   { 0xff5a2f16 };
    inline const juce::Colour staffLine         { 0xff5d2817 };
    inline const juce::Colour staffMarginRule   { 0xff8a2f22 };
    inline const juce::Colour manuscriptNotes   { 0xff4c2114 };
    inline const juce::Colour manuscriptSlur    { 0xff3b1b10 };
    inline const juce::Colour manuscriptSpeck   { 0xff2b140b };

    //==============================================================================
    // Interval editor
    inline const juce::Colour intervalActiveDot { 0xff3ab0e4 };
    // Equal channels make a neutral grey, which sets the idle dot off from the blue active one by
    // hue and not by brightness alone.
    inline const juce::Colour intervalIdleDot   { 0xff808080 };
    inline const juce::Colour intervalEvenRow   { 0xfffff3d8 };

    //==============================================================================
    // Tooltips
    inline const juce::Colour tooltipTop        { 0xe62b686d };
    // Alpha 0xec is 236 of 255, about 93 %, against 230 or about 90 % for tooltipTop, so the
    // ground shows through a little more at the top.
    inline const juce::Colour tooltipBottom     { 0xec123b40 };
    inline const juce::Colour tooltipRim        { 0xff9be4df };
    inline const juce::Colour tooltipText       { 0xfff3fbf8 };

    //==============================================================================
    // Icons drawn as silhouettes
    inline const juce::Colour iconInk           { 0xff050505 };
    // Alpha 0x66 is 102 of 255, exactly 40 %, so the shade depends on the ground: the grey of 138
    // comes out near 55 over black and near 208 over white.
    inline const juce::Colour iconOff           { 0x668a8a8a };

    //==============================================================================
    // Round knobs: the faces of the colour modes, the percent fill, the aux well
    inline const juce::Colour knobFaceDefault   { 0xff4682b4 };
    inline const juce::Colour knobFaceRed       { 0xffb22222 };
    inline const juce::Colour knobFaceGrey      { 0xff696969 };
    inline const juce::Colour knobFaceBone      { 0xffc7c2b7 };
    inline const juce::Colour knobFaceTeal      { 0xff008c8c };
    inline const juce::Colour knobFaceViolet    { 0xff7b4dff };
    inline const juce::Colour knobPercentFill   { 0xff2e8b57 };
    inline const juce::Colour knobAuxWell       { 0xff1c1f21 };
    inline const juce::Colour sequenceKnobFace  { 0xff808080 };

    //==============================================================================
    // The vintage controls of the sequence controls and the step effects
    inline const juce::Colour controlFace       { 0xff2d2821 };
    // Darker than controlFace by only 9, 7 and 4 in red, green and blue, so a small change to
    // either face can make the two states look alike.
    inline const juce::Colour controlFaceUnset  { 0xff24211d };
    inline const juce::Colour controlBrassLight { 0xffb8995a };
    // Keeps about 60 % of the light brass's red but only 44 % of its blue, which makes it a warmer
    // brown and not just a dimmer copy.
    inline const juce::Colour controlBrassDark  { 0xff6f5328 };
    inline const juce::Colour controlOnTint     { 0xff8b6b35 };
    inline const juce::Colour controlGlint      { 0xfffff1cf };
    inline const juce::Colour controlText       { 0xffefe7d5 };
    inline const juce::Colour controlTextOn     { 0xfffff4d7 };
    inline const juce::Colour controlTextUnset  { 0xfff2ead7 };
    inline const juce::Colour bankButtonFace    { 0xff25282a };
    inline const juce::Colour patternMatrixFace { 0xff2a2d2d };
    inline const juce::Colour stepResetFace     { 0xff382620 };
    inline const juce::Colour velocityFace      { 0xff332c22 };
    inline const juce::Colour velocityThroughOn { 0xff2f5f8f };
    // All channels are 58 here, while the on state climbs from 47 through 95 to 143, so on and off
    // differ in hue.
    inline const juce::Colour velocityThroughOff{ 0xff3a3a3a };
    inline const juce::Colour panelWash         { 0xff555555 };

    // Bank buttons and tabs: the pinned or shown one, the edited one, the others
    inline const juce::Colour pinnedFace        { 0xff6495ed };
    inline const juce::Colour pinnedText        { 0xffffffff };
    inline const juce::Colour editedFace        { 0xffdaa520 };
    // Also the value of panelWash, keyboardGround, stepBankIdle and displayBackground; painted on
    // one of those, a face of this colour shows no edge.
    inline const juce::Colour otherFace         { 0xff555555 };
    inline const juce::Colour otherText         { 0xffd3d3d3 };

    //==============================================================================
    // The sequence controls' keyboard and clock reads
    inline const juce::Colour keyboardGround    { 0xff555555 };
    inline const juce::Colour bankKeyBlack      { 0xff006f6f };
    inline const juce::Colour bankKeyWhite      { 0xff8fd4d4 };
    inline const juce::Colour bankKeyOutline    { 0xff008c8c };
    // The same blue as pinnedFace, stepBankLive, walkEnd and pianoRootNote. A new root colour for
    // the piano as well means editing pianoRootNote too.
    inline const juce::Colour rootKey           { 0xff6495ed };
    inline const juce::Colour blackKeyOutline   { 0xff808080 };
    inline const juce::Colour clockReadOn       { 0xffadd8e6 };
    inline const juce::Colour clockReadOff      { 0xff808080 };
    inline const juce::Colour clockReadPlaying  { 0xff32cd32 };

    //==============================================================================
    // Step effects panel
    inline const juce::Colour stepFxHeader      { 0xff202124 };
    inline const juce::Colour matrixRowFace     { 0xff202326 };
    inline const juce::Colour stepRowsBand      { 0xff1f2326 };
    inline const juce::Colour stepLabelMuted    { 0xff4f6672 };
    inline const juce::Colour playingStepRow    { 0xff9fd4ff };
    inline const juce::Colour stepLabelDivider  { 0xff808080 };

    // Step bank buttons: live, cued, latched, inactive
    inline const juce::Colour stepBankText          { 0xffffffff };
    inline const juce::Colour stepBankInactiveUsed  { 0xff242729 };
    // Red is 21 here against 36 in stepBankInactiveUsed, so among inactive banks the used ones
    // stand out by a lighter face.
    inline const juce::Colour stepBankInactive      { 0xff151718 };
    inline const juce::Colour stepBankInactiveText  { 0xff696969 };
    inline const juce::Colour stepBankLatched       { 0xff00bfff };
    inline const juce::Colour stepBankLive          { 0xff6495ed };
    inline const juce::Colour stepBankLiveText      { 0xffadd8e6 };
    // Has the same green (165) as stepBankCue, but red 255 against 218 and no blue against 32, so
    // the latched cue is the stronger orange.
    inline const juce::Colour stepBankCueLatched    { 0xffffa500 };
    inline const juce::Colour stepBankCue           { 0xffdaa520 };
    inline const juce::Colour stepBankIdle          { 0xff555555 };
    inline const juce::Colour stepBankIdleText      { 0xff808080 };

    //==============================================================================
    // Preset header: the brass name plate, its buttons and the tempo knob
    inline const juce::Colour plateTop          { 0xffd2bd8b };
    // The four plate stops have red 210, 155, 109 and 76. The first drop, 55, is the largest,
    // which gathers the shine near the top edge.
    inline const juce::Colour plateUpper        { 0xff9b7848 };
    inline const juce::Colour plateLower        { 0xff6d4c2d };
    inline const juce::Colour plateBottom       { 0xff4c3321 };
    inline const juce::Colour plateFaceTop      { 0xffcbb78e };
    inline const juce::Colour plateFaceMiddle   { 0xffb89d70 };
    // The face runs only from red 203 to 159, while the plate runs from 210 to 76, so the face
    // looks flatter than the plate.
    inline const juce::Colour plateFaceBottom   { 0xff9f7f55 };
    inline const juce::Colour plateGlint        { 0xfffff1c2 };
    inline const juce::Colour headerButtonTop   { 0xffc8b28a };
    inline const juce::Colour headerButtonMiddle{ 0xffb79b6b };
    // Ends darker than plateFaceBottom (red 143 against 159) although both ramps start almost
    // level, so a button stands out from the face mainly at its lower edge.
    inline const juce::Colour headerButtonBottom{ 0xff8f714a };
    inline const juce::Colour tempoKnobFace     { 0xffd3d3d3 };

    //==============================================================================
    // Comments box
    inline const juce::Colour hashtag           { 0xffe8a030 };
    inline const juce::Colour commentsEmptyText { 0xff808080 };

    //==============================================================================
    // XY loader
    inline const juce::Colour loaderBackground  { 0xff151617 };
    inline const juce::Colour loaderBody        { 0xff181a1c };
    inline const juce::Colour loaderLanes       { 0xff161717 };
    inline const juce::Colour loaderZoneStrip   { 0xff191a1c };
    inline const juce::Colour loaderHeader      { 0xff202124 };
    inline const juce::Colour loaderToggleOn    { 0xff4d8dff };
    inline const juce::Colour loaderToggleOff   { 0xff2d2f33 };
    inline const juce::Colour loaderButton      { 0xff252a2d };
    inline const juce::Colour loaderButtonOn    { 0xff30363a };
    inline const juce::Colour blockOffSelected  { 0xff5b4630 };
    // Selecting an off block doubles its red, 45 to 91, and keeps it brown, while a file block
    // turns from grey to blue, so the kinds stay apart whether selected or not.
    inline const juce::Colour blockOff          { 0xff2d2823 };
    inline const juce::Colour blockFileSelected { 0xff4d8dff };
    inline const juce::Colour blockFile         { 0xff74777d };
    inline const juce::Colour blockEmptySelected{ 0xff3d7a88 };
    inline const juce::Colour blockEmpty        { 0xff3a3d42 };

    // The loader's routing pages: the MIDI I/O and pools lists, the madrigal slots
    inline const juce::Colour routingListFill   { 0xff202225 };
    inline const juce::Colour routingMadrigalCell{ 0xff24292d };
    inline const juce::Colour madrigalSlot      { 0xff25282b };
    inline const juce::Colour madrigalMemberOn  { 0xff3d7a88 };
    inline const juce::Colour madrigalMemberOff { 0xff2d2823 };

    //==============================================================================
    // Matrix rows, on the step effects' matrix tab and the loader's global matrix
    // page alike: their combos and choose buttons, and the boxes of the choice grids
    inline const juce::Colour matrixControl     { 0xff252a2d };
    // Raises matrixControl by 11, 12 and 13 in red, green and blue. The pair has the values of
    // loaderButton and loaderButtonOn, which have to be edited separately.
    inline const juce::Colour matrixControlOn   { 0xff30363a };
    inline const juce::Colour choiceChecked     { 0xffadd8e6 };
    inline const juce::Colour choiceUnchecked   { 0xff808080 };

    //==============================================================================
    // Settings: the tabs and buttons of the pattern settings, the preview voice box
    inline const juce::Colour settingsTab           { 0xff30363b };
    inline const juce::Colour settingsButton        { 0xff3a4046 };
    inline const juce::Colour settingsButtonOn      { 0xff45677d };
    inline const juce::Colour settingsClearButton   { 0xff44383a };
    // The clear buttons lean towards red in both states, while settingsButton and its on state
    // lean towards blue.
    inline const juce::Colour settingsClearButtonOn { 0xff5a4548 };
    inline const juce::Colour settingsToggledEdge   { 0xff8db7d0 };
    inline const juce::Colour previewVoiceBox       { 0xff353b41 };

    //==============================================================================
    // Note displays: the keyboards, the piano, the mandala and the text display
    inline const juce::Colour displayBackground     { 0xff555555 };
    // Equal to displayBackground, so an outline in this colour vanishes over the bare background
    // and shows only against a key's face.
    inline const juce::Colour displayKeyOutline     { 0xff555555 };
    inline const juce::Colour displayBlackKeyOutline{ 0xff808080 };
    inline const juce::Colour paneIconLight         { 0xffd3d3d3 };
    inline const juce::Colour walkNote              { 0xffff0000 };
    inline const juce::Colour walkEnd               { 0xff6495ed };
    inline const juce::Colour heatCool              { 0xffff0000 };
    inline const juce::Colour heatWarm              { 0xff5f005f };
    // The scale darkens as it heats up: red falls from 255 through 95 to 8, so the hottest entry
    // is almost black and the coolest is the most vivid.
    inline const juce::Colour heatHot               { 0xff080009 };

    inline const juce::Colour pianoBlackKey         { 0xff050505 };
    inline const juce::Colour pianoRestKey          { 0xffd3d3d3 };
    inline const juce::Colour pianoRestBlackKey     { 0xff696969 };
    inline const juce::Colour pianoRestHatch        { 0xff808080 };
    inline const juce::Colour pianoRangeMark        { 0xffffff00 };
    inline const juce::Colour pianoHeldNote         { 0xff4d8dff };
    inline const juce::Colour pianoRootNote         { 0xff6495ed };
    inline const juce::Colour pianoNote             { 0xffff0000 };
    inline const juce::Colour pianoNextRootNote     { 0xff3366cc };
    inline const juce::Colour pianoNextNote         { 0xffdd6600 };
    // The silent entries are near-greys told apart by lightness alone. By red they run: note 119,
    // related 125, root 143, sharing 150, playing 154. A new shade has to fit between its
    // neighbours.
    inline const juce::Colour pianoSilentRootNote   { 0xff8f969a };
    inline const juce::Colour pianoSilentNote       { 0xff777d80 };
    inline const juce::Colour pianoSilentPlaying    { 0xff9aa0a4 };
    inline const juce::Colour pianoPlaying          { 0xff32cd32 };
    inline const juce::Colour pianoStackPlaying     { 0xff80e880 };
    inline const juce::Colour pianoSilentRelated    { 0xff7d8386 };
    inline const juce::Colour pianoSilentSharing    { 0xff969c9f };
    inline const juce::Colour pianoFeeding          { 0xff8f969a };

    inline const juce::Colour mandalaHub            { 0xff0d0d1a };
    inline const juce::Colour mandalaRingEven       { 0xff1a1a2e };
    // Blue rises from 26 in the hub through 46 and 62 in the rings to 97 in the spokes, so each
    // layer is a little lighter than the one it lies on.
    inline const juce::Colour mandalaRingOdd        { 0xff16213e };
    inline const juce::Colour mandalaSpoke          { 0xff2d3561 };
    inline const juce::Colour mandalaRoot           { 0xfff4a261 };
    inline const juce::Colour mandalaStep           { 0xffe63946 };
    inline const juce::Colour mandalaClosingStep    { 0xff457b9d };
    inline const juce::Colour mandalaUnusedPitch    { 0xff8d99ae };
}
// clang-format on
