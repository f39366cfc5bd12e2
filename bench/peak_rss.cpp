// Runs a command to its end and prints its peak resident set in KiB (the kernel's high-water
// mark of that process, over every program it exec'd; the Wine loader execs the Windows
// program in place, so this is the Windows process's own peak) and the processor time it used,
// user and system together (not its children's: Wine starts a Windows child process detached).
//
//   peak_rss PROGRAM [ARGUMENTS...]      prints "peak_kib=N cpu_ms=C exit=E"
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: peak_rss PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        execvp(argv[1], argv + 1);
        std::perror("peak_rss: exec");
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return 2;
    const int exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const long cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000L +
                        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000L;
    std::printf("peak_kib=%ld cpu_ms=%ld exit=%d\n", usage.ru_maxrss, cpu_ms, exit_code);
    return 0;
}
