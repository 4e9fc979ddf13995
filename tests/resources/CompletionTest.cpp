/*
 * Holds the shell completions to what the programs accept. For each program, one test reads the
 * option names from its --help output and expects the bash and zsh scripts, parsed as text, to
 * list the same ones. Another test runs the bash function in a real bash with a made-up command
 * line and compares its offers with the contents of a temporary folder.
 */
#include "ToolRun.h"

#include <gtest/gtest.h>

namespace
{
const juce::File completions = juce::File (TARVOX_SOURCE_DIR).getChildFile ("resources/completions");

/** The options a bash completion offers: the words of its quoted lists made only of options. */
juce::StringArray findBashOptions (const juce::String& script)
{
    juce::StringArray names;

    // Each pass takes the text between the next two quote marks and drops both from rest, which
    // keeps opening and closing marks paired.
    for (auto rest = script; rest.containsChar ('"');)
    {
        const auto quoted = rest.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
        rest = rest.fromFirstOccurrenceOf ("\"", false, false).fromFirstOccurrenceOf ("\"", false, false);
        const auto words = juce::StringArray::fromTokens (quoted, " ", {});

        // A single word without a leading dash rejects the whole list, which keeps out lists of
        // values such as "16 24 32f source".
        if (! words.isEmpty() && std::all_of (words.begin(), words.end(), [] (const auto& w) { return w.startsWith ("-"); }))
            names.addArray (words);
    }

    return names;
}

/** The options of a zsh completion's _arguments entries: '(excluded)'{-q,--quiet}'[...]',
    '--ir-dir=[...]' or, for an option given more than once, '*--ir=[...]'.
*/
juce::StringArray findZshOptions (const juce::String& script)
{
    juce::StringArray names;

    for (auto entry : juce::StringArray::fromLines (script))
    {
        entry = entry.trim();

        // The entry is peeled from the left, and the order matters: '(-q
        // --quiet)'{-q,--quiet}'[...]' loses its exclusions, then the quote after them, which
        // leaves the brace in front. '*--ir=[...]' loses its quote, then the star.
        if (entry.startsWith ("'("))
            entry = entry.fromFirstOccurrenceOf (")", false, false);

        if (entry.startsWith ("'"))
            entry = entry.substring (1);

        if (entry.startsWith ("*-"))
            entry = entry.substring (1);

        // Braces hold several spellings of one option. Otherwise the name ends at the first "[" or
        // "=", so --ir-dir=[...] gives --ir-dir. Lines starting with neither add nothing.
        if (entry.startsWith ("{"))
            names.addTokens (entry.fromFirstOccurrenceOf ("{", false, false).upToFirstOccurrenceOf ("}", false, false), ",", {});
        else if (entry.startsWith ("-"))
            names.add (entry.initialSectionNotContaining ("[="));
    }

    return names;
}

/** The names in alphabetical order, one line, for a readable comparison. */
juce::String sorted (juce::StringArray names)
{
    // Case counts, so B.WAV comes before a.wav. Duplicates stay, so an option must occur equally
    // often on both sides.
    names.sort (false);
    return names.joinIntoString (" ");
}

struct Completion
{
    const char* program;
    const char* bashFile;
    const char* zshFile;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing parameter would be
// printed as raw bytes.
void PrintTo (const Completion& completion, std::ostream* stream) { *stream << completion.zshFile; }

class CompletionTest : public ::testing::TestWithParam<Completion>
{
};
} // namespace

TEST_P (CompletionTest, BashAndZshOfferEveryOptionOfTheHelpText)
{
    const auto help = runWithoutDisplay ({ GetParam().program, "--help" });
    ASSERT_EQ (help.exitStatus, 0);
    const auto options = sorted (findOptionNames (help.out));
    // Empty lists would compare equal, so a help text that yields no options has to stop the test
    // here.
    ASSERT_FALSE (options.isEmpty());

    EXPECT_EQ (sorted (findBashOptions (completions.getChildFile (GetParam().bashFile).loadFileAsString())), options);
    EXPECT_EQ (sorted (findZshOptions (completions.getChildFile (GetParam().zshFile).loadFileAsString())), options);
}

// GoogleTest takes only letters, digits and underscores in these names, so the generator turns
// _tarvox-cli into tarvoxcli.
INSTANTIATE_TEST_SUITE_P (Programs,
                          CompletionTest,
                          ::testing::Values (Completion { TARVOX_CLI_PATH, "tarvox-cli.bash", "_tarvox-cli" },
                                             Completion { TARVOX_PROGRAM_PATH, "Tarvox.bash", "_Tarvox" }),
                          [] (const auto& named) { return juce::String (named.param.zshFile).removeCharacters ("_-").toStdString(); });

TEST (BashCompletionTest, OffersOptionsFoldersAndWavFilesWhereEachBelongs)
{
    // createTempFile only picks an unused name; creating sub makes the folder itself on the way.
    const auto folder = juce::File::createTempFile ("tarvox-completion");
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory().wasOk());
    for (auto* name : { "a.wav", "B.WAV", "notes.txt" })
        ASSERT_TRUE (folder.getChildFile (name).create().wasOk());

    struct Case
    {
        juce::String words; ///< the command line so far; the last word is being completed
        juce::StringArray offered;
    };

    const std::vector<Case> cases {
        { "tarvox-cli --ver", { "--verbose", "--version" } },
        { "tarvox-cli --output-dir ''", { "sub" } },
        { "tarvox-cli --ir ''", { "B.WAV", "a.wav", "sub" } },
        { "tarvox-cli -q ''", { "B.WAV", "a.wav", "sub" } },
        { "tarvox-cli --prefix ''", {} },
        { "tarvox-cli --shard ''", {} },
        { "tarvox-cli --gain-from ''", { "B.WAV", "a.wav", "notes.txt", "sub" } },
        // After "=", which bash makes a word of its own, or not where COMP_WORDBREAKS lacks it.
        { "tarvox-cli --bits = ''", { "16", "24", "32f", "source" } },
        { "tarvox-cli --format = f", { "flac" } },
        { "tarvox-cli --ir = ''", { "B.WAV", "a.wav", "sub" } },
        { "tarvox-cli --prefix = ''", {} },
        { "tarvox-cli --bits=2", { "--bits=24" } },
        { "tarvox-cli --output-dir=s", { "--output-dir=sub" } },
    };

    for (const auto& c : cases)
    {
        // Sets by hand what bash sets before it calls a completion function. "tarvox-cli --ir ''"
        // makes three words and index 2, the empty word being completed. The cd makes the
        // temporary folder the one whose files are offered.
        const auto script = "cd " + folder.getFullPathName().quoted ('\'') + " && source "
                            + completions.getChildFile ("tarvox-cli.bash").getFullPathName().quoted ('\'') + " && COMP_WORDS=(" + c.words
                            + ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _tarvox_cli && printf '%s\\n' \"${COMPREPLY[@]}\"";
        const auto run = runWithoutDisplay ({ "bash", "-c", script });
        ASSERT_EQ (run.exitStatus, 0) << c.words;

        auto offered = juce::StringArray::fromLines (run.out.trimEnd());
        // printf prints a newline even for an empty COMPREPLY; dropping empty lines makes that
        // equal to an empty list.
        offered.removeEmptyStrings();
        EXPECT_EQ (sorted (offered), sorted (c.offered)) << c.words;
    }

    folder.deleteRecursively();
}
