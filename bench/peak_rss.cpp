// Runs a command to its end and prints its peak resident set in KiB (the kernel's high-water
// mark of that process, over every program it exec'd; the Wine loader execs the Windows
// program in place, so this is the Windows process's own peak).
//
//   peak_rss PROGRAM [ARGUMENTS...]      prints "peak_kib=N exit=E"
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
    std::printf("peak_kib=%ld exit=%d\n", usage.ru_maxrss, exit_code);
    return 0;
}
