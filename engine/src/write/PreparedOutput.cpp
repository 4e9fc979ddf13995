#include "write/PreparedOutput.h"

#include "files/DurableFile.h"

namespace tarvox
{
PreparedOutput::PreparedOutput() = default;
PreparedOutput::PreparedOutput (PreparedOutput&&) noexcept = default;
PreparedOutput& PreparedOutput::operator= (PreparedOutput&&) noexcept = default;
PreparedOutput::~PreparedOutput() = default;

juce::String PreparedOutput::replaceTarget()
{
    if (file == nullptr)
        return reason;

    reason = file->replaceTarget();
    cause = reason.isNotEmpty() ? file->lastError() : 0;
    file.reset();
    return reason;
}
} // namespace tarvox
