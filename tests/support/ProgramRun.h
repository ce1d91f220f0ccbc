#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace velt::test
{

/** Another program run to its end: its exit code and what it printed (stdout and stderr).

    Spawned directly rather than through juce::ChildProcess, whose destructor closes its pipe twice:
    in a test process where a hosted plug-in's threads open descriptors of their own, the second
    close can take one of theirs away (a socket whose next write then raises SIGPIPE). The pipe
    here is closed once and is close-on-exec, so no other child inherits it either. */
struct ProgramRun
{
    int exitCode = -1;
    juce::String output;

    /** A program killed by a signal reports 128 + the signal's number, as a shell does.
        `whileRunning` is called with the program's process id every few milliseconds until it ends,
        for a test that acts on the running program. */
    static ProgramRun of (const juce::StringArray& command, int timeoutMs = 120000,
                          const std::function<void (pid_t)>& whileRunning = {})
    {
        ProgramRun run;
        if (command.isEmpty())
            return run;

        int fds[2] = { -1, -1 };
        if (::pipe2 (fds, O_CLOEXEC) != 0)
            return run;

        std::vector<std::string> args;
        for (const auto& arg : command)
            args.push_back (arg.toStdString());
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back (arg.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, fds[1], STDERR_FILENO);

        // The stop signals as a program started from a terminal finds them, whatever the test run
        // inherited (a job that a script started in the background ignores Ctrl-C).
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        sigset_t stops;
        sigemptyset (&stops);
        for (const int signal : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
            sigaddset (&stops, signal);
        posix_spawnattr_setsigdefault (&attributes, &stops);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF);

        pid_t pid = 0;
        const int spawned = ::posix_spawnp (&pid, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributes);
        ::close (fds[1]);

        if (spawned != 0)
        {
            ::close (fds[0]);
            return run;
        }

        juce::MemoryOutputStream printed;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        char chunk[4096];

        for (;;)
        {
            const auto now = juce::Time::getMillisecondCounter();
            if (now >= deadline)
            {
                ::kill (pid, SIGKILL);
                break;
            }

            pollfd waiting { fds[0], POLLIN, 0 };
            const int ready = ::poll (&waiting, 1, whileRunning ? std::min (10, (int) (deadline - now)) : (int) (deadline - now));
            if (whileRunning)
                whileRunning (pid);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                continue;

            const auto got = ::read (fds[0], chunk, sizeof (chunk));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            printed.write (chunk, (size_t) got);
        }

        ::close (fds[0]);

        int status = 0;
        while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
        {
        }

        run.output = printed.toUTF8();
        run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : WIFSIGNALED (status) ? 128 + WTERMSIG (status) : -1;
        return run;
    }
};

} // namespace velt::test
