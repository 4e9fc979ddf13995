#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** Opens the runtime log.

    When executableFolder is writable the log is executableFolder/tarvox_runtime.log, started
    afresh on every run. Otherwise it goes to the framework's per-user log folder, sub-folder
    "Tarvox", where it keeps its most recent 128 KiB across runs.

    The writability is passed in rather than tested here so that both locations can be
    exercised regardless of the permissions the process happens to have.
*/
std::unique_ptr<juce::FileLogger> openRuntimeLog (const juce::File& executableFolder, bool folderIsWritable);

/** The folder that holds the running executable. */
juce::File getExecutableFolder();
