#pragma once

// One test of this executable run again in a fresh process: for what only a process of its own
// shows (per-process hash seeds, an address-space limit, a thread sanitizer that cannot start
// threads in a fork of a process whose workers run).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace quillmont::test {

struct ChildRun {
    bool ran = false;  // the child started and was waited for
    int status = 0;    // as waitpid gives it
    std::string out;   // the child's standard output, when captured
};

struct ChildTest {
    const char* name;      // the child's argv[0]
    const char* filter;    // the one test it runs
    const char* variable;  // set to the value in the child's environment
    std::string value;
    std::uint64_t address_limit = 0;  // bytes of address space; 0: no limit
    bool capture = false;             // read its standard output, else it goes to ours
};

inline ChildRun run_test_in_child(const ChildTest& t) {
    ChildRun run;
    int out[2] = {-1, -1};
    if (t.capture && pipe(out) != 0) return run;
    const pid_t child = fork();
    if (child < 0) {
        if (t.capture) {
            close(out[0]);
            close(out[1]);
        }
        return run;
    }
    if (child == 0) {
        if (t.capture) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
        }
        if (t.address_limit != 0) {
            const rlimit limit{t.address_limit, t.address_limit};
            setrlimit(RLIMIT_AS, &limit);
        }
        setenv(t.variable, t.value.c_str(), 1);
        // The child runs its one test whichever shard of the run the parent is.
        unsetenv("GTEST_TOTAL_SHARDS");
        unsetenv("GTEST_SHARD_INDEX");
        unsetenv("GTEST_FILTER");
        const std::string filter = std::string("--gtest_filter=") + t.filter;
        execl("/proc/self/exe", t.name, filter.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (t.capture) {
        close(out[1]);
        char buffer[4096];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, n);
        close(out[0]);
    }
    run.ran = waitpid(child, &run.status, 0) == child;
    return run;
}

}  // namespace quillmont::test
