#pragma once

#include <cstddef>

//==============================================================================
/** How a batch shares its threads between sources: a number of lanes, each reading, convolving
    and writing one source at a time, and the threads each lane convolves on.

    Reading, converting and writing a file go on one thread, while convolving one source
    spreads over as many threads as it is given, so every source gets a lane of its own up to
    the thread count, and the threads left over go to the lanes' convolutions: a batch of many
    files keeps every core reading and writing, a single long file convolves on all of them.
*/
struct BatchLanes
{
    int numLanes = 1;
    int threadsPerLane = 1;

    /** All of the batch's threads. Each source is planned with working arrays for this many, as
        if it had every thread to itself, so that a plan never depends on how the sources
        happen to share them.
    */
    int threads = 1;

    /** threads: the batch's threads, 0 for one per core; numSources: the files of the batch. */
    static BatchLanes choose (int threads, size_t numSources);
};
