#include "TarvoxApplication.h"

START_JUCE_APPLICATION (TarvoxApplication)
