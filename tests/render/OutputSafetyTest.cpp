// velt-render when the disk fills up or the user stops it: a failure is reported, an existing file
// stays as it was, and no temporary file is left behind.
#include "RenderFixture.h"

#include <juce_graphics/juce_graphics.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>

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

/** The temporary files left in a folder and its subfolders, by name; empty when there are none. */
juce::String temporaryFiles (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*_temp*"))
        names.add (file.getFileName());
    return names.joinIntoString (", ");
}

int lines (const juce::String& text)
{
    return juce::StringArray::fromLines (text.trim()).size();
}

/** True while the process has a file open in `folder`: a file with a name there, or one without
    (which /proc shows as `folder/#inode (deleted)`). */
bool writesInto (pid_t pid, const juce::File& folder)
{
    const auto fds = "/proc/" + std::to_string (pid) + "/fd";
    const auto prefix = folder.getFullPathName() + "/";
    DIR* listing = ::opendir (fds.c_str());
    bool found = false;

    while (listing != nullptr && ! found)
    {
        const auto* entry = ::readdir (listing);
        if (entry == nullptr)
            break;
        char path[4096] {};
        const auto length = ::readlink ((fds + "/" + entry->d_name).c_str(), path, sizeof (path) - 1);
        found = length > 0 && juce::String (juce::CharPointer_UTF8 (path)).startsWith (prefix);
    }

    if (listing != nullptr)
        ::closedir (listing);
    return found;
}

/** True when the file system of `folder` makes files without a name (O_TMPFILE); elsewhere a
    render killed outright leaves its temporary file, as documented. */
bool offersUnnamedFiles (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close (fd);
    return fd >= 0;
}

/** Each entry of a folder, one a line, with its kind and, for a regular file, its bytes (a small
    file) or its size and a hash of them; nothing is opened but regular files, so a named pipe in
    the folder is no trouble. */
juce::String entries (const juce::File& folder)
{
    juce::StringArray listed;
    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
    {
        struct stat info {};
        ::lstat (file.getFullPathName().toRawUTF8(), &info);
        auto line = file.getFileName() + (S_ISREG (info.st_mode) ? " file" : S_ISDIR (info.st_mode) ? " folder"
                                          : S_ISLNK (info.st_mode) ? " link" : " other");
        if (S_ISREG (info.st_mode))
        {
            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            juce::uint64 hash = 14695981039346656037ull;
            for (size_t i = 0; i < bytes.getSize(); ++i)
                hash = (hash ^ (juce::uint8) bytes[i]) * 1099511628211ull;
            line << ": " << (bytes.getSize() <= 256 ? bytes.toString() : juce::String ((juce::int64) bytes.getSize()) + " bytes, hash "
                                                                             + juce::String::toHexString ((juce::int64) hash));
        }
        listed.add (line);
    }
    listed.sort (false);
    return listed.joinIntoString ("\n");
}

/** velt-render with a library preloaded that sends the process `signal` at one moment: `at` is
    "load:TEXT" (loading a library whose path contains TEXT) or "move:TEXT" (a link or rename to a
    name beginning with TEXT). */
ProgramRun renderWithSignalAt (const juce::String& at, int signal, const juce::StringArray& args, int timeoutMs = 120000)
{
    juce::StringArray command { "env", "LD_PRELOAD=" VELT_SIGNAL_AT, "VELT_SIGNAL_AT=" + at, "VELT_SIGNAL=" + juce::String (signal),
                                VELT_RENDER };
    command.addArray (args);
    return ProgramRun::of (command, timeoutMs);
}

const char* signalName (int signal)
{
    return signal == SIGINT ? "Ctrl-C" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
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
                    EXPECT_EQ (temporaryFiles (folder), "") << label;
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
                EXPECT_EQ (temporaryFiles (folder), "") << label;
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
    EXPECT_EQ (temporaryFiles (folder), "");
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
            if (! sent && outputs.getChildFile ("a-short.wav").existsAsFile() && writesInto (pid, outputs))
                sent = ::kill (pid, signal) == 0;
        });

        ASSERT_TRUE (sent) << signal << ": " << run.output;
        EXPECT_EQ (run.exitCode, 128 + signal) << run.output;
        EXPECT_EQ (lines (run.output), 1) << run.output;
        EXPECT_TRUE (run.output.contains ("stopped by " + juce::String (signalName (signal)))) << run.output;
        EXPECT_EQ (temporaryFiles (outputs), "") << signal;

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

TEST_F (RenderTool, ASignalIgnoredWhenTheRunStartedStaysIgnored)
{
    // nohup ignores hang-ups, and a shell's background jobs ignore Ctrl-C: the render goes on.
    const auto in = folder.getChildFile ("in.wav");
    writeFile (in, noise (2, 48000.0, 3.0, 0.8f, 5), 48000.0, 16);

    for (const int signal : { SIGHUP, SIGINT })
    {
        const auto outputs = folder.getChildFile ("ignored-" + juce::String (signal));
        ASSERT_TRUE (outputs.createDirectory());
        juce::StringArray command { "sh", "-c", juce::String ("trap '' ") + (signal == SIGHUP ? "HUP" : "INT") + "; exec \"$@\"", "sh" };
        command.addArray (renderCommand());
        command.addArray ({ in.getFullPathName(), outputs.getChildFile ("out.wav").getFullPathName(), "--block", "1" });
        bool sent = false;
        const auto run = ProgramRun::of (command, 120000, [&] (pid_t pid)
        {
            if (! sent && writesInto (pid, outputs))
                sent = ::kill (pid, signal) == 0;
        });

        ASSERT_TRUE (sent) << signal << ": " << run.output;
        EXPECT_EQ (run.exitCode, 0) << signal << ": " << run.output;
        EXPECT_EQ (readFile (outputs.getChildFile ("out.wav")).audio.getNumSamples(), 3 * 48000) << signal;
    }
}

TEST_F (RenderTool, ARenderKilledOutrightLeavesNothingInTheOutputFolderOnDiskOrTmpfs)
{
    // SIGKILL, SIGQUIT and a crash (in the hosted plug-in, say) end the process without a handler
    // that could remove a temporary file.
    const auto in = folder.getChildFile ("in.wav");
    writeFile (in, noise (2, 48000.0, 10.0, 0.8f, 5), 48000.0, 16);

    const juce::File shm ("/dev/shm");
    struct Place
    {
        const char* label;
        juce::File folder;
    };
    std::vector<Place> places { { "the test's folder", folder.getChildFile ("place") } };
    if (shm.isDirectory())
        places.push_back ({ "/dev/shm (tmpfs)", shm.getNonexistentChildFile ("velt-render-test", {}) });

    struct RemovedAtTheEnd
    {
        juce::File folder;
        ~RemovedAtTheEnd() { folder.deleteRecursively(); }
    } inMemory { places.back().folder };

    int tested = 0;

    for (const auto& place : places)
    {
        ASSERT_TRUE (place.folder.createDirectory()) << place.label;
        if (! offersUnnamedFiles (place.folder))
        {
            std::cout << "no unnamed files on the file system of " << place.label << "; not tested there\n";
            continue;
        }
        ++tested;

        for (const int signal : { SIGKILL, SIGQUIT, SIGSEGV })
            for (const bool replacing : { false, true })
            {
                const auto label = juce::String (place.label) + ", signal " + juce::String (signal)
                                   + (replacing ? ", replacing a file" : ", a new file");
                const auto outputs = place.folder.getChildFile ("outputs-" + juce::String (signal) + (replacing ? "-replacing" : ""));
                ASSERT_TRUE (outputs.createDirectory());
                ASSERT_TRUE (outputs.getChildFile ("notes.txt").replaceWithText ("saved before"));
                const auto out = outputs.getChildFile ("out.wav");
                if (replacing)
                {
                    ASSERT_TRUE (out.replaceWithText ("the master saved before"));
                }
                const auto before = entries (outputs);

                // Without core files; small blocks make the render take seconds.
                juce::StringArray command { "prlimit", "--core=0", "--", VELT_RENDER, in.getFullPathName(), out.getFullPathName(),
                                            "--block", "1" };
                if (replacing)
                    command.add ("--force");
                bool sent = false;
                const auto run = ProgramRun::of (command, 120000, [&] (pid_t pid)
                {
                    if (! sent && writesInto (pid, outputs))
                        sent = ::kill (pid, signal) == 0;
                });

                ASSERT_TRUE (sent) << label << ": " << run.output;
                EXPECT_EQ (run.exitCode, 128 + signal) << label << ": " << run.output;
                EXPECT_EQ (entries (outputs), before) << label;
            }
    }

    if (tested == 0)
        GTEST_SKIP() << "no folder here is on a file system with unnamed files";
}

TEST_F (RenderTool, ATargetThatIsAFolderOrNoRegularFileIsRefusedBeforeAnythingIsReplaced)
{
    const auto in = folder.getChildFile ("in.wav");
    writeFile (in, noise (2, 48000.0, 0.3, 0.8f, 5), 48000.0, 16);
    const auto elsewhere = folder.getChildFile ("a folder elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());

    enum class Kind
    {
        directory,
        pipe,
        linkToDirectory
    };

    struct Row
    {
        const char* label;
        bool demo;
        const char* irregular;
        Kind kind;
        bool force;
        const char* reason;
    };

    const Row rows[] = {
        { "the plot is a folder", false, "plot.png", Kind::directory, true, "Is a directory" },
        { "the output is a folder", false, "out.wav", Kind::directory, true, "Is a directory" },
        { "the output is a folder, without --force", false, "out.wav", Kind::directory, false, "Is a directory" },
        { "the plot is a link to a folder", false, "plot.png", Kind::linkToDirectory, true, "Is a directory" },
        { "the plot is a named pipe", false, "plot.png", Kind::pipe, true, "not a regular file" },
        { "the output is a named pipe", false, "out.wav", Kind::pipe, true, "not a regular file" },
        { "the demo's plot is a folder", true, "demo-plot.png", Kind::directory, true, "Is a directory" },
    };

    int index = 0;
    for (const auto& row : rows)
    {
        const auto place = folder.getChildFile ("row-" + juce::String (index++));
        ASSERT_TRUE (place.createDirectory());

        // What the user saved there before: a file of bytes at every target but the irregular one.
        const juce::StringArray targets = row.demo ? juce::StringArray { "demo-input.wav", "demo-output.wav", "demo-plot.png" }
                                                   : juce::StringArray { "out.wav", "plot.png" };
        for (const auto& name : targets)
            if (name != row.irregular)
            {
                ASSERT_TRUE (place.getChildFile (name).replaceWithText ("saved before: " + name));
            }

        const auto irregular = place.getChildFile (row.irregular);
        const auto path = irregular.getFullPathName();
        if (row.kind == Kind::directory)
        {
            ASSERT_TRUE (irregular.createDirectory());
        }
        else if (row.kind == Kind::pipe)
        {
            ASSERT_EQ (::mkfifo (path.toRawUTF8(), 0644), 0);
        }
        else
        {
            ASSERT_TRUE (elsewhere.createSymbolicLink (irregular, false));
        }

        const auto before = entries (place);
        juce::StringArray args;
        if (row.demo)
            args = { "--demo", place.getFullPathName() };
        else
            args = { in.getFullPathName(), place.getChildFile ("out.wav").getFullPathName(), "--plot",
                     place.getChildFile ("plot.png").getFullPathName() };
        if (row.force && ! row.demo)
            args.add ("--force");

        const auto run = render (args);
        EXPECT_EQ (run.exitCode, 1) << row.label << ": " << run.output;
        EXPECT_EQ (lines (run.output), 1) << row.label << ": " << run.output;
        EXPECT_TRUE (run.output.contains (path)) << row.label << ": " << run.output;
        EXPECT_TRUE (run.output.contains (row.reason)) << row.label << ": " << run.output;
        EXPECT_EQ (entries (place), before) << row.label;
        EXPECT_EQ (entries (elsewhere), "") << row.label;
    }
}

TEST_F (RenderTool, NamesAsLongAsTheFileSystemTakesAreWritten)
{
    const auto in = folder.getChildFile ("in.wav");
    const auto audio = noise (2, 48000.0, 0.3, 0.8f, 5);
    writeFile (in, audio, 48000.0, 16);

    const juce::String twoBytes (juce::CharPointer_UTF8 ("\xc3\xa9"));
    struct Row
    {
        const char* label;
        juce::String output, plot;
    };
    const Row rows[] = {
        { "250 bytes", juce::String::repeatedString ("a", 246) + ".wav", "short.png" },
        { "255 bytes, the plot too", juce::String::repeatedString ("b", 251) + ".wav", juce::String::repeatedString ("p", 251) + ".png" },
        { "255 bytes of two-byte characters", juce::String::repeatedString (twoBytes, 125) + "x.wav",
          juce::String::repeatedString (twoBytes, 125) + "y.png" },
        { "255 bytes, AIFF", juce::String::repeatedString ("c", 250) + ".aiff", "short.png" },
    };

    for (const auto& row : rows)
    {
        ASSERT_LE (row.output.getNumBytesAsUTF8(), (size_t) 255) << row.label;
        ASSERT_LE (row.plot.getNumBytesAsUTF8(), (size_t) 255) << row.label;
        const auto out = folder.getChildFile (row.output);
        const auto plot = folder.getChildFile (row.plot);

        for (const bool replacing : { false, true })
        {
            const auto label = juce::String (row.label) + (replacing ? ", replacing" : ", new");
            juce::StringArray args { in.getFullPathName(), out.getFullPathName(), "--plot", plot.getFullPathName() };
            if (replacing)
            {
                // Written in place: JUCE's replaceWithText adds to the name for a temporary file.
                for (const auto& file : { out, plot })
                {
                    juce::FileOutputStream stream (file);
                    ASSERT_TRUE (stream.openedOk() && stream.setPosition (0) && stream.truncate().wasOk()) << label;
                    stream.writeText ("saved before", false, false, nullptr);
                }
                args.add ("--force");
            }

            const auto run = render (args);
            EXPECT_EQ (run.exitCode, 0) << label << ": " << run.output;
            EXPECT_EQ (readFile (out).audio.getNumSamples(), audio.getNumSamples()) << label;
            EXPECT_TRUE (juce::ImageFileFormat::loadFrom (plot).isValid()) << label;
            EXPECT_EQ (temporaryFiles (folder), "") << label;
        }

        out.deleteFile();
        plot.deleteFile();
    }
}

TEST_F (RenderTool, ASignalWhileThePlugInLoadsStopsTheRunBeforeItOpensTheInput)
{
    // The input is a named pipe that nobody writes: a run that went on to open it would wait for
    // ever (until the time-out below ends it).
    const auto in = folder.getChildFile ("in.wav");
    ASSERT_EQ (::mkfifo (in.getFullPathName().toRawUTF8(), 0644), 0);
    const auto out = folder.getChildFile ("out.wav");

    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
    {
        const auto run = renderWithSignalAt ("load:.vst3/", signal, { in.getFullPathName(), out.getFullPathName() }, 60000);
        EXPECT_EQ (run.exitCode, 128 + signal) << signal << ": " << run.output;
        EXPECT_EQ (lines (run.output), 1) << run.output;
        EXPECT_TRUE (run.output.contains ("stopped by " + juce::String (signalName (signal)))) << run.output;
        EXPECT_FALSE (out.exists()) << signal;
        EXPECT_EQ (temporaryFiles (folder), "") << signal;
    }
}

TEST_F (RenderTool, ASignalDuringTheFinalMovesLeavesTheFilesWholeAndStopsTheBatch)
{
    const auto in = folder.getChildFile ("in.wav");
    const auto audio = noise (2, 48000.0, 0.3, 0.8f, 5);
    writeFile (in, audio, 48000.0, 16);

    // A file and its plot: the signal comes as either of them moves into place.
    for (const juce::String moving : { "out", "plot" })
        for (const bool replacing : { false, true })
        {
            const auto label = "while " + moving + " moves" + (replacing ? ", replacing" : ", new");
            const auto place = folder.getChildFile (moving + (replacing ? "-replacing" : "-new"));
            ASSERT_TRUE (place.createDirectory());
            const auto out = place.getChildFile ("out.wav");
            const auto plot = place.getChildFile ("plot.png");
            juce::StringArray args { in.getFullPathName(), out.getFullPathName(), "--plot", plot.getFullPathName() };
            if (replacing)
            {
                ASSERT_TRUE (out.replaceWithText ("saved before"));
                ASSERT_TRUE (plot.replaceWithText ("saved before"));
                args.add ("--force");
            }

            const auto run = renderWithSignalAt ("move:" + moving, SIGINT, args);
            EXPECT_EQ (run.exitCode, 128 + SIGINT) << label << ": " << run.output;
            EXPECT_TRUE (run.output.contains ("stopped by Ctrl-C")) << label << ": " << run.output;
            EXPECT_EQ (readFile (out).audio.getNumSamples(), audio.getNumSamples()) << label;
            EXPECT_TRUE (juce::ImageFileFormat::loadFrom (plot).isValid()) << label;
            EXPECT_EQ (temporaryFiles (place), "") << label;
        }

    // A batch, one file at a time: the first file is whole, the others are never begun.
    const auto inputs = folder.getChildFile ("inputs");
    const auto outputs = folder.getChildFile ("outputs");
    ASSERT_TRUE (inputs.createDirectory());
    ASSERT_TRUE (outputs.createDirectory());
    juce::StringArray args { "-o", outputs.getFullPathName(), "--jobs", "1" };
    for (const auto* name : { "a.wav", "b.wav", "c.wav" })
    {
        writeFile (inputs.getChildFile (name), audio, 48000.0, 16);
        args.add (inputs.getChildFile (name).getFullPathName());
    }

    const auto run = renderWithSignalAt ("move:a", SIGINT, args);
    EXPECT_EQ (run.exitCode, 128 + SIGINT) << run.output;
    EXPECT_TRUE (run.output.contains ("stopped by Ctrl-C")) << run.output;
    EXPECT_EQ (readFile (outputs.getChildFile ("a.wav")).audio.getNumSamples(), audio.getNumSamples());
    EXPECT_FALSE (outputs.getChildFile ("b.wav").exists());
    EXPECT_FALSE (outputs.getChildFile ("c.wav").exists());
    EXPECT_EQ (temporaryFiles (outputs), "");
}
