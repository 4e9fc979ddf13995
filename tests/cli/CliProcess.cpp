/*
 * Starts a program with posix_spawn, its two output streams sent to files, and records how it
 * ended. Either isRunning() or wait() may be the call that reaps the child; the one that does
 * hands the status to collect(), which fills the stored result. From then on the ended flag keeps
 * later calls away from the process id.
 */
#include "CliProcess.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

CliProcess::CliProcess (const juce::File& workingFolder,
                        const juce::File& captureFolder,
                        const std::vector<std::string>& arguments,
                        const std::vector<std::string>& extraEnvironment,
                        const std::string& program)
    : outFile (captureFolder.getChildFile ("stdout.txt")), errFile (captureFolder.getChildFile ("stderr.txt"))
{
    // The extra variables go before the inherited ones, so a lookup that stops at the first match
    // finds them first.
    std::vector<std::string> argv { program }, environment (extraEnvironment);
    argv.insert (argv.end(), arguments.begin(), arguments.end());
    for (auto variable = environ; *variable != nullptr; ++variable)
        environment.emplace_back (*variable);

    // Taken once both lists are complete, since a growing vector moves its strings.
    std::vector<char*> argumentPointers, environmentPointers;
    for (auto& a : argv)
        argumentPointers.push_back (a.data());
    argumentPointers.push_back (nullptr);
    for (auto& e : environment)
        environmentPointers.push_back (e.data());
    environmentPointers.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen (&actions, 2, errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np (&actions, workingFolder.getFullPathName().toRawUTF8());

    // A failed start counts as ended, so nothing waits for or kills an id that was never given;
    // wait() then returns the default result.
    if (posix_spawn (&id, argv[0].c_str(), &actions, nullptr, argumentPointers.data(), environmentPointers.data()) != 0)
        ended = true;

    posix_spawn_file_actions_destroy (&actions);
}

CliProcess::~CliProcess()
{
    if (isRunning())
    {
        ::kill (id, SIGKILL);
        wait();
    }
}

void CliProcess::collect (int status)
{
    ended = true;
    // `exit 3` gives 3 and 0, while SIGKILL gives -1 and 9.
    run.exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    run.endingSignal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    run.out = outFile.loadFileAsString();
    run.err = errFile.loadFileAsString();
}

bool CliProcess::isRunning()
{
    int status = 0;

    // With WNOHANG waitpid returns 0 while the child still runs, which leaves ended unset.
    if (! ended && ::waitpid (id, &status, WNOHANG) == id)
        collect (status);

    return ! ended;
}

CliRun CliProcess::wait()
{
    int status = 0;

    if (! ended && ::waitpid (id, &status, 0) == id)
        collect (status);

    return run;
}
