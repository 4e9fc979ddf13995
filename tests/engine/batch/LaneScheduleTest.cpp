/*
 * Runs decideAdmission over a table of facts and checks the step it returns for each row. A result
 * that fits starts, except when it has neither a spill file nor room beside its source while
 * others are in flight. A result that does not fit waits while others are in flight and is refused
 * when alone. The loop compares the action of each row and, for a start, where the result is kept.
 */
#include "batch/LaneSchedule.h"

#include <gtest/gtest.h>

using namespace tarvox;

namespace
{
using Action = AdmissionStep::Action;

// The rows are filled by position, so reordering the members here or in AdmissionFacts would
// silently change what they mean.
struct AdmissionCase
{
    const char* what;
    AdmissionFacts facts;
    AdmissionStep expected;
};
} // namespace

TEST (DecideAdmissionTest, StartsWaitsOrRefusesAsThePlanAndTheBatchAllow)
{
    // facts: fits, resultHeld, hasSpill, canHoldBeside, othersInFlight
    const AdmissionCase cases[] = {
        { "a held result that fits", { true, true, false, true, false }, { Action::start, Keeping::inPlace } },
        { "a held result that fits, others in flight", { true, true, false, true, true }, { Action::start, Keeping::inPlace } },
        { "a spilled result that fits", { true, false, true, false, true }, { Action::start, Keeping::spilled } },
        { "no spill file, room beside the source", { true, false, false, true, true }, { Action::start, Keeping::beside } },
        { "no spill file, no room, others in flight", { true, false, false, false, true }, { Action::wait, {} } },
        { "no spill file, no room, alone", { true, false, false, false, false }, { Action::start, Keeping::peakOnly } },
        { "too large beside others", { false, true, false, true, true }, { Action::wait, {} } },
        { "too large for a spill beside others", { false, false, true, false, true }, { Action::wait, {} } },
        { "too large alone", { false, true, false, true, false }, { Action::refuse, {} } },
        { "too large for a spill alone", { false, false, true, false, false }, { Action::refuse, {} } },
        { "too large, no spill file, no room, alone", { false, false, false, false, false }, { Action::refuse, {} } },
    };

    for (const auto& c : cases)
    {
        const auto step = decideAdmission (c.facts);
        EXPECT_EQ (step.action, c.expected.action) << c.what;
        // Rows that wait or are refused leave keeping at its default, so it is compared for a
        // start alone.
        if (c.expected.action == Action::start)
        {
            EXPECT_EQ (step.keeping, c.expected.keeping) << c.what;
        }
    }
}
