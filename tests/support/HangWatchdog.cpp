/*
 * Ends the process when too much time has passed since the last sign of progress. Test events
 * reach Listener, which calls arm() to store a label and the time in the shared Watch; a detached
 * thread compares that time with the limit once a second. On a hang it prints the label, lets
 * printStacks() run gdb in a child process, and exits.
 */
#include "HangWatchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zembra::test {

namespace {

using Clock = std::chrono::steady_clock;

struct Watch {
    std::mutex mutex;
    std::string what = "start-up";
    // A steady clock, so changes to the system time neither trigger nor delay the watchdog.
    Clock::time_point since = Clock::now();
};

Watch& watch()
{
    static Watch* w = new Watch; // never destroyed: the watchdog thread outlives static destruction
    return *w;
}

void arm(std::string what)
{
    Watch& w = watch();
    const std::lock_guard lock(w.mutex);
    w.what = std::move(what);
    w.since = Clock::now();
}

class Listener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        // Each start resets the time, so the limit applies to one case and not to the whole run.
        arm(std::string(info.test_suite_name()) + "." + info.name());
    }
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        // Time between cases is watched too, under a label that names the case just finished.
        arm(std::string("between cases, after ") + info.test_suite_name() + "." + info.name());
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override { arm("the program's exit after its last case"); }
};

// The stacks of every thread of this process, from gdb attached to it (nothing when gdb is missing or may not
// attach).
void printStacks()
{
    const pid_t self = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        const std::string pid = std::to_string(self);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        ::execlp("gdb", "gdb", "-batch", "-nx", "-p", pid.c_str(), "-ex", "thread apply all bt", nullptr);
        ::_exit(127);
    }
    if (child < 0)
        return;
    int status = 0;
    // Waits at most 120 × 500 ms, about 60 s; after that gdb is killed, so a stuck debugger cannot
    // keep the hung program alive.
    for (int waited = 0; waited < 120; ++waited) {
        if (::waitpid(child, &status, WNOHANG) == child)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
}

} // namespace

void installHangWatchdog()
{
    int seconds = 240;
    if (const char* value = std::getenv("ZEMBRA_TEST_HANG_SECONDS"))
        seconds = std::atoi(value);
    // atoi() yields 0 for text that is not a number, so such a value turns the watchdog off as
    // well.
    if (seconds <= 0)
        return;
    ::testing::UnitTest::GetInstance()->listeners().Append(new Listener);
    arm("start-up");
#ifdef PR_SET_PTRACER
    // gdb, a child of this process, may attach to it even where only ancestors may trace.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
#endif
    std::thread([seconds] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            std::string what;
            {
                Watch& w = watch();
                const std::lock_guard lock(w.mutex);
                if (Clock::now() - w.since < std::chrono::seconds(seconds))
                    continue;
                // Copied under the lock, so printing and the wait for gdb run without holding it.
                what = w.what;
            }
            std::fprintf(stderr, "\n[ HANG     ] %s: no progress for %d s; the stacks of every thread follow\n",
                what.c_str(), seconds);
            std::fflush(stderr);
            printStacks();
            std::fprintf(stderr, "[ HANG     ] %s: ended by the watchdog\n", what.c_str());
            std::fflush(stderr);
            ::_exit(3);
        }
    }).detach();
}

} // namespace zembra::test
