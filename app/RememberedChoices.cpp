/*
 * Keeps the window's choices as key and value pairs in one XML file, whose path getFile works out
 * anew on each call. Each load and save opens the file afresh, so nothing is shared between calls
 * but the file itself. The key strings in load and save must stay the same: a key renamed in one
 * alone reads as never kept.
 */
#include "RememberedChoices.h"

#include <cmath>

namespace RememberedChoices
{
namespace
{
    juce::PropertiesFile open()
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.millisecondsBeforeSaving = -1; // saved when asked, not by a timer
        // Built in the return statement because a PropertiesFile can be neither copied nor moved.
        return juce::PropertiesFile (getFile(), options);
    }
} // namespace

juce::File getFile()
{
    // A relative XDG_CONFIG_HOME is to be ignored, as the base directory rules have it.
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    // An unset variable reads as empty, which is not absolute either, so it takes the same way to
    // ~/.config.
    const auto base = juce::File::isAbsolutePath (configHome) ? juce::File (configHome) : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    return base.getChildFile ("tarvox/settings.xml");
}

MainComponent::Choices load (const MainComponent::Choices& defaults)
{
    auto file = open();
    // A key never kept and one kept as an empty path both give juce::File(); the defaults are not
    // asked for paths.
    const auto path = [&file] (const char* key) { return file.getValue (key).isEmpty() ? juce::File() : juce::File (file.getValue (key)); };

    MainComponent::Choices choices;
    choices.impulseResponse = path ("impulseResponse");
    choices.outputDirectory = path ("outputDirectory");
    choices.sourceFolder = path ("sourceFolder");
    choices.prefix = file.getValue ("prefix", defaults.prefix);
    choices.maintainRelativeLevel = file.getBoolValue ("maintainRelativeLevel", defaults.maintainRelativeLevel);
    choices.resampleImpulseResponse = file.getBoolValue ("resampleImpulseResponse", defaults.resampleImpulseResponse);
    // A value edited by hand, or from another version, that Wet cannot hold is its default.
    const auto wet = file.getDoubleValue ("wetPercent", defaults.wetPercent);
    // Out of range is not clamped: 250 gives the default, not 100.
    choices.wetPercent = std::isfinite (wet) && wet >= 0.0 && wet <= 100.0 ? wet : defaults.wetPercent;
    return choices;
}

bool save (const MainComponent::Choices& choices)
{
    auto file = open();
    file.setValue ("impulseResponse", choices.impulseResponse.getFullPathName());
    file.setValue ("outputDirectory", choices.outputDirectory.getFullPathName());
    file.setValue ("sourceFolder", choices.sourceFolder.getFullPathName());
    file.setValue ("prefix", choices.prefix);
    file.setValue ("maintainRelativeLevel", choices.maintainRelativeLevel);
    file.setValue ("resampleImpulseResponse", choices.resampleImpulseResponse);
    file.setValue ("wetPercent", choices.wetPercent);
    return file.save();
}

bool forget()
{
    // With no file there is nothing to forget, which counts as done.
    return ! getFile().exists() || getFile().deleteFile();
}
} // namespace RememberedChoices
