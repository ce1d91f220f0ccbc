// velt-render when the disk fills up or the user stops it: a failure is reported, an existing file
// stays as it was, and no temporary file is left behind.
#include "RenderFixture.h"

#include <csignal>

namespace
{
using namespace velt::test;

/** velt-render with a limit on the size of the files it writes and SIGXFSZ ignored, as on a disk
    that fills up at `limit` bytes: writes beyond it fail with EFBIG. */
ProgramRun renderWithFileLimit (juce::int64 limit, const juce::StringArray& args)
{
    // The limit as a shell's ulimit -f sets it, with SIGXFSZ at its default: the process must not
    // be ended by it.
    juce::StringArray command { "prlimit", "--fsize=" + juce::String (limit), "--", VELT_RENDER };
    command.addArray (args);
    return ProgramRun::of (command);
}

juce::StringArray temporaryFiles (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*_temp*"))
        names.add (file.getFileName());
    return names;
}

int lines (const juce::String& text)
{
    return juce::StringArray::fromLines (text.trim()).size();
}
} // namespace

TEST_F (RenderTool, AFullDiskFailsWithOneLineKeepsTheExistingFileAndLeavesNoTemporaryFile)
{
    const juce::String earlier = "the master saved before";

    for (const juce::String extension : { ".wav", ".aiff", ".flac" })
    {
        const auto in = folder.getChildFile ("in" + extension);
        writeFile (in, noise (2, 48000.0, 1.5, 0.8f, 5), 48000.0, 24);
        const auto reference = folder.getChildFile ("reference" + extension);
        ASSERT_EQ (render ({ in.getFullPathName(), reference.getFullPathName(), "--gain", "6" }).exitCode, 0);
        const auto size = reference.getSize();

        struct Limit
        {
            const char* where;
            juce::int64 bytes;
        };

        // The writers keep up to 256 KiB in memory: the last buffer is written when they close.
        // A limit of exactly the file's size holds it: the render succeeds.
        const Limit limits[] = { { "mid-stream", size / 3 }, { "inside the last buffer", size - 100 }, { "at the last byte", size - 1 },
                                 { "the file's size", size } };

        for (const auto& limit : limits)
            for (const bool replacing : { false, true })
            {
                const auto label = extension + ", " + limit.where + (replacing ? ", replacing a file" : ", new file");
                const auto out = folder.getChildFile ("out" + extension);
                out.deleteFile();
                if (replacing)
                {
                    ASSERT_TRUE (out.replaceWithText (earlier));
                }

                juce::StringArray args { in.getFullPathName(), out.getFullPathName(), "--gain", "6" };
                if (replacing)
                    args.add ("--force");
                const auto run = renderWithFileLimit (limit.bytes, args);

                if (limit.bytes >= size)
                {
                    EXPECT_EQ (run.exitCode, 0) << label << ": " << run.output;
                    EXPECT_EQ (out.getSize(), size) << label;
                    EXPECT_EQ (temporaryFiles (folder), juce::StringArray()) << label;
                    continue;
                }

                EXPECT_EQ (run.exitCode, 1) << label << ": " << run.output;
                EXPECT_EQ (lines (run.output), 1) << label << ": " << run.output;
                EXPECT_TRUE (run.output.contains ("out" + extension)) << label << ": " << run.output;
                EXPECT_TRUE (run.output.contains ("File too large")) << label << ": " << run.output;
                if (replacing)
                {
                    EXPECT_EQ (out.loadFileAsString(), earlier) << label;
                }
                else
                {
                    EXPECT_FALSE (out.exists()) << label;
                }
                EXPECT_EQ (temporaryFiles (folder), juce::StringArray()) << label;
            }
    }
}

TEST_F (RenderTool, APlotThatDoesNotFitLeavesNeitherPlotNorAudio)
{
    const auto in = folder.getChildFile ("in.wav");
    writeFile (in, noise (1, 48000.0, 0.2, 0.8f, 5), 48000.0, 16);
    const auto out = folder.getChildFile ("out.wav");
    const auto plot = folder.getChildFile ("plot.png");
    ASSERT_EQ (render ({ in.getFullPathName(), out.getFullPathName(), "--plot", plot.getFullPathName() }).exitCode, 0);
    ASSERT_GT (plot.getSize(), out.getSize() + 1000) << "the limit below must stop the plot, not the audio";
    const auto limit = out.getSize() + 1000;
    out.deleteFile();
    plot.deleteFile();

    const auto run = renderWithFileLimit (limit, { in.getFullPathName(), out.getFullPathName(), "--plot", plot.getFullPathName() });
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_EQ (lines (run.output), 1) << run.output;
    EXPECT_FALSE (out.exists());
    EXPECT_FALSE (plot.exists());
    EXPECT_EQ (temporaryFiles (folder), juce::StringArray());
}

TEST_F (RenderTool, CtrlCSigtermOrAHangUpStopsABatchWithFinishedFilesCompleteAndNoTemporaryFile)
{
    const auto inputs = folder.getChildFile ("inputs");
    ASSERT_TRUE (inputs.createDirectory());
    juce::StringArray names { "a-short.wav", "b-long.wav", "c-long.wav", "d-long.wav" };
    juce::StringArray paths;
    for (const auto& name : names)
    {
        writeFile (inputs.getChildFile (name), noise (2, 48000.0, name.contains ("short") ? 0.3 : 10.0, 0.8f, 5), 48000.0, 16);
        paths.add (inputs.getChildFile (name).getFullPathName());
    }

    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
    {
        const auto outputs = folder.getChildFile ("outputs-" + juce::String (signal));
        ASSERT_TRUE (outputs.createDirectory());

        // Small blocks make the long files take seconds; the signal comes once the short file is
        // done and the long ones are being written.
        auto command = renderCommand();
        command.addArray ({ "-o", outputs.getFullPathName(), "--jobs", "2", "--block", "1" });
        command.addArray (paths);
        bool sent = false;
        const auto run = ProgramRun::of (command, 120000, [&] (pid_t pid)
        {
            if (! sent && outputs.getChildFile ("a-short.wav").existsAsFile() && ! temporaryFiles (outputs).isEmpty())
                sent = ::kill (pid, signal) == 0;
        });

        ASSERT_TRUE (sent) << signal << ": " << run.output;
        EXPECT_EQ (run.exitCode, 128 + signal) << run.output;
        EXPECT_EQ (lines (run.output), 1) << run.output;
        EXPECT_TRUE (run.output.contains ("stopped")) << run.output;
        EXPECT_EQ (temporaryFiles (outputs), juce::StringArray()) << signal;

        for (const auto& name : names)
        {
            if (outputs.getChildFile (name).exists())
            {
                EXPECT_EQ (readFile (outputs.getChildFile (name)).audio.getNumSamples(),
                           readFile (inputs.getChildFile (name)).audio.getNumSamples()) << name;
            }
        }
        EXPECT_TRUE (outputs.getChildFile ("a-short.wav").existsAsFile());

        // The batch stopped early: with two workers on the long files, the last was never begun.
        EXPECT_FALSE (outputs.getChildFile ("d-long.wav").exists()) << signal;
        EXPECT_LT (outputs.findChildFiles (juce::File::findFiles, false, "*.wav").size(), names.size()) << signal;
    }
}
