// The cost of an open editor: the built bundle hosted through JUCE's VST3 hosting under an X
// display, its editor open on screen for 10 s, idle or with loud audio moving every meter, at
// window scales 1 and 2, next to the plug-in loaded without an editor (scale 0), to the host
// alone without the plug-in (scale -1) and to the host showing an empty window of the editor's
// size (scale -2). Reports the whole process's CPU time as a share of one
// core, and the audio thread's own share within it. Run by hand under Xvfb:
//   cmake --build build --target velt_editor_cpu_bench
//   xvfb-run -a -s "-screen 0 1600x1100x24" ./build/bench/velt_editor_cpu_bench
// VELT_BENCH_VST3=/path/to/VeltLimiter.vst3 measures another build of the bundle (an older one,
// for a before-and-after comparison under the same load).
#include "LoudAudio.h"
#include "PluginHost.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <map>


namespace juce
{
// JUCE's own message dispatch step (juce_events): with false it sleeps in poll() until a message or
// an X event arrives, as a host's message loop does.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using velt::host::PluginHost;

/** Runs the message loop for about that long the way a host's main loop does, sleeping while
    nothing happens. (PluginHost::pumpMessages polls every millisecond, which would measure the
    loop rather than the editor.) */
void runLikeAHost (double milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    // A loop with nothing to do would wait in poll() past the end: a message at the end wakes it.
    juce::Timer::callAfterDelay ((int) milliseconds + 1, [] {});

    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

juce::File bundleToMeasure()
{
    if (const auto other = juce::SystemStats::getEnvironmentVariable ("VELT_BENCH_VST3", {}); other.isNotEmpty())
        return juce::File (other);

    return juce::File (VELT_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
}

constexpr double rate = 48000.0;
constexpr int block = 512;

double processCpuSeconds()
{
    rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec
         + ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec) * 1.0e-6;
}

/** JUCE starts its timer thread with the first timer. */
void startHostTimerThread()
{
    struct Idle final : juce::Timer
    {
        void timerCallback() override {}
    } idle;

    idle.startTimer (60000);
    idle.stopTimer();
}

/** CPU time of each thread of this process so far (the scheduler's own account, in seconds). */
std::map<int, double> threadCpuSeconds()
{
    std::map<int, double> seconds;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        std::ifstream schedstat (task.getChildFile ("schedstat").getFullPathName().toStdString());
        double runNs = 0.0;
        if (schedstat >> runNs)
            seconds[task.getFileName().getIntValue()] = runNs * 1.0e-9;
    }

    return seconds;
}

/** CPU time since `before` of the threads that `before` does not know (started since). */
double cpuOfNewThreads (const std::map<int, double>& known, const std::map<int, double>& before,
                        const std::map<int, double>& after)
{
    double sum = 0.0;
    for (const auto& [tid, seconds] : after)
        if (known.count (tid) == 0)
            sum += seconds - (before.count (tid) != 0 ? before.at (tid) : 0.0);
    return sum;
}

void BM_OpenEditor (benchmark::State& state)
{
    const int scale = (int) state.range (0);
    const bool withAudio = state.range (1) != 0;

    // Scale -1: the host alone, its message loop running with no plug-in in the process. Scale -2:
    // the same with an empty window of the editor's size on screen, as a host shows around an
    // editor (the host's own window and its display-refresh timer).
    if (scale < 0)
    {
        std::unique_ptr<juce::Component> window;
        if (scale == -2)
        {
            window = std::make_unique<juce::Component>();
            window->setOpaque (true);
            window->addToDesktop (0);
            window->setVisible (true);
            window->setSize (560, 480);
        }

        runLikeAHost (1500);

        for (auto _ : state)
        {
            const double cpuBefore = processCpuSeconds();
            const auto start = juce::Time::getMillisecondCounterHiRes();
            runLikeAHost (10000);
            const double seconds = (juce::Time::getMillisecondCounterHiRes() - start) * 1.0e-3;
            state.SetIterationTime (seconds);
            state.counters["process_cpu_pct"] = 100.0 * (processCpuSeconds() - cpuBefore) / seconds;
            state.counters["audio_thread_pct"] = 0.0;
            state.counters["editor_pct"] = 0.0;
        }

        return;
    }

    startHostTimerThread(); // the host's own threads start before the plug-in's
    const auto hostThreads = threadCpuSeconds();

    PluginHost host;
    juce::String error;
    auto instance = host.load (bundleToMeasure(), rate, block, error);
    if (instance == nullptr)
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }
    PluginHost::prepare (*instance, rate, block);

    // Scale 0: no editor, the host and the audio alone.
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    if (scale > 0)
    {
        editor.reset (instance->createEditorIfNeeded());
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->setSize (560 * scale, 480 * scale);
    }

    std::unique_ptr<velt::host::RealTimePlayer> audio;
    if (withAudio)
        audio = std::make_unique<velt::host::RealTimePlayer> (*instance);

    runLikeAHost (1500); // caches filled, meters moving

    for (auto _ : state)
    {
        const double cpuBefore = processCpuSeconds();
        const double audioBefore = audio != nullptr ? audio->cpuSeconds() : 0.0;
        const auto threadsBefore = threadCpuSeconds();
        const auto start = juce::Time::getMillisecondCounterHiRes();

        runLikeAHost (10000);

        const double seconds = (juce::Time::getMillisecondCounterHiRes() - start) * 1.0e-3;
        const double cpu = processCpuSeconds() - cpuBefore;
        const double audioCpu = audio != nullptr ? audio->cpuSeconds() - audioBefore : 0.0;
        const auto threadsAfter = threadCpuSeconds();
        const int mainThread = (int) ::getpid();
        const double mainCpu = threadsAfter.at (mainThread) - threadsBefore.at (mainThread);
        state.SetIterationTime (seconds);
        state.counters["process_cpu_pct"] = 100.0 * cpu / seconds;
        state.counters["audio_thread_pct"] = 100.0 * audioCpu / seconds;
        state.counters["editor_pct"] = 100.0 * (cpu - audioCpu) / seconds;
        // The host's loop (with an editor open it also runs the plug-in's window), and the threads
        // the plug-in started (its own message thread, timer thread, watchdog) less the audio.
        state.counters["main_thread_pct"] = 100.0 * mainCpu / seconds;
        state.counters["plugin_threads_pct"] = 100.0 * (cpuOfNewThreads (hostThreads, threadsBefore, threadsAfter) - audioCpu) / seconds;
    }

    audio.reset();
    editor.reset();
    PluginHost::pumpMessages (100);
}

BENCHMARK (BM_OpenEditor)
    ->ArgNames ({ "scale", "audio" })
    ->Args ({ -1, 0 })
    ->Args ({ -2, 0 })
    ->Args ({ 0, 0 })
    ->Args ({ 1, 0 })
    ->Args ({ 2, 0 })
    ->Args ({ 0, 1 })
    ->Args ({ 1, 1 })
    ->Args ({ 2, 1 })
    ->Iterations (1)
    ->UseManualTime()
    ->Unit (benchmark::kSecond);

int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    XSetErrorHandler (ignoreXError);
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
