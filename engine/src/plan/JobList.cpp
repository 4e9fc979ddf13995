/*
 * Turns a batch request into jobs, each with a source, an output and the index of an IR. They come
 * from every source with every IR, from one drawn IR for each source, or from a list of pairs. All
 * three ways share a collector that keeps one index for each IR and refuses an output path used
 * twice. They return an empty string on success, or else the text that refuses the batch, with the
 * job list filled as far as it got. Targets are named from the finished pairs, so nameTargets
 * comes after them and everyOutputOf after that.
 */
#include "JobList.h"

#include "plan/JobManifest.h"
#include "tarvox/BatchRules.h"
#include "tarvox/CsvRecords.h"

#include <map>
#include <optional>

namespace tarvox
{
juce::File fileOf (const std::string& path)
{
    // An empty path stays the empty juce::File, which the code below compares with to see that no
    // folder was given. getChildFile takes an absolute path as it is and resolves others against
    // the working directory.
    return path.empty() ? juce::File() : juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
}

std::vector<juce::File> filesOf (const std::vector<std::string>& paths)
{
    std::vector<juce::File> files;

    for (const auto& path : paths)
        files.push_back (fileOf (path));

    return files;
}

namespace
{
    /** The output name of a source with an IR of this stem, by the template or, without one, by
        the default rule.
    */
    juce::String outputNameFor (const BatchRequest& request, const juce::File& source, const juce::String& irStem, bool severalIrs)
    {
        const auto extension = request.outputFormat.fileExtension();
        const auto prefix = juce::String::fromUTF8 (request.prefix.c_str());

        // Without severalIrs the IR's stem stays out of the default name, so two IRs would then
        // give one source the same output.
        if (request.nameTemplate.empty())
            return BatchRules::outputNameFor (source, prefix + (severalIrs ? irStem + "_" : juce::String()), extension);

        // "source" is the default name without the prefix, and "ext" loses its first character,
        // the dot, which the template writes itself. With drums.wav, the IR stem hall and .flac,
        // {source_stem}_{ir_stem}.{ext} gives drums_hall.flac.
        const std::map<juce::String, juce::String> values {
            { "prefix", prefix },
            { "source", BatchRules::outputNameFor (source, {}, extension) },
            { "source_stem", source.getFileNameWithoutExtension() },
            { "ir_stem", irStem },
            { "ext", extension.substring (1) },
        };

        juce::String name;
        // Each turn copies the text before the next opening brace, adds the value named inside the
        // braces and goes on after the closing one. When no brace is left, the first step takes
        // the whole remainder and rest becomes empty, which ends the loop.
        for (auto rest = juce::String::fromUTF8 (request.nameTemplate.c_str()); rest.isNotEmpty();)
        {
            name << rest.upToFirstOccurrenceOf ("{", false, false);
            const auto field = rest.fromFirstOccurrenceOf ("{", false, false).upToFirstOccurrenceOf ("}", false, false);
            // at() throws for a name that is not in values, so a template may name only the five
            // keys above.
            if (rest.containsChar ('{'))
                name << values.at (field);
            rest = rest.containsChar ('{') ? rest.fromFirstOccurrenceOf ("}", false, false) : juce::String();
        }

        return name;
    }

    /** Whether a name can only be a file of the output folder. */
    bool isPlainFileName (const juce::String& name)
    {
        // getChildFile would follow a slash or ".." out of the output folder.
        return name.isNotEmpty() && ! name.containsChar ('/') && name != "." && name != "..";
    }

    /** Adds a job, or gives why it cannot be: its name, or an output that another job writes. */
    class JobCollector
    {
    public:
        explicit JobCollector (JobList& jobsToFill)
            : jobs (jobsToFill) {}

        size_t irIndexOf (const juce::File& ir)
        {
            // Looked up by full path, so an IR that comes up again keeps its first index and
            // stands in jobs.irs once.
            if (const auto found = irIndices.find (ir.getFullPathName()); found != irIndices.end())
                return found->second;

            jobs.irs.push_back (ir);
            return irIndices[ir.getFullPathName()] = jobs.irs.size() - 1;
        }

        /** Gives the description of the job that already writes output, if one does. */
        std::optional<juce::String> add (const juce::File& source, const juce::File& output, size_t irIndex, const juce::String& description, bool dry = false)
        {
            // emplace leaves an existing entry alone, so the first writer's description comes back
            // and the later job is not added. Paths are compared as text here; findSharedOutput is
            // what sees one file behind two paths.
            if (const auto [earlier, isNew] = writers.emplace (output.getFullPathName(), description); ! isNew)
                return earlier->second;

            // The last field stays empty for a job's main output; everyOutputOf sets it to the
            // job's index for a target.
            jobs.pairs.push_back ({ source, output, irIndex, dry, {} });
            return std::nullopt;
        }

    private:
        JobList& jobs;
        std::map<juce::String, size_t> irIndices;
        std::map<juce::String, juce::String> writers;
    };

} // namespace

std::vector<juce::File> listImpulseResponses (const BatchRequest& request)
{
    // IRs given by path come first, in the order given and without the checks that the folder's
    // files go through.
    auto irs = filesOf (request.irs);

    if (const auto irFolder = fileOf (request.irFolder); irFolder != juce::File())
    {
        auto found = irFolder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);
        // Hidden files are no IRs, as the shell's * leaves them out: a copy's resource fork is none.
        found.removeIf ([] (const juce::File& file) { return file.getFileName().startsWithChar ('.'); });
        // findChildFiles promises no order, and the order matters: a draw picks an IR by its place
        // in this list, so the same seed needs the same order to give the same batch.
        std::sort (found.begin(), found.end(), [] (const auto& a, const auto& b) { return a.getFileName() < b.getFileName(); });

        for (const auto& file : found)
            if (BatchRules::isReadableAudioFile (file))
                irs.push_back (file);
    }

    return irs;
}

namespace
{
    /** SplitMix64's finaliser: every bit of the value stirs every bit of the result. */
    std::uint64_t mix (std::uint64_t value)
    {
        // The sum and the products are meant to wrap at 64 bits, as unsigned arithmetic does.
        value += 0x9e3779b97f4a7c15ull;
        value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ull;
        value = (value ^ (value >> 27)) * 0x94d049bb133111ebull;
        return value ^ (value >> 31);
    }
} // namespace

namespace
{
    /** Where a source's sequence of draws starts: FNV-1a over the name's bytes, then mixed with
        the seed. Each draw adds SplitMix64's increment once more, which mix does for the first.
    */
    std::uint64_t startOfDraws (std::uint64_t seed, const std::string& name)
    {
        std::uint64_t hash = 14695981039346656037ull;

        // char may be signed. Without the cast, a byte from 0x80 up would widen with leading ones
        // and the same name could draw differently on another platform.
        for (const auto byte : name)
            hash = (hash ^ static_cast<unsigned char> (byte)) * 1099511628211ull;

        return hash ^ mix (seed);
    }
} // namespace

bool drawReverberated (std::uint64_t seed, const std::string& name, double probability)
{
    // The top 53 bits as a fraction of 1: below a probability of 1, always; of 0, never.
    const auto draw = mix (startOfDraws (seed, name) + 0x9e3779b97f4a7c15ull);
    // Dropping 11 bits leaves 53, which a double holds exactly, so the fraction is at least 0 and
    // below 1. A draw of 2^63 becomes 2^52 and then 0.5, which is reverberated at a probability of
    // 0.6 but not at 0.5.
    return std::ldexp (static_cast<double> (draw >> 11), -53) < probability;
}

size_t drawIr (std::uint64_t seed, const std::string& name, size_t count)
{
    // The first draw of the sequence. drawReverberated takes the second by adding the increment
    // once beforehand, so the two choices for a name do not share a value.
    const auto draw = mix (startOfDraws (seed, name));

    // The high half of draw × count, in 32-bit halves: every IR equally likely, without the
    // bias a remainder would give.
    const std::uint64_t n = count, low = draw & 0xffffffffull, high = draw >> 32;
    // Neither line can overflow: a product of two 32-bit halves leaves room in 64 bits for one
    // more 32-bit number.
    const auto lowProduct = low * (n & 0xffffffffull), middle = high * (n & 0xffffffffull) + (lowProduct >> 32);
    const auto cross = low * (n >> 32) + (middle & 0xffffffffull);
    // The result is below count. With 3 IRs and a draw of 2^63, high is 2^31 and low is 0, so
    // middle is 3 × 2^31; its upper half is 1, and the second IR is taken.
    return static_cast<size_t> (high * (n >> 32) + (middle >> 32) + (cross >> 32));
}

// Needs a name for each source at the same index and, if there are sources, at least one IR, as
// both lists are indexed directly. A source's draws depend on the seed, its name and the number of
// IRs, so reordering the sources changes none of them.
juce::String makeDrawnJobs (const BatchRequest& request, const std::vector<juce::File>& sources, const std::vector<std::string>& names, JobList& jobs)
{
    JobCollector collector (jobs);
    const auto irs = listImpulseResponses (request);
    const auto outputDirectory = fileOf (request.outputDirectory);
    jobs.namesIrs = true;

    // Every IR is registered before the draws, so jobs.irs keeps the list's order and also holds
    // those that no source draws.
    for (const auto& ir : irs)
        collector.irIndexOf (ir);

    for (size_t i = 0; i < sources.size(); ++i)
    {
        // An IR that is listed twice is twice as likely to be drawn, though both places lead to
        // one index.
        const auto& ir = irs[drawIr (request.irChoiceSeed, names[i], irs.size())];
        const auto irIndex = collector.irIndexOf (ir);
        // The IR is drawn apart from this, so raising the probability under the same seed turns
        // some dry sources reverberated and leaves the IRs of the others as they were.
        const auto dry = ! drawReverberated (request.irChoiceSeed, names[i], request.probability);
        // With severalIrs false, the default name does not tell which IR was drawn; a template
        // can, through {ir_stem}, which reads "dry" for a dry job.
        const auto name = outputNameFor (request, sources[i], dry ? juce::String ("dry") : ir.getFileNameWithoutExtension(), false);
        const auto output = outputDirectory.getChildFile (name);

        if (! isPlainFileName (name))
            return "Output name is not a plain file name: " + outputDirectory.getFullPathName() + "/" + name;

        const auto description = sources[i].getFullPathName() + (dry ? juce::String (" dry") : " with " + ir.getFullPathName());
        if (const auto earlier = collector.add (sources[i], output, irIndex, description, dry))
            return "Two jobs would write the same output file " + output.getFullPathName() + ": " + *earlier + " and " + description;
    }

    jobs.otherInputs = jobs.irs;
    return {};
}

// Fills targets index for index with jobs.pairs, so it has to run again if the pairs change. An
// output take.wav gets take_target.wav beside it.
void nameTargets (JobList& jobs)
{
    jobs.targets.clear();

    for (const auto& pair : jobs.pairs)
        jobs.targets.push_back (pair.outputFile.getSiblingFile (pair.outputFile.getFileNameWithoutExtension() + "_target" + pair.outputFile.getFileExtension()));
}

std::vector<FilePair> everyOutputOf (const JobList& jobs)
{
    auto outputs = jobs.pairs;

    // Targets follow all the main outputs, so a job's own index still finds its main output. The
    // collector never saw the targets: where one job writes a.wav and another a_target.wav, the
    // clash shows only in a list like this one.
    for (size_t job = 0; job < jobs.targets.size(); ++job)
        outputs.push_back ({ jobs.pairs[job].sourceFile, jobs.targets[job], jobs.pairs[job].irIndex, jobs.pairs[job].dry, job });

    return outputs;
}

// Without IRs or without sources there are no jobs, and that is not refused here.
juce::String makeJobs (const BatchRequest& request, const std::vector<juce::File>& sources, JobList& jobs)
{
    JobCollector collector (jobs);
    const auto irs = listImpulseResponses (request);
    const auto outputDirectory = fileOf (request.outputDirectory);
    jobs.namesIrs = irs.size() > 1;

    // The jobs of one IR one after the other, as the batch convolves them best.
    for (const auto& ir : irs)
    {
        const auto irIndex = collector.irIndexOf (ir);

        for (const auto& source : sources)
        {
            // The number of listed IRs decides this, not that of different ones. An IR listed
            // twice gives a source the same name again, which the collector then refuses.
            const auto name = outputNameFor (request, source, ir.getFileNameWithoutExtension(), irs.size() > 1);
            const auto output = outputDirectory.getChildFile (name);

            if (! isPlainFileName (name))
                return "Output name is not a plain file name: " + outputDirectory.getFullPathName() + "/" + name;

            const auto description = source.getFullPathName() + " with " + ir.getFullPathName();
            if (const auto earlier = collector.add (source, output, irIndex, description))
                return "Two jobs would write the same output file " + output.getFullPathName() + ": " + *earlier + " and " + description;
        }
    }

    jobs.otherInputs = jobs.irs;
    return {};
}

namespace
{
    /** Reads the jobs of a list of pairs, a line at a time; each check gives the text that
        refuses the list, naming the line.
    */
    class PairsReader
    {
    public:
        PairsReader (const BatchRequest& requestToRead, JobList& jobsToFill)
            : request (requestToRead), jobs (jobsToFill), collector (jobsToFill)
        {
        }

        juce::String read()
        {
            std::vector<CsvRecord> records;

            if (const auto problem = readRecords (records); problem.isNotEmpty())
                return problem;

            // One record is the header alone. This comes before readHeader, so a list without jobs
            // is reported as such even if its header is wrong too.
            if (records.size() == 1)
                return fromValues ? juce::String ("No pairs given") : file.getFullPathName() + (isJobManifest (file) ? ": no jobs" : ": no jobs, only the header");

            if (const auto problem = readHeader (records.front()); problem.isNotEmpty())
                return problem;

            // First every IR, so that the default names know whether there are several.
            for (size_t r = 1; r < records.size(); ++r)
                if (const auto problem = addIr (records[r], records.front().fields.size()); problem.isNotEmpty())
                    return problem;

            jobs.namesIrs = true;

            // jobs.irs holds each path once by now, so a list that repeats a single IR still gets
            // names without its stem.
            for (size_t r = 1; r < records.size(); ++r)
                if (const auto problem = addJob (records[r], jobs.irs.size() > 1); problem.isNotEmpty())
                    return problem;

            jobs.otherInputs = jobs.irs;

            // The list itself is read as well, so it counts as an input that no output may
            // replace.
            if (! fromValues)
                jobs.otherInputs.push_back (file);

            return {};
        }

    private:
        juce::String where (int line) const { return fromValues ? "pair " + juce::String (line) + ": " : file.getFullPathName() + " line " + juce::String (line) + ": "; }

        /** The list's records after a header naming its columns: those of a file, or of the
            pairs given as values, numbered from 1.
        */
        juce::String readRecords (std::vector<CsvRecord>& records) const
        {
            if (fromValues)
            {
                records.push_back ({ 0, { "source", "ir", "output" }, {} });

                // The header is already in records, so its size numbers the first pair 1, as
                // messages such as "pair 1: " show it.
                for (const auto& pair : request.pairs)
                    records.push_back ({ static_cast<int> (records.size()), { juce::String::fromUTF8 (pair.source.c_str()), juce::String::fromUTF8 (pair.ir.c_str()), juce::String::fromUTF8 (pair.output.c_str()) }, {} });

                return {};
            }

            if (! file.existsAsFile())
                return "List of pairs not found: " + file.getFullPathName();

            return isJobManifest (file) ? readJobManifest (file, records) : readList (records);
        }

        /** The records of a CSV list, checked for what CSV alone can break. */
        juce::String readList (std::vector<CsvRecord>& records) const
        {
            int openQuote = 0;
            records = parseCsvFile (file, openQuote);

            // Asked first, because an unclosed quote can swallow the lines after it, and what the
            // other checks said of them would mislead.
            if (openQuote > 0)
                return where (openQuote) + "a quoted field is never closed";

            if (records.empty())
                return where (1) + "no header (source,ir[,output])";

            for (const auto& record : records)
                if (record.invalidField.isNotEmpty())
                    return where (record.line) + "not valid UTF-8: " + record.invalidField;

            return {};
        }

        /** The header names the columns, in any order. */
        juce::String readHeader (const CsvRecord& header)
        {
            for (int i = 0; i < header.fields.size(); ++i)
            {
                // Each name picks the member that receives its position. The header "ir, source"
                // gives irColumn 0 and sourceColumn 1, and leaves outputColumn at -1, which means
                // that the list has no such column.
                const auto name = header.fields[i].trim();
                auto* column = name == "source" ? &sourceColumn : name == "ir"   ? &irColumn
                                                              : name == "output" ? &outputColumn
                                                                                 : nullptr;

                if (column == nullptr)
                    return where (header.line) + "unknown column '" + name + "' (the columns are source, ir and output)";

                if (*column >= 0)
                    return where (header.line) + "column '" + name + "' is named twice";

                *column = i;
            }

            if (sourceColumn < 0 || irColumn < 0)
                return where (header.line) + "no '" + juce::String (sourceColumn < 0 ? "source" : "ir") + "' column";

            return {};
        }

        // Runs over every record before the first addJob, which relies on it: the field count is
        // checked here, so addJob can index the columns directly, and the IR is known to exist.
        juce::String addIr (const CsvRecord& record, int numColumns)
        {
            if (record.fields.size() != numColumns)
                return where (record.line) + juce::String (record.fields.size()) + " fields where the header names " + juce::String (numColumns);

            const auto ir = folder.getChildFile (record.fields[irColumn]);
            if (record.fields[irColumn].isEmpty() || ! ir.existsAsFile())
                return where (record.line) + "impulse response not found: " + (record.fields[irColumn].isEmpty() ? juce::String ("(empty)") : ir.getFullPathName());

            collector.irIndexOf (ir);
            return {};
        }

        juce::String addJob (const CsvRecord& record, bool severalIrs)
        {
            const auto source = folder.getChildFile (record.fields[sourceColumn]);
            const auto ir = folder.getChildFile (record.fields[irColumn]);

            if (record.fields[sourceColumn].isEmpty() || ! source.existsAsFile())
                return where (record.line) + "source not found: " + (record.fields[sourceColumn].isEmpty() ? juce::String ("(empty)") : source.getFullPathName());

            if (! BatchRules::isReadableAudioFile (source))
                return where (record.line) + "not a WAV, AIFF, FLAC or Ogg Vorbis file: " + source.getFullPathName();

            const auto given = outputColumn >= 0 ? record.fields[outputColumn] : juce::String();

            if (given.isEmpty() && outputDirectory == juce::File())
                return where (record.line) + "no output, and no --output-dir to name one in";

            // An output from the list is resolved against the list's folder, or the working
            // directory for pairs given as values. A default name goes into the output directory,
            // which fileOf resolves against the working directory in both cases.
            const auto output = given.isNotEmpty() ? folder.getChildFile (given) : outputDirectory.getChildFile (outputNameFor (request, source, ir.getFileNameWithoutExtension(), severalIrs));

            if (given.isEmpty() && ! isPlainFileName (output.getFileName()))
                return where (record.line) + "output name is not a plain file name: " + output.getFullPathName();

            // The description stays empty, as the message names the earlier line instead.
            // lineOfOutput has that line, since it is set after each job that was added.
            if (collector.add (source, output, collector.irIndexOf (ir), {}).has_value())
                return where (record.line) + "output " + output.getFullPathName() + " is also written by line " + juce::String (lineOfOutput[output.getFullPathName()]);

            lineOfOutput[output.getFullPathName()] = record.line;
            return {};
        }

        const BatchRequest& request;
        JobList& jobs;
        JobCollector collector;
        // Members are initialised in the order they are declared: this needs request, and folder
        // needs both this and file, so they cannot be reordered freely.
        const bool fromValues = request.pairsFile.empty();
        const juce::File file { fileOf (request.pairsFile) };
        const juce::File folder { fromValues ? juce::File::getCurrentWorkingDirectory() : file.getParentDirectory() };
        const juce::File outputDirectory { fileOf (request.outputDirectory) };
        int sourceColumn = -1, irColumn = -1, outputColumn = -1;
        std::map<juce::String, int> lineOfOutput;
    };
} // namespace

juce::String readPairs (const BatchRequest& request, JobList& jobs)
{
    // The reader holds references to request and jobs, so it lives for this one call.
    return PairsReader (request, jobs).read();
}
} // namespace tarvox
