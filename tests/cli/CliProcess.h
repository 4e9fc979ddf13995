#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <sys/types.h>
#include <vector>

/** How a run of tarvox-cli ended and what it printed. */
struct CliRun
{
    int exitStatus = -1; ///< -1 when it did not exit by itself
    int endingSignal = 0; ///< the signal that ended it, if one did
    juce::String out, err;
};

//==============================================================================
/** tarvox-cli (or another program, such as a runner that starts it) started in a working
    folder, with stdout and stderr caught in files of a folder of their own, so that they never
    show in the folders a test lists. A process still running when this is destroyed is killed.
*/
class CliProcess final
{
public:
    CliProcess (const juce::File& workingFolder,
                const juce::File& captureFolder,
                const std::vector<std::string>& arguments,
                const std::vector<std::string>& extraEnvironment = {},
                const std::string& program = TARVOX_CLI_PATH);
    ~CliProcess();

    pid_t getId() const noexcept { return id; }

    /** False once the process has ended; it is then waited for. */
    bool isRunning();

    /** Waits for the end and gives what happened. */
    CliRun wait();

private:
    void collect (int status);

    juce::File outFile, errFile;
    pid_t id = 0;
    bool ended = false;
    CliRun run;

    JUCE_DECLARE_NON_COPYABLE (CliProcess)
};
