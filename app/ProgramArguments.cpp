/*
 * Turns the command line into a ProgramArguments value in one pass from left to right, and answers
 * those command lines that open no window. answerWithoutWindow parses against the process's
 * working folder and then acts on the resulting action alone. Parsing prints nothing and touches
 * no file, so the same arguments can be parsed again when the window starts.
 */
#include "ProgramArguments.h"
#include "Version.h"

#include <cstdio>

ProgramArguments parseProgramArguments (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    ProgramArguments result;
    bool optionsEnded = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        const auto name = argument.upToFirstOccurrenceOf ("=", false, false);
        // Points at the field that an option with a value fills, so both such options share the
        // branches below; null for any other argument.
        auto* const path = name == "--ir" ? &result.impulseResponse : name == "--output-dir" ? &result.outputDirectory
                                                                                             : nullptr;

        // Tested before the options, so that after "--" even "--ir=x" is a file name. A lone "-"
        // is a file name too.
        if (optionsEnded || ! argument.startsWith ("-") || argument == "-")
            result.files.add (workingDirectory.getChildFile (argument));
        else if (path != nullptr && ! argument.containsChar ('=') && i + 1 >= arguments.size())
        {
            // Reached only when the option is the last argument: in "--ir --version" the second
            // word is taken as the value. Leaving the loop keeps a later --help from replacing the
            // mistake, while an earlier one is overwritten here.
            result.action = ProgramArguments::Action::usageMistake;
            result.mistake = "option '" + name + "' needs a value";
            break;
        }
        else if (path != nullptr)
            *path = workingDirectory.getChildFile (argument.containsChar ('=') ? argument.fromFirstOccurrenceOf ("=", false, false) : arguments[++i]);
        else if (argument == "--")
            optionsEnded = true;
        else if (argument == "--reset-settings")
            result.forgetChoices = true;
        else if (argument == "--help" || argument == "-h")
            result.action = ProgramArguments::Action::showHelp;
        else if (argument == "--version")
            result.action = ProgramArguments::Action::showVersion;
        else
        {
            result.action = ProgramArguments::Action::usageMistake;
            // For "--foo=3" this names only "--foo". Options without a value are compared whole,
            // so "--help=1" ends here as well.
            result.mistake = "unknown option '" + argument.upToFirstOccurrenceOf ("=", false, false) + "'";
            break;
        }
    }

    return result;
}

juce::String getProgramUsageText()
{
    return "Usage: Tarvox [OPTION]... [FILE]...\n"
           "\n"
           "Opens the Tarvox window with every FILE whose name ends in .wav in its list of\n"
           "sources, in the order given; any other FILE is named on stderr and left out. Every\n"
           "start opens a window of its own.\n"
           "\n"
           "  --ir FILE          choose FILE as the impulse response\n"
           "  --output-dir DIR   choose DIR as the output folder\n"
           "  --reset-settings   forget the choices remembered from earlier starts (the impulse\n"
           "                     response, the output folder, the prefix, the options and Wet)\n"
           "  -h, --help         show this text\n"
           "  --version          show the version\n"
           "\n"
           "An argument after \"--\" is a FILE even when it starts with \"-\".\n";
}

std::optional<int> answerWithoutWindow (const juce::StringArray& arguments)
{
    const auto parsed = parseProgramArguments (arguments, juce::File::getCurrentWorkingDirectory());
    const auto print = [] (std::FILE* stream, const juce::String& text) {
        std::fputs (text.toRawUTF8(), stream);
        std::fflush (stream);
    };

    switch (parsed.action)
    {
        case ProgramArguments::Action::showHelp:
            print (stdout, getProgramUsageText());
            return 0;
        case ProgramArguments::Action::showVersion:
            print (stdout, "Tarvox " + juce::String (versionString) + "\n");
            return 0;
        case ProgramArguments::Action::usageMistake:
            print (stderr, "Tarvox: " + parsed.mistake + "\nTry 'Tarvox --help'.\n");
            // Differs from the 0 of the answers above, so a calling script can tell a mistake from
            // a request for help.
            return 2;
        case ProgramArguments::Action::openWindow:
            break;
    }

    // Only openWindow gets here; the empty result tells main to go on and start the application.
    return std::nullopt;
}
