#include "plan/PlanState.h"

#include <cstdio>
#include <sys/stat.h>

namespace tarvox
{
namespace
{
    /** FNV-1a over text: the same on every host for the same jobs. A fingerprint tells batches
        apart by accident, not against anyone forging one.
    */
    class Fingerprint
    {
    public:
        /** Adds text and a separator, so that no two lists of texts run together. */
        void add (const juce::String& text)
        {
            for (const auto* byte = text.toRawUTF8(); *byte != 0; ++byte)
                mix (static_cast<unsigned char> (*byte));

            mix (0);
        }

        std::string hex() const { return juce::String::toHexString (static_cast<juce::int64> (hash)).paddedLeft ('0', 16).toStdString(); }

    private:
        void mix (unsigned char byte)
        {
            hash = (hash ^ byte) * 1099511628211ull;
        }

        juce::uint64 hash = 14695981039346656037ull;
    };

    /** A file's size and modification time to the nanosecond, which a change to it moves. */
    juce::String identityOf (const juce::File& file)
    {
        struct stat status
        {};

        if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0)
            return "missing";

        return juce::String (static_cast<juce::int64> (status.st_size)) + " " + juce::String (static_cast<juce::int64> (status.st_mtim.tv_sec)) + "."
               + juce::String (static_cast<juce::int64> (status.st_mtim.tv_nsec)).paddedLeft ('0', 9);
    }

    /** Decimals that read back to the same float or double. */
    juce::String exactly (double value, int digits)
    {
        char text[40];
        std::snprintf (text, sizeof (text), "%.*g", digits, value);
        return text;
    }

    /** The options the levels depend on, as the engine is given them. */
    std::string describeMeasuring (const BatchOptions& options)
    {
        juce::StringArray measuring { options.normalise && options.targetLoudness.has_value() ? "loudness" : "peak" };

        if (options.resampleIr)
            measuring.add ("resample-ir");
        if (! juce::exactlyEqual (options.wet, 1.0f) || ! juce::exactlyEqual (options.dry, 0.0f))
            measuring.add ("mix " + exactly (options.wet, 9) + " wet " + exactly (options.dry, 9) + " dry");
        if (options.irTrimStartDb.has_value())
            measuring.add ("ir-trim-start " + exactly (*options.irTrimStartDb, 17));
        if (options.irTrimTailDb.has_value())
            measuring.add ("ir-trim-tail " + exactly (*options.irTrimTailDb, 17));
        if (options.keepLength)
            measuring.add ("keep-length");
        if (options.trueStereo)
            measuring.add ("true-stereo");
        if (options.alignToPeak)
            measuring.add ("align peak");
        if (options.earlyMs.has_value() && ! options.earlyTargets)
            measuring.add ("early " + exactly (*options.earlyMs, 17));
        if (options.deconvolution.has_value())
            measuring.add ("deconvolve " + juce::String (options.deconvolution->sweepLength)
                           + (options.deconvolution->irSeconds.has_value() ? " ir-length " + exactly (*options.deconvolution->irSeconds, 17) : juce::String()));

        return measuring.joinIntoString ("; ").toStdString();
    }
} // namespace

BatchIdentity BatchPlan::identify() const
{
    const auto& jobs = state->jobs;
    Fingerprint jobList, inputs;
    jobList.add (juce::String (static_cast<juce::int64> (jobs.pairs.size() + state->refused.size())));

    for (const auto& ir : jobs.irs)
        inputs.add (identityOf (ir));

    for (const auto& pair : jobs.pairs)
    {
        jobList.add (pair.sourceFile.getFullPathName());
        jobList.add (pair.dry ? juce::String ("dry") : jobs.irs[pair.irIndex].getFullPathName());
        inputs.add (identityOf (pair.sourceFile));
    }

    for (const auto& source : state->refused)
    {
        jobList.add (source.file.getFullPathName());
        jobList.add ({});
    }

    return { jobList.hex(), inputs.hex(), describeMeasuring (state->options) };
}
} // namespace tarvox
