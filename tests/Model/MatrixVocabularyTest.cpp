/*
 * Pins down the id scheme of the modulation matrix: which range, name and value text belong to an
 * id, and how a source id and its detail find their reading in a snapshot. Ids come in blocks in
 * which an offset selects a port, pool or lane, so many cases sit on the first and last id of a
 * block and just beyond. The final test covers how the amount of a row scales or inverts a
 * reading. Apart from the random draws, the tests are fixed tables without state shared between
 * cases.
 */
#include <gtest/gtest.h>

#include "Model/MatrixVocabulary.h"

#include <cmath>
#include <limits>

namespace
{
    // Destination and range stay at their defaults, since the amount tests depend on source,
    // detail and amount.
    MatrixRow rowWith (int sourceId, int sourceDetailId, int amount)
    {
        MatrixRow row;
        row.sourceId = sourceId;
        row.sourceDetailId = sourceDetailId;
        row.amount = amount;
        return row;
    }

    // Lets a test begin with every element at a known reading, such as a negative one for nothing
    // received.
    MatrixSourceSnapshot snapshotFilledWith (float value)
    {
        MatrixSourceSnapshot snapshot;
        snapshot.values.fill (value);
        return snapshot;
    }
}   // namespace

// An unknown id is not an error but gets 0..127; this covers 0, negative ids, gaps such as 999 and
// the first id after a block, such as 40008.
TEST (MatrixTargetRange, EveryDestinationClassHasItsRange)
{
    struct Case
    {
        int id;
        int min;
        int max;
    };
    const Case cases[] = {
        { 1, 0, 127 },
        { 2, 0, 3 },
        { 3, 0, 3 },
        { 4, 0, 127 },
        { 5, 10, 100 },
        { 6, 10, 100 },
        { 7, 1, 8 },
        { 8, 1, 5 },
        { 9, 0, 7 },
        { 10, 0, 3 },
        { 11, 0, 11 },
        { 12, 0, 3 },
        { 13, 0, 96 },
        { 14, 1, 64 },
        { 15, -2, 2 },
        { 16, -500, 500 },
        { 17, 0, 8 },
        { 18, 0, 1 },
        { 19, 1, 4 },
        { 20, 1, 64 },
        { 21, 0, 127 },
        { 29999, 0, 127 },
        { 30000, 21, 108 },
        { 35000, 21, 108 },
        { 39999, 21, 108 },
        { 40000, -100, 100 },
        { 40003, -100, 100 },
        { 40007, -100, 100 },
        { 40008, 0, 127 },
        { 50000, 1, 80 },
        { 50007, 1, 80 },
        { 50008, 0, 127 },
        { 51000, 1, 4 },
        { 51003, 1, 4 },
        { 51004, 0, 127 },
        { 52000, -100, 100 },
        { 52063, -100, 100 },
        { 52064, 0, 127 },
        { 999, 0, 127 },
        { 0, 0, 127 },
        { -7, 0, 127 },
    };

    for (const auto& c : cases)
    {
        const auto range = getMatrixTargetRange (c.id);
        EXPECT_EQ (range.first, c.min) << "destination " << c.id;
        EXPECT_EQ (range.second, c.max) << "destination " << c.id;
    }
}

// The loop runs through the gaps as well as the blocks, so a new destination with a wider range is
// caught without a case of its own. The widest range so far is -500..500 for destination 16, which
// already rules out an 8-bit type.
TEST (MatrixTargetRange, EveryDestinationValueFitsAStoredChoice)
{
    // A row stores its event choices in a narrow type: every value a destination takes must fit.
    for (int id = -1; id <= 60000; ++id)
    {
        const auto range = getMatrixTargetRange (id);
        // A fatal assertion ends the scan at the first bad id, which avoids thousands of similar
        // messages.
        ASSERT_GE (range.first, MatrixRow::minEventChoice) << "destination " << id;
        ASSERT_LE (range.second, MatrixRow::maxEventChoice) << "destination " << id;
    }
}

// The text is made for any int, not just for values within the range of the destination.
// Destinations 5 and 6 show hundredths, so 50 becomes 0.50. Destination 9 uses its value as an
// index into eight lengths and prints the plain number outside them, as with 12. Destination 19
// limits the number instead, so 7 reads A4.
TEST (MatrixTargetValueText, ValuesAreShownPerDestination)
{
    struct Case
    {
        int id;
        int value;
        // With 1 the letters of destinations 10, 11 and 12 become lower case; 0 keeps them upper
        // case.
        int letterCase;
        const char* text;
    };
    // Destination 2 shows the value plus one, so the largest int must be widened before the
    // addition or it would overflow. Signed destinations put a plus before positive values and
    // nothing before 0. For destination 18 anything below 1 in the table reads Off, including -3.
    const Case cases[] = {
        { 5, 50, 0, "0.50" },
        { 5, 100, 0, "1.00" },
        { 6, 10, 0, "0.10" },
        { 9, 0, 0, "-" },
        { 9, 1, 0, "1/8" },
        { 9, 3, 0, "1/2" },
        { 9, 6, 0, "4" },
        { 9, 7, 0, "8" },
        { 9, 12, 0, "12" },
        { 9, -1, 0, "-1" },
        { 15, 1, 0, "+1o" },
        { 15, 0, 0, "0o" },
        { 15, -2, 0, "-2o" },
        { 16, 250, 0, "+250" },
        { 16, -100, 0, "-100" },
        { 16, 0, 0, "0" },
        { 18, 0, 0, "Off" },
        { 18, 1, 0, "On" },
        { 18, -3, 0, "Off" },
        { 19, 7, 0, "A4" },
        { 19, 0, 0, "A1" },
        { 19, 2, 0, "A2" },
        { 2, 3, 0, "L4" },
        { 2, 0, 0, "L1" },
        { 2, -1, 0, "L0" },
        { 2, std::numeric_limits<int>::max(), 0, "L2147483648" },
        { 3, 1, 0, "B" },
        { 3, 1, 1, "B" },   // pattern banks stay upper case
        { 12, 2, 0, "C" },
        { 12, 2, 1, "c" },
        { 10, 0, 1, "a" },
        { 11, 3, 1, "d" },
        { 11, 40, 0, "Z" },
        { 11, -4, 0, "A" },
        { 40001, 25, 0, "+25%" },
        { 52000, -10, 0, "-10%" },
        { 40007, 0, 0, "0%" },
        { 13, 7, 0, "7s" },
        { 4, 100, 0, "100" },
        { 30005, 60, 0, "60" },
        { 50001, 3, 0, "3" },
        { 777, -5, 0, "-5" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (getMatrixTargetValueText (c.id, c.value, c.letterCase), c.text)
            << "destination " << c.id << ", value " << c.value;
}

// The index counts from 0, so 25 is the last letter, and indices outside 0..25 take the nearer
// end.
TEST (MatrixLetters, ClampedToTheAlphabet)
{
    EXPECT_EQ (getMatrixLetter (0), "A");
    EXPECT_EQ (getMatrixLetter (11), "L");
    EXPECT_EQ (getMatrixLetter (25), "Z");
    EXPECT_EQ (getMatrixLetter (26), "Z");
    EXPECT_EQ (getMatrixLetter (-1), "A");
}

TEST (MatrixNames, FixedSourcesAndDestinations)
{
    struct Case
    {
        int id;
        const char* name;
    };

    const Case sources[] = {
        { 1, "-" },
        { 2, "Midi CC" },
        { 3, "Random" },
        { 4, "Midi Aftertouch" },
        { 5, "Midi Velocity" },
        { 6, "Sustain Pedal" },
        { 7, "Expression Pedal" },
        { 8, "Mod Wheel" },
        { 9, "Pitch Bend" },
        { 10, "Round Robin" },
        { 11, "Pendulum" },
    };

    for (const auto& c : sources)
        EXPECT_EQ (getMatrixSourceName (c.id), c.name) << "source " << c.id;

    // Lane names count from 1 while ids count from 0, so 40002 is lane 3. The blocks from 40000
    // and from 52000 share the same wording, and 52063 is lane 64.
    const Case destinations[] = {
        { 1, "-" },
        { 3, "Pattern Bank" },
        { 4, "Velocity" },
        { 5, "Gate Length" },
        { 7, "Ratchet count" },
        { 8, "Ratchet Type" },
        { 9, "Duration" },
        { 11, "Stack bank choice" },
        { 12, "Direction bank choice" },
        { 13, "Range" },
        { 14, "Offset" },
        { 15, "Oct Shift" },
        { 16, "Stack Arp amount" },
        { 17, "Stack Note Gate" },
        { 18, "Step Reset" },
        { 19, "Alternate Knob" },
        { 20, "Offset (optimized)" },
        { 40000, "Lane 1 Source Amount" },
        { 40002, "Lane 3 Source Amount" },
        { 52000, "Lane 1 Source Amount" },
        { 52063, "Lane 64 Source Amount" },
    };

    for (const auto& c : destinations)
        EXPECT_EQ (getMatrixDestinationName (c.id), c.name) << "destination " << c.id;

    struct Detail
    {
        int source;
        int detail;
        const char* name;
    };
    // Controller details are one above the controller number: 1 is CC0 and 128 is CC127. 9000 and
    // 9001 lie outside that span and stand for no controller and for learning one. The cadence
    // names are spread over sources 3, 10 and 11.
    const Detail details[] = {
        { 2, 1, "CC0" },
        { 2, 128, "CC127" },
        { 2, 9000, "-" },
        { 2, 9001, "Learn" },
        { 3, 1, "Step Qty" },
        { 10, 2, "Trig" },
        { 11, 3, "Ratchet" },
        { 3, 4, "Specific" },
        { 10, 5, "Rotation" },
    };

    for (const auto& d : details)
        EXPECT_EQ (getMatrixSourceDetailName (d.source, d.detail), d.name) << d.source << "/" << d.detail;
}

// The lookups let names follow the current state of blocks and pools. The results combine a
// zero-based index from the id with a one-based number in the text.
TEST (MatrixNames, PortPoolAndMadrigalNamesFollowTheLookups)
{
    MatrixNameLookup lookup;
    // The return value says whether the block exists, and the label is filled only when there is
    // one. Port 3 exists without a label and falls back to Pattern 4, while port 5 is reported as
    // missing whatever its label.
    lookup.portLabel = [] (int port, juce::String& label) {
        if (port == 2)
            label = "Bass";

        return port != 5;   // the block of port 5 is gone
    };
    // An empty name leads to the numbered form, so pool 3 becomes Pool 4, and as it is no toggle
    // it is marked inactive too.
    lookup.pool = [] (int pool, juce::String& name, bool& isToggle) {
        name = pool == 1 ? "Drums" : "";
        isToggle = pool != 3;
    };
    // Being missing takes precedence over being inactive: index 3 is neither present nor an active
    // toggle, and its name says missing.
    lookup.madrigal = [] (int madrigal, bool& exists, bool& isActiveToggle) {
        exists = madrigal < 2;
        isActiveToggle = madrigal == 0;
    };

    EXPECT_EQ (getMatrixSourceName (10002, lookup), "Bass");
    EXPECT_EQ (getMatrixSourceName (10003, lookup), "Pattern 4");
    EXPECT_EQ (getMatrixSourceName (10005, lookup), "Missing Pattern Note");
    // Controller lane ids are 20000 + 100 * port + lane, so 20211 is port 2, lane 11, shown as
    // CC12.
    EXPECT_EQ (getMatrixSourceName (20211, lookup), "Bass CC12");
    EXPECT_EQ (getMatrixSourceName (20502, lookup), "Missing Pattern CC3");
    EXPECT_EQ (getMatrixDestinationName (30002, lookup), "Bass MIDI In");
    EXPECT_EQ (getMatrixDestinationName (30005, lookup), "Missing Pattern MIDI In");
    EXPECT_EQ (getMatrixDestinationName (50001, lookup), "Drums Toggle");
    EXPECT_EQ (getMatrixDestinationName (50003, lookup), "Pool 4 Toggle (inactive)");
    EXPECT_EQ (getMatrixDestinationName (51000, lookup), "Madrigal 1 Toggle");
    EXPECT_EQ (getMatrixDestinationName (51001, lookup), "Madrigal 2 Toggle (inactive)");
    EXPECT_EQ (getMatrixDestinationName (51003, lookup), "Madrigal 4 Toggle (missing)");

    // Without lookups the plain forms are used.
    EXPECT_EQ (getMatrixSourceName (10000), "Pattern 1");
    EXPECT_EQ (getMatrixDestinationName (50007), "Pool 8 Toggle");
}

// A negative element means that no value has arrived, and it reads as 0, not as -1. Controller
// details are one above the array index: detail 2 reads element 1, which is still -1, and detail 6
// reads the NaN in element 5.
TEST (ReadMatrixSourceValue, ControllersAndPerformanceSources)
{
    auto snapshot = snapshotFilledWith (-1.0f);   // nothing received yet
    snapshot.values[0] = 0.25f;
    snapshot.values[127] = 1.5f;   // out-of-range values are limited
    snapshot.values[MatrixSourceSnapshot::pressure] = 0.1f;
    snapshot.values[MatrixSourceSnapshot::pitchWheel] = 0.5f;
    snapshot.values[5] = std::numeric_limits<float>::quiet_NaN();   // a broken reading
    // Infinity is limited to 1 like other readings that are too large, whereas NaN reads 0, so the
    // two need separate treatment.
    snapshot.values[MatrixSourceSnapshot::modWheel] = std::numeric_limits<float>::infinity();

    struct Case
    {
        int source;
        int detail;
        float expected;
    };
    const Case cases[] = {
        { 2, 1, 0.25f },   // detail 1 is controller 0
        { 2, 128, 1.0f },
        { 2, 2, 0.0f },      // negative element: no value yet
        { 2, 9000, 0.0f },   // no controller chosen
        { 2, 0, 0.0f },
        { 2, 129, 0.0f },
        { 4, 1, 0.1f },
        { 9, 1, 0.5f },
        { 5, 1, 0.0f },
        { 2, 6, 0.0f },   // not a number reads 0
        { 8, 1, 1.0f },
        { 1, 1, 0.0f },
        { 10, 1, 0.0f },   // stepped sources are not read from the snapshot
        { 11, 1, 0.0f },
        { 12, 1, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readMatrixSourceValue (snapshot, c.source, c.detail), c.expected)
            << "source " << c.source << ", detail " << c.detail;
}

// Element 128 + port holds the last note divided by 127. Detail 1 asks for any note, 1000 + note
// for one note and 2000 + pitch class for that class in any octave. Note 64 mod 12 is 4, so detail
// 2004 matches port 3 and not port 4, whose note 65 has class 5.
TEST (ReadMatrixSourceValue, PatternNotesFilterByNoteAndPitchClass)
{
    MatrixSourceSnapshot snapshot;
    snapshot.values[128 + 3] = 64.0f / 127.0f;   // port 3 last played E4
    snapshot.values[128 + 4] = 65.0f / 127.0f;
    snapshot.values[128 + 6] = 0.0f;             // port 6 played nothing
    snapshot.values[128 + 7] = 64.5f / 127.0f;   // exactly 64.5 when scaled back
    // Guards the rounding cases below: if scaling back did not give exactly 64.5, they would no
    // longer test a half.
    ASSERT_EQ (snapshot.values[128 + 7] * 127.0f, 64.5f);

    struct Case
    {
        int source;
        int detail;
        float expected;
    };
    // Source 10064 would point at element 128 + 64 = 192, which belongs to the controller lanes of
    // port 0. The port must therefore be checked before the element is read.
    const Case cases[] = {
        { 10003, 2004, 1.0f },   // pitch class E
        { 10004, 2004, 0.0f },
        { 10004, 2005, 1.0f },
        { 10003, 1064, 1.0f },
        { 10003, 1065, 0.0f },
        { 10003, 1, 1.0f },
        { 10006, 1, 0.0f },   // no note yet
        { 10006, 2000, 0.0f },
        { 10003, 7, 64.0f / 127.0f },   // other details read the level itself
        { 10064, 1, 0.0f },             // beyond the 64 ports
        { 10007, 1065, 1.0f },          // 64.5 rounds away from zero to note 65 (F) ...
        { 10007, 1064, 0.0f },
        { 10007, 2005, 1.0f },   // ... and pitch class 5
        { 10007, 2004, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (readMatrixSourceValue (snapshot, c.source, c.detail), c.expected)
            << "source " << c.source << ", detail " << c.detail;
}

// Lanes are stored at 192 + 12 * port + lane. Id 20205 is port 2, lane 5, so element 221, and
// 26311 is port 63, lane 11, so element 959. Lane 12 of port 2 would compute to 228, the first
// lane of port 3, so the lane needs its own check; port 64 would begin at 960, past the last lane.
TEST (ReadMatrixSourceValue, PatternControllerLanes)
{
    MatrixSourceSnapshot snapshot;
    snapshot.values[192 + 12 * 2 + 5] = 0.75f;
    snapshot.values[192 + 12 * 63 + 11] = 0.5f;

    EXPECT_EQ (readMatrixSourceValue (snapshot, 20205, 1), 0.75f);
    EXPECT_EQ (readMatrixSourceValue (snapshot, 26311, 1), 0.5f);
    EXPECT_EQ (readMatrixSourceValue (snapshot, 20212, 1), 0.0f);   // lane 12 does not exist
    EXPECT_EQ (readMatrixSourceValue (snapshot, 26400, 1), 0.0f);   // port 64 does not exist
}

// The draws differ between runs, so the test checks the bounds and no particular values. The upper
// bound is exclusive.
TEST (ReadMatrixSourceValue, RandomDrawsStayBelowOne)
{
    const MatrixSourceSnapshot snapshot;

    for (int i = 0; i < 200; ++i)
    {
        const float v = readMatrixSourceValue (snapshot, 3, 1);
        ASSERT_GE (v, 0.0f);
        ASSERT_LT (v, 1.0f);
    }
}

// The depth is the size of the amount divided by 100, limited to 1, so -50 gives 0.5 and 300 gives
// 1. A negative amount also turns x into 1 - x. Cadence and note event rows do neither: their
// depth is 1 and x passes unchanged, whatever the amount.
TEST (MatrixAmount, DepthAndShapeLeaveEventRowsUnscaled)
{
    struct Case
    {
        MatrixRow row;
        float depth;
        // The shaped result for x = 0.25. An input of 0.5 would hide an inversion, since 1 - 0.5
        // is the same number.
        float shapedQuarter;
    };
    const Case cases[] = {
        { rowWith (2, 1, 50), 0.5f, 0.25f },
        { rowWith (2, 1, -50), 0.5f, 0.75f },   // a negative amount inverts
        { rowWith (2, 1, 300), 1.0f, 0.25f },
        { rowWith (2, 1, -300), 1.0f, 0.75f },
        { rowWith (2, 1, 0), 0.0f, 0.25f },
        { rowWith (3, 1, -20), 1.0f, 0.25f },   // cadence sources
        { rowWith (10, 1, -1), 1.0f, 0.25f },
        { rowWith (11, 2, 0), 1.0f, 0.25f },
        { rowWith (10004, 2003, -40), 1.0f, 0.25f },   // pattern-note rows
        { rowWith (10004, 500, -40), 0.4f, 0.75f },    // a pattern level row is scaled
    };

    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ (matrixAmountDepth (c.row), c.depth) << c.row.sourceId << "/" << c.row.amount;
        EXPECT_FLOAT_EQ (shapeMatrixSourceValue (c.row, 0.25f), c.shapedQuarter) << c.row.sourceId;
    }

    // The input is limited before it is inverted: 1.7 becomes 1 and then 0, and -0.5 becomes 0 and
    // then 1. A NaN counts as 0 first, so it ends as 1 on an inverted row and as 0 on a normal
    // one.
    const auto inverted = rowWith (2, 1, -10);
    EXPECT_EQ (shapeMatrixSourceValue (inverted, 1.7f), 0.0f);
    EXPECT_EQ (shapeMatrixSourceValue (inverted, -0.5f), 1.0f);
    EXPECT_EQ (shapeMatrixSourceValue (inverted, std::nanf ("")), 1.0f);   // not a number counts as 0
    EXPECT_EQ (shapeMatrixSourceValue (rowWith (2, 1, 10), std::nanf ("")), 0.0f);
}
