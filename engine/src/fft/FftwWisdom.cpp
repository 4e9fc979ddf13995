/*
 * Carries FFTW's single-precision wisdom from run to run through a cache file. load() imports it
 * and keeps the resulting text as a baseline, and save() writes only when the current text
 * differs. Call load() first: without it the baseline is empty, and save() replaces the file with
 * this process's wisdom alone.
 */
#include "fft/FftwWisdom.h"

#include "files/DurableFile.h"

#include <fftw3.h>

#include <memory>
#include <string>

namespace tarvox
{
namespace
{
    /** The wisdom as last read or written, to write only what is new. */
    std::string& knownWisdom()
    {
        static std::string wisdom;
        return wisdom;
    }

    std::string currentWisdom()
    {
        const std::unique_ptr<char, decltype (&fftwf_free)> text (fftwf_export_wisdom_to_string(), &fftwf_free);
        return text != nullptr ? std::string (text.get()) : std::string();
    }
} // namespace

namespace FftwWisdom
{
    juce::File getFile()
    {
        const auto cacheHome = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
        // An unset or relative XDG_CACHE_HOME falls back to ~/.cache, so the location never
        // depends on the working directory.
        const auto cache = juce::File::isAbsolutePath (cacheHome)
                               ? juce::File (cacheHome)
                               : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
        return cache.getChildFile ("tarvox").getChildFile ("fftwf-wisdom");
    }

    void load()
    {
        static const bool loaded = [] {
            const auto file = getFile();
            if (file.existsAsFile())
                fftwf_import_wisdom_from_filename (file.getFullPathName().toRawUTF8());
            // The baseline is FFTW's own export, not the file's text, so save() compares like with
            // like.
            knownWisdom() = currentWisdom();
            return true;
        }();
        juce::ignoreUnused (loaded);
    }

    void save()
    {
        auto wisdom = currentWisdom();

        if (wisdom.empty() || wisdom == knownWisdom())
            return;

        const auto file = getFile();

        if (! file.getParentDirectory().createDirectory())
            return;

        // Another process may read the cache at any moment: it sees the old wisdom or the new.
        auto written = DurableFile::create (file);

        // The baseline moves only once the file is in place, so after a failure the next save()
        // tries again.
        if (written != nullptr && written->write (wisdom.data(), wisdom.size()) && written->complete().isEmpty())
            knownWisdom() = std::move (wisdom);
    }
} // namespace FftwWisdom
} // namespace tarvox
