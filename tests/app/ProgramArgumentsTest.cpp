/*
 * Checks how a command line is read into an action, files, two option paths and a mistake text.
 * Each row of the table at the end is one run of the same test body, which parses the row's
 * arguments against a fixed folder and compares all five results.
 */
#include "ProgramArguments.h"

#include <gtest/gtest.h>

namespace
{
// Rows fill the members by position, so a new member belongs at the end with a default, as the
// last two have.
struct ArgumentsCase
{
    juce::StringArray arguments;
    ProgramArguments::Action action;
    juce::StringArray files; ///< relative to the working folder
    juce::String mistake;
    juce::String impulseResponse = {}, outputDirectory = {}; ///< relative to the working folder; none when empty
};

class ProgramArgumentsTest : public ::testing::TestWithParam<ArgumentsCase>
{
};

// Only parsed against, never created.
const auto workingFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("folder");
} // namespace

TEST_P (ProgramArgumentsTest, ReadsTheActionAndTheFilesInOrder)
{
    const auto& c = GetParam();
    const auto parsed = parseProgramArguments (c.arguments, workingFolder);

    EXPECT_EQ (parsed.action, c.action);
    EXPECT_EQ (parsed.mistake, c.mistake);

    // getChildFile leaves an absolute name such as /abs/a.WAV as it is, so both kinds of name take
    // the same call.
    juce::Array<juce::File> expected;
    for (const auto& name : c.files)
        expected.add (workingFolder.getChildFile (name));
    EXPECT_EQ (parsed.files, expected);

    // An option not given is expected as the null File, which getChildFile would not return for an
    // empty name.
    const auto fileOf = [] (const juce::String& name) { return name.isEmpty() ? juce::File() : workingFolder.getChildFile (name); };
    EXPECT_EQ (parsed.impulseResponse, fileOf (c.impulseResponse));
    EXPECT_EQ (parsed.outputDirectory, fileOf (c.outputDirectory));
}

// Files are compared for mistakes as well: "--bogus=1 a.wav" expects none, since the unknown
// option comes first, while "take1.wav --output-dir" keeps the file read before the mistake.
INSTANTIATE_TEST_SUITE_P (
    Cases,
    ProgramArgumentsTest,
    ::testing::Values (
        ArgumentsCase { {}, ProgramArguments::Action::openWindow, {}, {} },
        // The list decides which files it takes; every name reaches it, in order.
        ArgumentsCase { { "b.wav", "/abs/a.WAV", "notes.txt" }, ProgramArguments::Action::openWindow, { "b.wav", "/abs/a.WAV", "notes.txt" }, {} },
        ArgumentsCase { { "--", "-odd.wav", "--help" }, ProgramArguments::Action::openWindow, { "-odd.wav", "--help" }, {} },
        ArgumentsCase { { "-", "x.wav" }, ProgramArguments::Action::openWindow, { "-", "x.wav" }, {} },
        ArgumentsCase { { "a.wav", "--help" }, ProgramArguments::Action::showHelp, { "a.wav" }, {} },
        ArgumentsCase { { "-h" }, ProgramArguments::Action::showHelp, {}, {} },
        ArgumentsCase { { "--version" }, ProgramArguments::Action::showVersion, {}, {} },
        ArgumentsCase { { "--bogus=1", "a.wav" }, ProgramArguments::Action::usageMistake, {}, "unknown option '--bogus'" },
        ArgumentsCase { { "-x" }, ProgramArguments::Action::usageMistake, {}, "unknown option '-x'" },
        ArgumentsCase { { "--ir", "hall.wav", "--output-dir=out", "take1.wav" }, ProgramArguments::Action::openWindow, { "take1.wav" }, {}, "hall.wav", "out" },
        ArgumentsCase { { "take1.wav", "--ir=/irs/hall.wav" }, ProgramArguments::Action::openWindow, { "take1.wav" }, {}, "/irs/hall.wav", {} },
        ArgumentsCase { { "take1.wav", "--output-dir" }, ProgramArguments::Action::usageMistake, { "take1.wav" }, "option '--output-dir' needs a value" }));
