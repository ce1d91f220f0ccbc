#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace velt::test
{

/** Another program running beside the test, in a process group of its own. Its output (stdout and
    stderr) is collected as it arrives; the program is ended (SIGTERM, then SIGKILL) at the latest
    when the object goes, so that a failing test leaves nothing running. */
class RunningProgram
{
public:
    /** `environment` entries ("NAME=value") replace or extend the test's own environment. */
    RunningProgram (const std::vector<std::string>& command, const std::vector<std::string>& environment = {})
    {
        auto variables = mergedEnvironment (environment);
        std::vector<char*> argv, envp;
        for (const auto& word : command)
            argv.push_back (const_cast<char*> (word.c_str()));
        argv.push_back (nullptr);
        for (const auto& variable : variables)
            envp.push_back (const_cast<char*> (variable.c_str()));
        envp.push_back (nullptr);

        int pipeEnds[2], inputEnds[2];
        if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
            return;
        if (::pipe2 (inputEnds, O_CLOEXEC) != 0)
        {
            ::close (pipeEnds[0]);
            ::close (pipeEnds[1]);
            return;
        }

        pid = ::fork();

        if (pid == 0)
        {
            ::setpgid (0, 0);
            ::dup2 (inputEnds[0], 0);
            ::dup2 (pipeEnds[1], 1);
            ::dup2 (pipeEnds[1], 2);
            ::execvpe (argv[0], argv.data(), envp.data());
            ::_exit (127);
        }

        ::close (pipeEnds[1]);
        ::close (inputEnds[0]);
        fd = pipeEnds[0];
        input = inputEnds[1];

        if (pid < 0)
        {
            ::close (fd);
            ::close (input);
            fd = input = -1;
        }
    }

    ~RunningProgram() { stop(); }

    bool started() const noexcept { return pid > 0; }
    const std::string& output() const noexcept { return text; }

    /** Writes a line to the program's standard input, which stays open until the program ends. */
    bool send (const std::string& line)
    {
        // A program that has ended must fail the test, not end it.
        ::signal (SIGPIPE, SIG_IGN);
        const auto terminated = line + "\n";
        return input >= 0 && ::write (input, terminated.data(), terminated.size()) == (ssize_t) terminated.size();
    }

    /** Reads output until `done` holds for all of it, the program ends or the time runs out. */
    bool waitFor (const std::function<bool (const std::string&)>& done, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        while (! done (text))
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - std::chrono::steady_clock::now()).count();
            if (left <= 0 || ! readSome ((int) left))
                return done (text);
        }

        return true;
    }

    /** Ends the program and returns its exit status as waitpid() reports it (-1 if never started):
        SIGTERM, and SIGKILL once `graceMs` have passed. */
    int stop (int graceMs = 3000)
    {
        if (pid <= 0)
            return status;

        ::kill (-pid, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (graceMs);

        while (::waitpid (pid, &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() > end)
            {
                ::kill (-pid, SIGKILL);
                ::waitpid (pid, &status, 0);
                break;
            }

            readSome (50);
        }

        ::kill (-pid, SIGKILL); // whatever it started itself
        pid = -1;

        if (input >= 0)
            ::close (input);
        input = -1;

        while (readSome (0)) {}
        ::close (fd);
        fd = -1;
        return status;
    }

private:
    static std::vector<std::string> mergedEnvironment (const std::vector<std::string>& overrides)
    {
        std::vector<std::string> result;

        for (char** variable = environ; *variable != nullptr; ++variable)
        {
            const std::string entry (*variable);
            const auto name = entry.substr (0, entry.find ('=') + 1);
            bool replaced = false;
            for (const auto& o : overrides)
                replaced = replaced || o.rfind (name, 0) == 0;
            if (! replaced)
                result.push_back (entry);
        }

        result.insert (result.end(), overrides.begin(), overrides.end());
        return result;
    }

    /** Waits up to `timeoutMs` for output; false when the output has ended. */
    bool readSome (int timeoutMs)
    {
        if (fd < 0)
            return false;

        pollfd waiting { fd, POLLIN, 0 };
        const int ready = ::poll (&waiting, 1, timeoutMs);

        if (ready <= 0)
            return ready == 0 && timeoutMs > 0;

        char buffer[4096];
        const auto n = ::read (fd, buffer, sizeof (buffer));

        if (n <= 0)
            return false;

        text.append (buffer, (size_t) n);
        return true;
    }

    pid_t pid = -1;
    int fd = -1, input = -1;
    int status = -1;
    std::string text;
};

} // namespace velt::test
