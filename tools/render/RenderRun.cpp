#include "RenderRun.h"

#include "DemoClip.h"
#include "FileIdentity.h"
#include "PluginSession.h"
#include "Renderer.h"
#include "Report.h"
#include "StagedFile.h"
#include "StopSignal.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <thread>
#include <unistd.h>

namespace velt::render
{

namespace
{
/** One bar on the terminal for the whole run; nothing when stderr is no terminal. */
class ProgressBar final
{
public:
    explicit ProgressBar (bool wanted) : visible (wanted && ::isatty (STDERR_FILENO) != 0) {}

    void show (double fraction, const juce::String& label)
    {
        const int percent = juce::jlimit (0, 100, (int) (fraction * 100.0));
        if (! visible || (percent == shown && label == shownLabel))
            return;
        shown = percent;
        shownLabel = label;
        const int filled = percent * 40 / 100;
        std::fprintf (stderr, "\r[%s%s] %3d%% %s", std::string ((size_t) filled, '#').c_str(),
                      std::string ((size_t) (40 - filled), ' ').c_str(), percent, label.toRawUTF8());
        std::fflush (stderr);
    }

    ~ProgressBar()
    {
        if (visible && shown >= 0)
            std::fprintf (stderr, "\r%s\r", std::string (80, ' ').c_str());
    }

private:
    bool visible;
    int shown = -1;
    juce::String shownLabel;
};

struct Job
{
    juce::File input, output;
    std::atomic<float> progress { 0.0f };
    std::atomic<bool> done { false };
    FileReport report;
};

/** Renders one file with the worker's plug-in, loaded for its first file. */
void renderJob (const RenderOptions& options, const Renderer& renderer, std::unique_ptr<PluginSession>& session, Job& job)
{
    try
    {
        renderer.checkOutput (job.input, job.output);
        if (session == nullptr)
        {
            session = std::make_unique<PluginSession> (options);
            // Loading takes a while: a signal that came meanwhile stops the run here.
            StopSignal::throwIfReceived();
        }
        job.report = renderer.render (job.input, job.output, *session, job.progress);
    }
    catch (const std::exception& e)
    {
        job.report = FileReport {};
        job.report.input = job.input;
        job.report.output = job.output;
        job.report.error = e.what();
    }
    catch (...)
    {
        job.report.error = "failed for an unknown reason";
    }

    job.done = true;
}

int workerCount (const RenderOptions& options, int files)
{
    const int cores = (int) std::max (1u, std::thread::hardware_concurrency());
    return std::max (1, std::min (files, options.jobs > 0 ? options.jobs : cores));
}
} // namespace

int RenderRun::run (const RenderOptions& options)
{
    StopSignal::install();
    std::vector<std::unique_ptr<Job>> jobs;

    for (const auto& input : options.inputs)
    {
        auto job = std::make_unique<Job>();
        job->input = input;
        job->output = options.isBatch() ? options.outputFolder.getChildFile (input.getFileName()) : options.output;
        jobs.push_back (std::move (job));
    }

    if (options.isBatch())
    {
        if (! options.outputFolder.isDirectory())
        {
            std::fprintf (stderr, "velt-render: the folder %s does not exist\n", options.outputFolder.getFullPathName().toRawUTF8());
            return 2;
        }

        // Outputs are named after their inputs: two inputs of one name, from two folders or in two
        // cases on a volume that ignores case, would be written into one file.
        const auto sameName = [] (const juce::File& a, const juce::File& b)
        { return a.getFileName().equalsIgnoreCase (b.getFileName()); };
        std::optional<bool> ignoresCase;

        for (size_t i = 0; i < jobs.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                if (jobs[i]->output == jobs[j]->output
                    || (sameName (jobs[i]->output, jobs[j]->output)
                        && (ignoresCase ? *ignoresCase : *(ignoresCase = FileIdentity::ignoresCase (options.outputFolder)))))
                {
                    std::fprintf (stderr, "velt-render: two inputs are named %s; their outputs would collide\n",
                                  jobs[i]->input.getFileName().toRawUTF8());
                    return 2;
                }
    }

    const Renderer renderer (options);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    std::atomic<size_t> next { 0 };
    std::atomic<int> running { workerCount (options, (int) jobs.size()) };
    std::vector<std::thread> workers;

    for (int w = 0; w < workerCount (options, (int) jobs.size()); ++w)
        workers.emplace_back ([&]
        {
            // One hosted plug-in per worker, for every file the worker takes.
            std::unique_ptr<PluginSession> session;
            for (size_t i; StopSignal::received() == 0 && (i = next++) < jobs.size();)
                renderJob (options, renderer, session, *jobs[i]);
            session.reset();
            --running;
        });

    // This thread is JUCE's message thread: it creates and prepares the plug-ins the workers ask for.
    {
        ProgressBar progress (true);
        for (;;)
        {
            double sum = 0.0;
            int finished = 0;
            for (const auto& job : jobs)
            {
                finished += job->done ? 1 : 0;
                sum += job->done ? 1.0 : (double) job->progress.load();
            }

            // The workers' plug-ins are released here too, so serve until every worker has ended.
            if (running == 0)
                break;

            progress.show (sum / (double) jobs.size(),
                           options.isBatch() ? juce::String (finished) + "/" + juce::String ((int) jobs.size()) + " files" : juce::String());
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        }
    }

    for (auto& worker : workers)
        worker.join();

    if (const int signal = StopSignal::received(); signal != 0)
    {
        std::fprintf (stderr, "velt-render: stopped by %s; outputs finished before it are complete, no partial file was left\n",
                      StopSignal::nameOf (signal));
        return 128 + signal;
    }

    const double seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    std::vector<FileReport> reports;
    bool failed = false;

    for (const auto& job : jobs)
    {
        reports.push_back (job->report);
        failed = failed || ! job->report.ok();
        if (job->report.warning.isNotEmpty())
            std::fprintf (stderr, "velt-render: %s\n", job->report.warning.toRawUTF8());
    }

    if (! options.isBatch())
    {
        const auto& report = reports.front();
        if (! report.ok())
        {
            std::fprintf (stderr, "velt-render: %s\n", report.error.toRawUTF8());
            return 1;
        }
        std::printf ("%s", options.json ? (juce::JSON::toString (Report::json (report), true) + "\n").toRawUTF8()
                                        : Report::text (report).toRawUTF8());
        return 0;
    }

    if (options.json)
    {
        juce::Array<juce::var> all;
        for (const auto& report : reports)
            all.add (Report::json (report));
        std::printf ("%s\n", juce::JSON::toString (all, true).toRawUTF8());
    }
    else
    {
        std::printf ("%s", Report::summary (reports, seconds).toRawUTF8());
    }

    return failed ? 1 : 0;
}

int RenderRun::demo (RenderOptions options)
{
    const auto folder = options.demoFolder != juce::File() ? options.demoFolder : juce::File::getCurrentWorkingDirectory();

    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "velt-render: cannot create the folder %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    const double sampleRate = 48000.0;
    const auto clip = DemoClip::make (sampleRate, 8.0);
    const auto inputFile = folder.getChildFile ("demo-input.wav");

    try
    {
        // Nothing is written unless all three can be.
        for (const auto* name : { "demo-input.wav", "demo-output.wav", "demo-plot.png" })
            StagedFile::refuseIrregularTarget (folder.getChildFile (name));

        StagedFile staged (inputFile);
        {
            auto stream = staged.takeStream();
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (stream.get(), sampleRate, (unsigned) clip.getNumChannels(), 24, {}, 0));
            if (writer == nullptr)
                throw RenderError ("cannot write " + inputFile.getFullPathName());
            stream.release();
            writer->writeFromAudioSampleBuffer (clip, 0, clip.getNumSamples());
        }
        staged.commit (true);
    }
    catch (const RenderError& e)
    {
        std::fprintf (stderr, "velt-render: %s\n", e.what());
        return 1;
    }

    options.mode = RenderOptions::Mode::render;
    options.inputs = { inputFile };
    options.output = folder.getChildFile ("demo-output.wav");
    options.plot = folder.getChildFile ("demo-plot.png");
    options.preset = "Master - Loud";
    options.force = true;
    return run (options);
}

} // namespace velt::render
