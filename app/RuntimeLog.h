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

/** Opens the runtime log of an installed program: stateFolder/tarvox_runtime.log, which keeps
    its most recent 128 KiB across runs as the per-user log does.
*/
std::unique_ptr<juce::FileLogger> openInstalledRuntimeLog (const juce::File& stateFolder);

/** The log folder of an installed program: xdgStateHome/tarvox, or homeFolder/.local/state/tarvox
    when xdgStateHome is empty or not an absolute path (the base directory rule for XDG_STATE_HOME).
*/
juce::File getStateLogFolder (const juce::String& xdgStateHome, const juce::File& homeFolder);

/** True for a program under an install prefix: the prefix's data folder beside executableFolder
    holds the program's metainfo. A program run from its build folder has none there.
*/
bool isInstalledProgram (const juce::File& executableFolder);

/** The log for this run: an installed program's in its state folder, any other beside its
    executable or in the per-user log folder as openRuntimeLog chooses.
*/
std::unique_ptr<juce::FileLogger> openRuntimeLogOfThisProgram();

/** The folder that holds the running executable. */
juce::File getExecutableFolder();
