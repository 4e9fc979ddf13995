#pragma once

#include <cstddef>

namespace tarvox
{
/** The jobs of one phase of a batch, as its lanes run them. */
class LaneJobs
{
public:
    virtual ~LaneJobs() = default;

    /** Runs the job on the calling lane, which is that worker of the batch's threads. */
    virtual void run (size_t job, int lane) = 0;

    /** Tidies up after the job on its lane while the batch's thread reports it. */
    virtual void tidy (size_t) {}
};
} // namespace tarvox
