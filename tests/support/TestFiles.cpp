/*
 * Gives tests a temporary folder of their own, writes WAV files into it and inspects what is in a
 * folder or held open by a process. One writer goes through JUCE, while the other lays out the
 * header by hand, so that it can declare values that do not match the data. The open-file helpers
 * read Linux's /proc.
 */
#include "TestFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

void TemporaryFolderTest::SetUp()
{
    // The random 64-bit name keeps test processes that run at once out of each other's folders.
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getChildFile ("tarvox-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    ASSERT_TRUE (folder.createDirectory().wasOk());
}

void TemporaryFolderTest::TearDown()
{
    folder.deleteRecursively();
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits)
{
    // An output stream on an existing file would append to it.
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        stream.get(),
        sampleRate,
        static_cast<unsigned int> (buffer.getNumChannels()),
        bits,
        {},
        0));
    ASSERT_NE (writer, nullptr);
    // The writer owns the stream from here on. Released any earlier, the stream would leak when no
    // writer is made.
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

void writeRawWav (const juce::File& file, int numChannels, int bitsPerSample, int blockAlign, const std::vector<juce::uint8>& data, juce::uint32 declaredDataSize, double sampleRate)
{
    // Zero stands for the real size; another value changes only the data chunk's size field, not
    // the RIFF size.
    const auto dataSize = declaredDataSize != 0 ? declaredDataSize : static_cast<juce::uint32> (data.size());
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // 36 is what precedes the data after this field: 4 for WAVE, 24 for the format chunk and 8 for
    // the data chunk's header.
    out.writeInt (static_cast<int> (36 + data.size()));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (static_cast<short> (numChannels));
    out.writeInt (static_cast<int> (sampleRate));
    out.writeInt (static_cast<int> (sampleRate) * blockAlign);
    out.writeShort (static_cast<short> (blockAlign));
    out.writeShort (static_cast<short> (bitsPerSample));
    out.write ("data", 4);
    out.writeInt (static_cast<int> (dataSize));
    out.write (data.data(), data.size());
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
}

juce::StringArray listFileNames (const juce::File& folder)
{
    // std::filesystem sees hidden files too, where a temporary file would hide.
    juce::StringArray names;

    for (const auto& entry : std::filesystem::directory_iterator (folder.getFullPathName().toStdString()))
        names.add (juce::String (entry.path().filename().string()));

    names.sort (false);
    return names;
}

juce::StringArray listOpenFiles (int processId)
{
    juce::StringArray targets;
    std::error_code error;

    // With an error code, a process that has gone gives an empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator ("/proc/" + std::to_string (processId) + "/fd", error))
    {
        std::error_code unreadable;
        const auto target = std::filesystem::read_symlink (entry.path(), unreadable);
        // A descriptor can close between the listing and the reading of its link, and is then left
        // out.
        if (! unreadable)
            targets.add (juce::String (target.string()));
    }

    return targets;
}

int countUnnamedFilesOpenIn (const juce::File& folder, int processId)
{
    int count = 0;

    for (const auto& target : listOpenFiles (processId))
        if (target.startsWith (folder.getFullPathName() + "/#") && target.endsWith (" (deleted)"))
            ++count;

    return count;
}

juce::String longestFileName (const juce::File& folder, const juce::String& character)
{
    const auto maxBytes = static_cast<size_t> (::pathconf (folder.getFullPathName().toRawUTF8(), _PC_NAME_MAX));
    const auto extensionBytes = size_t { 4 };
    juce::String name;

    // With a limit of 255 bytes and a character of two, this stops at 250, and one "x" makes 251,
    // which with ".wav" is 255.
    while (name.getNumBytesAsUTF8() + character.getNumBytesAsUTF8() + extensionBytes <= maxBytes)
        name += character;
    while (name.getNumBytesAsUTF8() + extensionBytes < maxBytes)
        name += "x";

    return name + ".wav";
}

bool writeTextInPlace (const juce::File& file, const std::string& text)
{
    std::ofstream stream (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
    stream << text;
    return stream.good();
}
