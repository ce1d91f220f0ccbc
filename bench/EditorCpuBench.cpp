// The cost of an open editor: the built bundle hosted through JUCE's VST3 hosting under an X
// display, its editor open on screen for 10 s, idle or with loud audio moving every meter, at
// window scales 1 and 2, next to the host alone (scale 0: no editor). Reports the whole process's CPU time as a share of one core, and the
// audio thread's own share within it. Run by hand under Xvfb:
//   cmake --build build --target velt_editor_cpu_bench
//   xvfb-run -a -s "-screen 0 1600x1100x24" ./build/bench/velt_editor_cpu_bench
#include "LoudAudio.h"
#include "PluginHost.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <sys/resource.h>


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
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

const juce::File bundle = juce::File (VELT_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
constexpr double rate = 48000.0;
constexpr int block = 512;

double processCpuSeconds()
{
    rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec
         + ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec) * 1.0e-6;
}

void BM_OpenEditor (benchmark::State& state)
{
    const int scale = (int) state.range (0);
    const bool withAudio = state.range (1) != 0;

    PluginHost host;
    juce::String error;
    auto instance = host.load (bundle, rate, block, error);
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
        const auto start = juce::Time::getMillisecondCounterHiRes();

        runLikeAHost (10000);

        const double seconds = (juce::Time::getMillisecondCounterHiRes() - start) * 1.0e-3;
        const double cpu = processCpuSeconds() - cpuBefore;
        const double audioCpu = audio != nullptr ? audio->cpuSeconds() - audioBefore : 0.0;
        state.SetIterationTime (seconds);
        state.counters["process_cpu_pct"] = 100.0 * cpu / seconds;
        state.counters["audio_thread_pct"] = 100.0 * audioCpu / seconds;
        state.counters["editor_pct"] = 100.0 * (cpu - audioCpu) / seconds;
    }

    audio.reset();
    editor.reset();
    PluginHost::pumpMessages (100);
}

BENCHMARK (BM_OpenEditor)
    ->ArgNames ({ "scale", "audio" })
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
