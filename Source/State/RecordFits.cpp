/*
 * Brings the values of a freshly read pattern into the ranges the program plays and gathers a
 * short account of what was changed. fitPatternRecords is the way in for a whole pattern: it cuts
 * surplus interval rows first, then fits the rows, the sequence settings and the steps of the step
 * banks. Single values go through a Fitter, which corrects them in place and tells the FitReport,
 * if there is one. The report folds repeats into one entry per owner and value name, and appendTo
 * turns the entries into sentences once reading is done.
 */
#include "State/RecordFits.h"

namespace
{
    /** Fits one value and reports it. A record is read whole on every load: the words of a
        report are made only for a value that was fitted. */
    struct Fitter
    {
        // Held by reference, so a Fitter must not outlive the owner string it was made with.
        const juce::String& owner;
        FitReport* report;
        const char* whose = "";   // put before each value's name

        void operator() (int& value, const char* what, int min, int max) const
        {
            const auto fitted = juce::jlimit (min, max, value);

            if (fitted == value)
                return;

            // Without a report the value is still fitted, only silently.
            if (report != nullptr)
                report->add (owner, juce::String (whose) + what, value, fitted, min, max);

            value = fitted;
        }

        template <size_t n>
        void all (std::array<int, n>& values, const char* what, int min, int max) const
        {
            for (auto& value : values)
                (*this) (value, what, min, max);
        }
    };

    void fitIntervalRow (IntervalInputRow& row, const Fitter& patternFit, bool fundamental)
    {
        // The prefix holds no row number, so the rows other than the Fundamental share one report
        // entry per kind of value.
        const Fitter fit { patternFit.owner, patternFit.report, fundamental ? "the Fundamental's " : "an interval row's " };
        fit (row.semitones, "interval (semitones)", -36, 36);
        fit (row.velocity, "velocity", 0, 127);
        fit (row.gateTenths, "gate (tenths)", 1, 10);
        fit (row.durationValue, "duration", 1, 7);
        fit (row.stackBankA, "stack bank", -1, 8);
        fit (row.ratchetCount, "ratchet count", 1, 8);
        fit (row.ratchetTiming, "ratchet timing", 1, 4);
    }

    void fitStep (IntervalEntry& step, const Fitter& fit)
    {
        fit (step.velocity, "a step's velocity", 0, 127);
        fit (step.ratchetCount, "a step's ratchet count", 1, 8);
        fit (step.ratchetTiming, "a step's ratchet timing", 1, 5);
        fit (step.stepDirection, "a step's direction", -12, 12);
        fit (step.stepRest, "a step's rest", 0, 2);
        fit (step.alternateIndex, "a step's alternate", 1, 4);
    }
}

//==============================================================================
void FitReport::add (const juce::String& owner, const juce::String& what, int from, int to, int min, int max)
{
    // The line break keeps owner and value name apart in the key. Looking the key up also inserts
    // it, so the size read below already counts the new entry and orders start at 1.
    auto& fit = fits[owner + "\n" + what];

    // Only the first fit writes the text; later ones just raise the count, whatever their own
    // numbers were.
    if (fit.count++ == 0)
    {
        fit.order = (int) fits.size();
        fit.text = owner + ": " + what + " " + juce::String (from) + " became " + juce::String (to) + " ("
                 + juce::String (min) + ".." + juce::String (max) + ")";
    }
}

void FitReport::addCount (const juce::String& owner, const juce::String& what, size_t held, int kept)
{
    // The " count" ending keeps this entry apart from one that add makes for the same owner and
    // name.
    auto& fit = fits[owner + "\n" + what + " count"];
    fit.order = (int) fits.size();
    fit.count = 1;
    fit.text = owner + " held " + juce::String ((juce::int64) held) + " " + what + ": the first "
             + juce::String (kept) + " are kept (the most it holds)";
}

void FitReport::appendTo (juce::StringArray& sentences) const
{
    std::vector<const Fit*> ordered;

    for (const auto& entry : fits)
        ordered.push_back (&entry.second);

    // The map iterates by key, that is by text, so the order of first meeting has to be restored
    // here.
    std::sort (ordered.begin(), ordered.end(), [] (const Fit* a, const Fit* b) { return a->order < b->order; });

    // Five interval rows with velocity 200 in "Block 2" give "Block 2: an interval row's velocity
    // 200 became 127 (0..127), and 4 more like it."
    for (const auto* fit : ordered)
        sentences.add (fit->text + (fit->count > 1 ? ", and " + juce::String (fit->count - 1) + " more like it." : juce::String (".")));
}

//==============================================================================
void fitSequenceSettings (SequenceSettings& s, const juce::String& owner, FitReport* report)
{
    // Fields given the same name share one sentence: a MIDI and a void octave shift both out of
    // range are reported as the first, "and 1 more like it". Where the lower limit is -1, that
    // value is legal and passes unchanged.
    const Fitter fit { owner, report };
    fit (s.fundamentalPC, "the fundamental (pitch class)", 0, 11);
    fit (s.clockSyncMode, "the pattern sync", 0, 2);
    fit (s.savedStartingOctave, "the starting octave", 0, 9);
    fit (s.midiOctaveShift, "the octave shift", -2, 2);
    fit (s.midiSemitoneShift, "the semitone shift", -7, 7);
    fit (s.voidOctaveShift, "the octave shift", -2, 2);
    fit (s.voidSemitoneShift, "the semitone shift", -7, 7);
    fit (s.sustainState, "the play mode", 0, 4);
    fit (s.rangeOctaves, "the range (octaves)", 0, 8);
    fit (s.rangeSemitones, "the range (semitones)", 0, 11);
    fit (s.selectedDirBank, "the direction bank", 0, 3);
    fit (s.globalDirBankIdx, "the direction bank", 0, 3);
    fit (s.selectedClkBank, "the clock bank", 0, 3);
    fit (s.globalClkBankIdx, "the clock bank", 0, 3);
    fit (s.selectedStkBank, "the stack bank", 0, 11);
    fit (s.globalStkBankIdx, "the stack bank", -1, 11);
    fit (s.rootDirectionBank, "a key's direction bank", -1, 3);
    fit.all (s.fixedKnobDirBanks, "a key's direction bank", -1, 3);
    fit.all (s.midiXposeDirBanks, "a key's direction bank", -1, 3);
}

void fitPatternRecords (IntervalInputState& input, SequenceSettings& settings, StepFxPattern& stepFx,
                        const juce::String& owner, FitReport* report)
{
    const Fitter fit { owner, report };

    // Cutting comes before fitting, so rows that are dropped anyway neither cost time nor appear
    // in the report as fitted values.
    if (input.rows.size() > (size_t) maxIntervalRows)
    {
        if (report != nullptr)
            report->addCount (owner, "interval rows", input.rows.size(), maxIntervalRows);

        input.rows.resize ((size_t) maxIntervalRows);
        input.rows.shrink_to_fit();
    }

    fitIntervalRow (input.fundamental, fit, true);

    for (auto& row : input.rows)
        fitIntervalRow (row, fit, false);

    fitSequenceSettings (settings, owner, report);

    // The steps are fitted with no bank or list named, so equal kinds of fit from different lists
    // are counted together.
    for (auto& bank : stepFx.banks)
        for (auto* steps : { &bank.IntervalEntries, &bank.PatternEntries, &bank.PatternAlt2Entries,
                             &bank.PatternAlt3Entries, &bank.PatternAlt4Entries, &bank.UserEntries })
            for (auto& step : *steps)
                fitStep (step, fit);
}
