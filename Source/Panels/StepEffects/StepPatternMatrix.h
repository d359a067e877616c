#pragma once

#include "Panels/StepEffects/StepFxLookAndFeels.h"
#include "Panels/StepEffects/StepMatrixRowControls.h"
#include "Model/StepFxRecords.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class StepEffects;

/**
    The "Matrix" tab of the step-effects panel: the shown pattern's eight matrix
    rows, their lists, the pop-up grids of the choice destinations, the row menu
    and MIDI learn. Every control writes straight into the pattern's row and then
    calls onChanged.

    It lies over the whole panel, so that its rows keep the panel's coordinates,
    and lets every click that misses a row's control through. The panel lays the
    rows out (getMatrixRowBounds), paints their frames and tells it which pattern
    is shown and whether its tab is.
*/
class StepPatternMatrix : public juce::Component
{
public:
    static constexpr int matrixRowCount = 8;

    /** The opacity of a deactivated row's controls. */
    static constexpr float disabledMatrixRowAlpha = 0.58f;

    /** The rows of the panel's shown pattern; "Choose" buttons draw with the given look. */
    StepPatternMatrix (StepEffects& panel, juce::LookAndFeel& chooseButtonLookAndFeel);
    ~StepPatternMatrix() override;

    /** After every change the rows made to the pattern. */
    std::function<void()> onChanged;
    /** The number of interval steps the event counts offer (at least 1). */
    std::function<int()> getIntervalStepCount;

    /** Builds every row's controls from the model; what it had to normalise in the
        model is announced through onChanged. */
    void rebuildMatrixRows();
    void storeMatrixRow (int row);
    void clearMatrixRow (int row);
    void applyMatrixDestinationRange (int row, bool reset);
    void updateMatrixAmountKnob (int row);
    void updateMatrixRowAlpha (int row);
    void fillMatrixEventDetails (int row, int selectedId);
    void fillMatrixEventCounts (int row, int selectedId);
    void updateBankTargetVisibility (int row);
    std::vector<int> getAlternateKnobSteps (int row) const;
    int getAlternateKnobCount (int row) const;
    void showAlternateStepGrid (int row);
    void showOctShiftGrid (int row);
    /** What the grids report: the row's choices (clamped and stored) and the row refreshed. */
    void applyAlternateStepChoices (int row, const std::vector<int>& steps);
    void applyOctShiftChoices (int row, const std::vector<int>& semitones);

    juce::PopupMenu getMatrixRowMenu (int row) const;
    void showMatrixRowMenu (int row);
    void handleMatrixRowMenuResult (int row, int result);

    /** MIDI learn: true when the armed row took the controller. */
    bool applyLearnedCc (int controllerNumber);
    int getArmedLearnRow() const noexcept { return armedLearnRow; }
    /** A row armed for learning belongs to the pattern it was armed in. */
    void forgetArmedLearnRow() noexcept { armedLearnRow = -1; }
    bool hasCopiedRow() const noexcept { return hasCopiedMatrixRow; }
    StepMatrixRowControls& getMatrixRowControls (int row);

    /** Places the rows' controls in the panel's row bounds. */
    void layoutMatrixRows();
    /** Shows the controls each row needs while the tab is shown, and hides them all otherwise. */
    void updateMatrixRowVisibility();

private:
    void createMatrixRowControls();
    void matrixSourceChanged (int row);
    void matrixDetail1Changed (int row);
    void matrixDetail2Changed (int row);
    void matrixDestinationChanged (int row);
    void matrixBankTargetChanged (int row);
    void matrixRangeChanged (int row, bool minimum);
    void rebuildMatrixRow (int row);
    void fillMatrixSourceDetails (int row);
    void fillMatrixDestinations (int row);
    std::pair<int, int> matrixDestinationRange (int row, int destination) const;
    bool matrixModelUsable (int row) const;
    StepFxPattern* model() const noexcept;
    bool tabShown() const noexcept;
    void notifyChanged();

    StepEffects& panel;
    juce::LookAndFeel& chooseLookAndFeel;
    juce::SharedResourcePointer<StepFxNoArrowComboLookAndFeel> comboLookAndFeel;
    juce::SharedResourcePointer<StepFxMatrixLaneMenuHitLookAndFeel> rowMenuLookAndFeel;

    int armedLearnRow = -1;
    MatrixRow copiedMatrixRow;
    bool hasCopiedMatrixRow = false;
    std::array<std::unique_ptr<StepMatrixRowControls>, matrixRowCount> matrixRows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepPatternMatrix)
};
