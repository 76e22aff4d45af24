#pragma once
// Work timed in child processes, so that each run's peak memory is its own, and the reference
// OpenSCAD (2021.01) run the same way when it is on the PATH.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace quillmont::bench {

struct ChildRun {
    double seconds = 0;  // best of the repeats
    double peak_mb = 0;  // largest resident set of the child
    bool ok = false;
};

// Runs `work` in a child `repeat` times; the child's exit status is whether it returned true.
template <class F>
ChildRun in_child(int repeat, F work) {
    ChildRun r;
    r.seconds = 1e30;
    for (int k = 0; k < repeat; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) _exit(work() ? 0 : 1);
        int status = 0;
        rusage usage{};
        if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return r;
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        r.seconds = std::min(r.seconds, s);
        r.peak_mb = std::max(r.peak_mb, static_cast<double>(usage.ru_maxrss) / 1024.0);
    }
    return r;
}

inline bool have_openscad() {
    return std::system("command -v openscad > /dev/null 2>&1") == 0;
}

// `openscad -o output file`, its console output dropped, `repeat` times.
inline ChildRun openscad_in_child(int repeat, const std::filesystem::path& output,
                                  const std::filesystem::path& file) {
    return in_child(repeat, [&] {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execlp("openscad", "openscad", "-o", output.c_str(), file.c_str(),
               static_cast<char*>(nullptr));
        return false;
    });
}

}  // namespace quillmont::bench
