#pragma once

#include "tarvox/ArrayConvolution.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

namespace tarvox::ArrayConvolution
{
/** A number as the texts of the refusals give it. */
std::string text (double value);

/** A refusal of the caller's arguments. */
Failure invalid (std::string reason);

/** A failure of the engine's, with its text. */
Failure engineFailure (const juce::String& reason);

/** Why a signal or an IR cannot be taken as it is shaped, or nothing. */
std::optional<Failure> findShapeProblem (const SignalView& view);

/** Why the options cannot be used, or nothing. */
std::optional<Failure> findOptionProblem (const Options& options);

/** Whether the IRs are converted to the signals' rate. */
bool resamples (const Options& options);

/** The frames of an IR at the signals' rate. */
std::int64_t irFramesAtRate (const SignalView& ir, const Options& options);

/** The channels of a signal's result with an IR. */
int resultChannels (const SignalView& signal, const SignalView& ir, const Options& options);
} // namespace tarvox::ArrayConvolution
