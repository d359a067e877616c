#include "IntervalSequence.h"
