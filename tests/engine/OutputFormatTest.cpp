/*
 * Pins down how OutputFormat turns the command line's words into a container and a depth, and what
 * follows from the pair. A parsed format gives the bits to write for a source's depth, whether
 * those bits are floating point, the problem that rules the pair out, and the file extension.
 * Everything here is a pure computation on values, so no audio file is touched.
 */
#include "tarvox/OutputFormat.h"

#include <gtest/gtest.h>

using namespace tarvox;

using Container = OutputFormat::Container;
using Depth = OutputFormat::Depth;

TEST (OutputFormatTest, ReadsTheNamesOfTheCommandLine)
{
    EXPECT_EQ (OutputFormat::parseContainer ("wav"), Container::wav);
    EXPECT_EQ (OutputFormat::parseContainer ("flac"), Container::flac);
    EXPECT_EQ (OutputFormat::parseContainer ("w64"), Container::w64);
    EXPECT_EQ (OutputFormat::parseContainer ("caf"), Container::caf);
    // Names match by exact case: caf is known and CAF is not.
    EXPECT_EQ (OutputFormat::parseContainer ("CAF"), std::nullopt);
    EXPECT_EQ (OutputFormat::parseContainer ("aiff"), std::nullopt);
    EXPECT_EQ (OutputFormat::parseDepth ("source"), Depth::source);
    EXPECT_EQ (OutputFormat::parseDepth ("16"), Depth::int16);
    EXPECT_EQ (OutputFormat::parseDepth ("24"), Depth::int24);
    EXPECT_EQ (OutputFormat::parseDepth ("32f"), Depth::float32);
    // A bare 32 is refused, as only 32f names the floating-point depth.
    EXPECT_EQ (OutputFormat::parseDepth ("32"), std::nullopt);
}

TEST (OutputFormatTest, ChoosesTheBitsForEachSourceDepth)
{
    struct Case
    {
        Container container;
        Depth depth;
        // sourceBits goes in; bits and floatingPoint are the expected results.
        int sourceBits, bits;
        bool floatingPoint;
    };

    for (const auto& [container, depth, sourceBits, bits, floatingPoint] : {
             // With Depth::source the container still has a say: FLAC raises 8 bits to 16 and
             // lowers 32 to 24, while WAV keeps 8 and writes 32 as floating point.
             Case { Container::wav, Depth::source, 8, 8, false },
             Case { Container::wav, Depth::source, 24, 24, false },
             Case { Container::wav, Depth::source, 32, 32, true },
             Case { Container::wav, Depth::int16, 32, 16, false },
             Case { Container::wav, Depth::float32, 16, 32, true },
             Case { Container::flac, Depth::source, 8, 16, false },
             Case { Container::flac, Depth::source, 16, 16, false },
             Case { Container::flac, Depth::source, 32, 24, false },
             Case { Container::flac, Depth::int24, 16, 24, false },
             Case { Container::w64, Depth::source, 8, 8, false },
             Case { Container::w64, Depth::source, 32, 32, true },
             Case { Container::caf, Depth::source, 24, 24, false },
             Case { Container::caf, Depth::float32, 16, 32, true },
         })
    {
        const OutputFormat format { container, depth };
        EXPECT_EQ (format.bitsFor (sourceBits), bits) << sourceBits;
        // The question is put to the chosen bits, not the source's: a 32-bit source written as
        // 16-bit WAV is asked about 16 and is integer.
        EXPECT_EQ (format.isFloatingPoint (format.bitsFor (sourceBits)), floatingPoint) << sourceBits;
    }
}

TEST (OutputFormatTest, RefusesFloatingPointFlacOnly)
{
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ ((OutputFormat { Container::flac, Depth::float32 }.findProblem()),
               "FLAC holds no floating-point samples: choose --bits 16 or 24 for FLAC, or WAV for 32f.");
    EXPECT_EQ ((OutputFormat { Container::flac, Depth::int16 }.findProblem()), "");
    EXPECT_EQ ((OutputFormat { Container::wav, Depth::float32 }.findProblem()), "");
    // A default-constructed format writes WAV.
    EXPECT_EQ (OutputFormat {}.fileExtension(), ".wav");
    EXPECT_EQ ((OutputFormat { Container::flac, Depth::source }.fileExtension()), ".flac");
    EXPECT_EQ ((OutputFormat { Container::w64, Depth::float32 }.findProblem()), "");
    EXPECT_EQ ((OutputFormat { Container::caf, Depth::float32 }.findProblem()), "");
    EXPECT_EQ ((OutputFormat { Container::w64, Depth::source }.fileExtension()), ".w64");
    EXPECT_EQ ((OutputFormat { Container::caf, Depth::source }.fileExtension()), ".caf");
}
