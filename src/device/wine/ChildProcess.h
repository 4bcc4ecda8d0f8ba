// A helper process reached through its standard input and output, with a deadline on every
// exchange. Nothing here blocks without one: a child that stops answering costs the caller its
// time-out, never a hang.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

class ChildProcess {
  public:
    using Clock = std::chrono::steady_clock;

    struct Options {
        std::vector<std::string> argv;                           // argv[0]: an absolute path
        std::vector<std::pair<std::string, std::string>> setEnv; // added or replaced
        std::vector<std::string> unsetEnv;                       // removed
        bool stderrToNull = true;                                // else inherited
        std::string stderrFile; // when set, the child's standard error is appended to it (made 0600)
        // How long a read that finds nothing looks again before it sleeps: an answer that comes
        // within it costs no wake-up of this thread. Zero for a child that answers slowly.
        std::chrono::microseconds readSpin{0};
    };

    enum class Io { Ok, TimedOut, Closed };

    ChildProcess() = default;
    ~ChildProcess(); // kills a child still running
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Starts the program; on failure returns false with the reason in `error`. The child runs
    // in a process group of its own, so that kill() reaches whatever it started in turn, and it
    // is killed when the thread that started it ends (the parent-death signal follows the forking
    // thread, not the process): start children from a thread that lives as long as they should,
    // the program's main thread. It inherits no descriptor but its standard input, output, error.
    bool start(const Options &options, std::string *error);

    Io writeAll(const void *data, size_t size, Clock::time_point deadline);
    // Reads exactly `size` bytes. Closed: the child closed its output (or died) first.
    Io readExact(void *data, size_t size, Clock::time_point deadline);

    bool running() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // Ends the child's process group at once and reaps the child.
    void kill();
    // Closes the child's input and waits up to `grace` for it to end by itself, then kills it.
    // Returns the exit status as waitpid gives it, or -1 when it had to be killed.
    int finish(Clock::duration grace);

  private:
    void closePipes();

    pid_t m_pid = -1;
    std::chrono::microseconds m_readSpin{0};
    int m_in = -1;  // our end of the child's standard input
    int m_out = -1; // our end of the child's standard output
};

// Runs a program to its end with no input, its output discarded, killed at the deadline.
// Returns its exit code, or -1 when it could not start, was killed or died of a signal (said in
// `error`: "timed out", "killed by signal N", ...).
int RunToEnd(const ChildProcess::Options &options, ChildProcess::Clock::duration timeout, std::string *error);

// The absolute path of `program` found in the folders of PATH (or `program` itself when it
// already holds a slash and is executable); empty when there is none.
std::string FindInPath(const std::string &program, const char *pathVariable);
