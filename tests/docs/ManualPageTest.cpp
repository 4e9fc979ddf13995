/*
 * Runs each program with --help and --version and compares the answers with its built manual page:
 * the option terms in their order, and the version. Both tests run once for each ManualPage in the
 * list at the end.
 */
#include "ToolRun.h"
#include "Version.h"

#include <gtest/gtest.h>

namespace
{
struct ManualPage
{
    const char* page;
    const char* program;
};

// GoogleTest finds this through the namespace of ManualPage and prints the page's name instead of
// the raw bytes of the struct.
void PrintTo (const ManualPage& page, std::ostream* stream) { *stream << page.page; }

class ManualPageTest : public ::testing::TestWithParam<ManualPage>
{
protected:
    /** The page as it installs, with the project's version filled in. */
    juce::String loadPage() const { return juce::File (TARVOX_BINARY_DIR).getChildFile ("man").getChildFile (GetParam().page).loadFileAsString(); }
};

/** The page's text without the font changes and with its escaped hyphens as hyphens. */
juce::String asPlainText (const juce::String& roff)
{
    // For example, "\fB\-\-ir\fR \fIFILE\fR" becomes "--ir FILE", the form the help text uses.
    return roff.replace ("\\fB", "").replace ("\\fI", "").replace ("\\fR", "").replace ("\\fP", "").replace ("\\-", "-");
}

/** The term of every tagged paragraph under OPTIONS, such as "-q, --quiet" or "--ir FILE". */
juce::StringArray findOptionTermsOfPage (const juce::String& page)
{
    const auto lines = juce::StringArray::fromLines (page);
    juce::StringArray terms;
    bool inOptions = false;

    // A term stands on the line after its .TP, so the loop stops one line early to keep i + 1 in
    // range.
    for (int i = 0; i + 1 < lines.size(); ++i)
    {
        // Any other .SH heading ends the section, while a .SS subheading leaves it open.
        if (lines[i].startsWith (".SH"))
            inOptions = lines[i] == ".SH OPTIONS";
        else if (inOptions && lines[i] == ".TP")
            terms.add (asPlainText (lines[i + 1]));
    }

    return terms;
}
} // namespace

TEST_P (ManualPageTest, ListsTheOptionsOfTheHelpTextInItsOrder)
{
    const auto help = runWithoutDisplay ({ GetParam().program, "--help" });
    ASSERT_EQ (help.exitStatus, 0) << "the help needs no display";
    const auto helpTerms = findOptionTerms (help.out);
    // Two empty lists would compare equal below.
    ASSERT_FALSE (helpTerms.isEmpty());

    EXPECT_EQ (findOptionTermsOfPage (loadPage()).joinIntoString ("\n"), helpTerms.joinIntoString ("\n"));
}

TEST_P (ManualPageTest, CarriesTheVersionTheProgramShows)
{
    const auto version = runWithoutDisplay ({ GetParam().program, "--version" });
    ASSERT_EQ (version.exitStatus, 0) << "the version needs no display";
    const auto firstLine = version.out.upToFirstOccurrenceOf ("\n", false, false);
    // The leading space keeps "11.2.0" from passing for "1.2.0".
    EXPECT_TRUE (firstLine.endsWith (juce::String (" ") + versionString)) << firstLine;

    const auto header = juce::StringArray::fromLines (loadPage())[0];
    // The quotes fix both ends, so a longer version that starts the same does not match.
    EXPECT_TRUE (header.contains ("\"Tarvox " + juce::String (versionString) + "\"")) << header;
}

// Test names may not hold dots or hyphens, so "tarvox-cli.1" becomes "tarvox_cli_1".
INSTANTIATE_TEST_SUITE_P (Pages,
                          ManualPageTest,
                          ::testing::Values (ManualPage { "tarvox-cli.1", TARVOX_CLI_PATH }, ManualPage { "Tarvox.1", TARVOX_PROGRAM_PATH }),
                          [] (const auto& named) { return juce::File::createLegalFileName (named.param.page).replace (".", "_").replace ("-", "_").toStdString(); });
