// Starts a program with the time of the start in its environment, so that it can tell how long
// after being started it showed its window: the start-up an operator waits for, loading of the
// program and its libraries included.
//
//   tl310-bench-spawn PROGRAM [ARGS...]
#include <chrono>
#include <cstdio>
#include <string>

#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tl310-bench-spawn PROGRAM [ARGS...]\n");
        return 2;
    }
    std::fflush(stdout);
    const long long ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    setenv("TL310_BENCH_SPAWN_NS", std::to_string(ns).c_str(), 1);
    pid_t pid;
    if (posix_spawnp(&pid, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
        std::perror(argv[1]);
        return 127;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) {
        std::perror("waitpid");
        return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
