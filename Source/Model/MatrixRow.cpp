#include "Model/MatrixRow.h"

#include <algorithm>

void fillDefaultChoiceProbabilities (int* probabilities)
{
    if (probabilities != nullptr)
        std::fill (probabilities, probabilities + MatrixRow::maxEventChoices, 100);
}

void fillDefaultChoiceProbabilities (std::array<int, MatrixRow::maxEventChoices>& probabilities)
{
    probabilities.fill (100);
}
