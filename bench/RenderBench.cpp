// velt-render on long files: peak resident memory and time of the whole program, file reading and
// writing included, for 10 and 60 minutes of 48 kHz stereo, and a batch of eight files on one and
// on two workers. Run by hand:
//   cmake --build build --target velt_render_bench && ./build/bench/velt_render_bench
// The generated inputs stay in $TMPDIR/velt-render-bench for the next run.
#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
constexpr double rate = 48000.0;

juce::File benchFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velt-render-bench");
    folder.createDirectory();
    return folder;
}

/** Drums and noise, 24-bit stereo, written in pieces so that generating costs no memory either. */
juce::File generated (const juce::String& name, double minutes)
{
    const auto file = benchFolder().getChildFile (name);
    const auto frames = (juce::int64) (minutes * 60.0 * rate);

    if (file.existsAsFile())
        return file;

    juce::TemporaryFile temporary (file);
    {
        juce::WavAudioFormat wav;
        auto stream = temporary.getFile().createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
        stream.release();
        juce::AudioBuffer<float> piece (2, 48000);
        juce::Random random (1);

        for (juce::int64 start = 0; start < frames; start += piece.getNumSamples())
        {
            const int n = (int) std::min ((juce::int64) piece.getNumSamples(), frames - start);
            for (int i = 0; i < n; ++i)
            {
                const double t = (double) (start + i) / rate, beat = std::fmod (t, 0.5);
                const double kick = std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * beat) * std::exp (-beat * 9.0);
                const float hiss = 0.1f * (random.nextFloat() * 2.0f - 1.0f);
                piece.setSample (0, i, (float) (0.7 * kick) + hiss);
                piece.setSample (1, i, (float) (0.6 * kick) - hiss);
            }
            writer->writeFromAudioSampleBuffer (piece, 0, n);
        }
    }
    temporary.overwriteTargetFileWithTemporary();
    return file;
}

struct ChildRun
{
    double seconds = 0.0;
    double peakMegabytes = 0.0;
    int status = -1;
};

/** Runs velt-render to its end; the peak resident memory is that child's own (wait4). */
ChildRun runRender (const juce::StringArray& args)
{
    std::vector<std::string> strings { VELT_RENDER };
    for (const auto& arg : args)
        strings.push_back (arg.toStdString());
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    ChildRun run;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    pid_t pid = 0;
    if (posix_spawn (&pid, strings[0].c_str(), &actions, nullptr, argv.data(), environ) != 0)
        return run;

    rusage usage {};
    wait4 (pid, &run.status, 0, &usage);
    posix_spawn_file_actions_destroy (&actions);
    run.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    run.peakMegabytes = (double) usage.ru_maxrss / 1024.0;
    return run;
}

void renderLongFile (benchmark::State& state)
{
    const double minutes = (double) state.range (0);
    const auto input = generated ("input-" + juce::String ((int) minutes) + "min.wav", minutes);
    const auto output = benchFolder().getChildFile ("output.wav");
    ChildRun run;

    for (auto _ : state)
    {
        run = runRender ({ input.getFullPathName(), output.getFullPathName(), "--force" });
        state.SetIterationTime (run.seconds);
    }

    if (run.status != 0)
        state.SkipWithError ("velt-render failed");

    state.counters["peak_MB"] = run.peakMegabytes;
    state.counters["x_realtime"] = minutes * 60.0 / run.seconds;
    output.deleteFile();
}

void renderBatch (benchmark::State& state)
{
    const int jobs = (int) state.range (0);
    const auto outFolder = benchFolder().getChildFile ("batch-out");
    outFolder.createDirectory();
    juce::StringArray args { "-o", outFolder.getFullPathName(), "--force", "--jobs", juce::String (jobs) };
    for (int i = 0; i < 8; ++i)
        args.add (generated ("batch-" + juce::String (i) + ".wav", 3.0).getFullPathName());

    ChildRun run;
    for (auto _ : state)
    {
        run = runRender (args);
        state.SetIterationTime (run.seconds);
    }

    if (run.status != 0)
        state.SkipWithError ("velt-render failed");

    state.counters["peak_MB"] = run.peakMegabytes;
    state.counters["x_realtime"] = 8 * 3.0 * 60.0 / run.seconds;
    outFolder.deleteRecursively();
}
} // namespace

BENCHMARK (renderLongFile)->Arg (10)->Arg (60)->UseManualTime()->Unit (benchmark::kSecond)->Iterations (1);
BENCHMARK (renderBatch)->Arg (1)->Arg (2)->UseManualTime()->Unit (benchmark::kSecond)->Iterations (1);
BENCHMARK_MAIN();
