// Runs one batch and reports what a fault test needs to know, from inside whatever the test
// set up around it (a private mount namespace, another user, a preloaded shim).
//
//     tarvox-fault-runner REPORT IR PREVIOUS SOURCE OUTPUT [SOURCE OUTPUT]...
//
// With TARVOX_FAULT_FORMAT=flac the outputs are FLAC; TARVOX_FAULT_THREADS=N works on N threads;
// TARVOX_FAULT_BUDGET=BYTES holds at most that many bytes of results in memory. The report holds
// the count written, the error lines, the bytes of PREVIOUS (hex) and every name in the folders
// of PREVIOUS and of the outputs, hidden ones included.
#include "tarvox/ConvolutionEngine.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

using namespace tarvox;

int main (int argc, char* argv[])
{
    if (argc < 6 || (argc - 4) % 2 != 0)
        return 2;

    std::vector<FilePair> pairs;
    std::set<std::string> folders { std::filesystem::path (argv[3]).parent_path().string() };
    for (int i = 4; i + 1 < argc; i += 2)
    {
        pairs.push_back ({ juce::File (argv[i]), juce::File (argv[i + 1]) });
        folders.insert (std::filesystem::path (argv[i + 1]).parent_path().string());
    }

    juce::StringArray errors;
    BatchOptions options;
    options.explainFailures = true;
    if (const auto* format = std::getenv ("TARVOX_FAULT_FORMAT"); format != nullptr && std::string (format) == "flac")
        options.outputFormat.container = OutputFormat::Container::flac;
    if (const auto* threads = std::getenv ("TARVOX_FAULT_THREADS"); threads != nullptr)
        options.threads = std::atoi (threads);
    if (const auto* budget = std::getenv ("TARVOX_FAULT_BUDGET"); budget != nullptr)
        options.limits = MemoryLimits { std::atoll (budget), MemoryLimits::ofThisMachine().physicalBytes };
    const auto written = ConvolutionEngine::processBatch (pairs, juce::File (argv[2]), true, errors, {}, options);

    std::ofstream report (argv[1]);
    report << "written " << written << "\n";
    for (const auto& line : errors)
        report << "error " << line << "\n";

    juce::MemoryBlock previous;
    if (juce::File (argv[3]).existsAsFile() && juce::File (argv[3]).loadFileAsData (previous))
        report << "previous " << juce::String::toHexString (previous.getData(), static_cast<int> (previous.getSize()), 0) << "\n";
    else
        report << "previous none\n";

    for (const auto& folder : folders)
    {
        std::set<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator (folder, error))
            names.insert (entry.path().filename().string());
        report << "folder " << folder << ":";
        for (const auto& name : names)
            report << " " << name;
        report << "\n";
    }
    return 0;
}
