// The one way the program starts other programs: what the child is given
// (environment, input, signal state), how much of its output is kept, the
// search path, and the time-out.
//
// Index: Environment and input, Signal state, Output limits, Search path, Time-out.
#include "platform/child_process.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "support/eventually.h"
#include "support/temp_dir.h"

namespace quorvil {
namespace child_process_test {

using namespace std::chrono_literals;
using testing::TempDir;

Result<ProcessOutput> shell(const std::string& script, const ProcessOptions& options = {}) {
  return run_process({"/bin/sh", "-c", script}, options);
}

// [SECTION] Environment and input

TEST(ChildProcess, ExtraEnvironmentReplacesInheritedVariables) {
  ::setenv("QUORVIL_CHILD_TEST", "inherited", 1);
  ProcessOptions options;
  options.extra_env = {"QUORVIL_CHILD_TEST=given", "QUORVIL_CHILD_NEW=a b;c"};
  auto r = shell("env | grep '^QUORVIL_CHILD_' | sort", options);
  ::unsetenv("QUORVIL_CHILD_TEST");
  ASSERT_TRUE(r) << r.error().full_text();
  EXPECT_EQ(r->out, "QUORVIL_CHILD_NEW=a b;c\nQUORVIL_CHILD_TEST=given\n");
}

TEST(ChildProcess, InputIsWrittenThenClosed) {
  struct Case {
    const char* name;
    std::string script;
    std::string input;
    std::string out;
  } cases[] = {
      {"echoed back", "cat", "line one\nline two", "line one\nline two"},
      // More than a pipe holds, while the child writes as much back: neither
      // side may wait on the other.
      {"large, both ways", "cat", std::string(1 << 20, 'x'), std::string(1 << 20, 'x')},
      {"empty input reads as end of file", "cat; echo end", "", "end\n"},
      // A child that leaves before reading must not take this process down
      // with SIGPIPE.
      {"not read", "exit 0", std::string(1 << 20, 'y'), ""},
  };
  for (const auto& c : cases) {
    ProcessOptions options;
    options.input = c.input;
    auto r = shell(c.script, options);
    ASSERT_TRUE(r) << c.name << ": " << r.error().full_text();
    EXPECT_EQ(r->out.size(), c.out.size()) << c.name;
    EXPECT_TRUE(r->out == c.out) << c.name;
    EXPECT_EQ(r->exit_code, 0) << c.name;
  }
}

// [SECTION] Signal state

// What this process blocks or ignores is not passed on to the child.
TEST(ChildProcess, ChildStartsWithDefaultSignals) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ::sigaction(SIGPIPE, &ignore, &before);
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  sigset_t old_mask;
  ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);
  auto r = run_process({"/bin/grep", "-E", "^Sig(Ign|Blk)", "/proc/self/status"});
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &before, nullptr);
  ASSERT_TRUE(r) << r.error().full_text();
  unsigned long long blocked = ~0ULL;
  unsigned long long ignored = ~0ULL;
  ASSERT_EQ(std::sscanf(r->out.c_str(), "SigBlk:\t%llx\nSigIgn:\t%llx", &blocked, &ignored), 2)
      << r->out;
  EXPECT_EQ(blocked, 0u);
  // The C library keeps its own real-time signals (32, 33) for itself; the
  // standard ones (1 to 31) are all at their default.
  EXPECT_EQ(ignored & 0x7fffffffULL, 0u) << std::hex << ignored;
}

// [SECTION] Output limits

TEST(ChildProcess, OutputBeyondTheLimitsIsDropped) {
  ProcessOptions options;
  options.max_out = 10;
  options.max_err = 4;
  auto r = shell("head -c 300000 /dev/zero | tr '\\0' o; printf 'first-last' >&2; exit 2", options);
  ASSERT_TRUE(r) << r.error().full_text();
  EXPECT_EQ(r->out, "oooooooooo");
  EXPECT_TRUE(r->out_cut);
  EXPECT_EQ(r->err, "last");
  EXPECT_EQ(r->exit_code, 2) << "the rest is read and dropped, so the child ends normally";
  EXPECT_FALSE(r->timed_out);

  auto within = shell("printf 0123456789", options);
  ASSERT_TRUE(within);
  EXPECT_EQ(within->out, "0123456789");
  EXPECT_FALSE(within->out_cut);
}

// [SECTION] Search path

TEST(ChildProcess, NameWithoutSlashIsSearchedOnPath) {
  auto found = run_process({"sh", "-c", "echo found"});
  ASSERT_TRUE(found) << found.error().full_text();
  EXPECT_EQ(found->out, "found\n");

  auto missing = run_process({"quorvil-no-such-program"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Could not start quorvil-no-such-program");
  ASSERT_NE(missing.error().cause(), nullptr);
  EXPECT_EQ(missing.error().cause()->message(), "No such file or directory");
}

// [SECTION] Time-out

// A child still running at its time-out is killed, and so is what it started.
TEST(ChildProcess, TimeOutKillsTheChildAndWhatItStarted) {
  TempDir dir;
  const std::string pid_file = (dir.path() / "pid").string();
  ProcessOptions options;
  options.timeout = 300ms;
  auto r = shell("sleep 60 & echo $! > '" + pid_file + "'; echo started; wait", options);
  ASSERT_TRUE(r) << r.error().full_text();
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->signal, SIGKILL);
  EXPECT_EQ(r->out, "started\n") << "output up to the time-out is kept";

  pid_t grandchild = 0;
  std::ifstream(pid_file) >> grandchild;
  ASSERT_GT(grandchild, 0);
  // Killed: gone, or a zombie waiting for whoever reaps orphans.
  const auto dead = [&] {
    if (::kill(grandchild, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
    std::string pid, name, state;
    stat >> pid >> name >> state;
    return state == "Z";
  };
  EXPECT_TRUE(testing::eventually(dead, 10s));

  options.timeout = 60s;
  auto quick = shell("exit 5", options);
  ASSERT_TRUE(quick);
  EXPECT_FALSE(quick->timed_out);
  EXPECT_EQ(quick->exit_code, 5);
}

}  // namespace child_process_test
}  // namespace quorvil
