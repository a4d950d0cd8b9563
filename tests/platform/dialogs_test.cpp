// Index: Search path and running a program, Dialog arguments, Reading the outcome,
// The native dialogs.
#include "platform/dialogs.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/logging.h"
#include "core/uuid.h"
#include "support/eventually.h"

namespace quorvil {
namespace dialogs_test {

namespace fs = std::filesystem;

// [SECTION] Search path and running a program

class ToolDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh UUID in the name gives each test its own folder, so runs in parallel cannot see each
    // other's tools.
    dir_ = fs::temp_directory_path() / ("quorvil-tools-" + uuid_text(new_uuid_v4()));
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "other");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes a shell script into one of the two tool folders and gives it the wanted mode. Opening
  // the stream truncates the file, so a second call with the same name replaces the tool's
  // behaviour in the middle of a test.
  fs::path script(const std::string& folder, const std::string& name, const std::string& body,
                  mode_t mode = 0755) {
    const fs::path p = dir_ / folder / name;
    // The temporary stream is closed at the end of this statement, so the whole body is on disk
    // before the mode is set and before anything runs the file.
    std::ofstream(p) << "#!/bin/sh\n" << body;
    ::chmod(p.c_str(), mode);
    return p;
  }
  // "other" is searched before "bin", and the double colon puts an empty entry between them, which
  // a search has to get past to reach "bin".
  std::string path_list() const {
    return (dir_ / "other").string() + "::" + (dir_ / "bin").string();
  }

  fs::path dir_;
};

TEST_F(ToolDir, FindProgramTakesTheFirstExecutableFile) {
  script("bin", "zenity", "");
  EXPECT_EQ(find_program("zenity", path_list()), dir_ / "bin" / "zenity");
  // This file lies in the folder searched first, so the unchanged answer from "bin" shows that the
  // search went on after rejecting it.
  script("other", "zenity", "", 0644);  // not executable: skipped
  EXPECT_EQ(find_program("zenity", path_list()), dir_ / "bin" / "zenity");
  fs::create_directories(dir_ / "other" / "kdialog");  // a folder: skipped
  EXPECT_FALSE(find_program("kdialog", path_list()));
  EXPECT_FALSE(find_program("zenity", ""));
  // Joined to the folder, this name would reach the existing bin/zenity, so an empty answer can
  // only come from the slash.
  EXPECT_FALSE(find_program("bin/zenity", dir_.string())) << "names with a slash are not searched";
}

TEST_F(ToolDir, RunProcessCollectsOutputAndStatus) {
  // The brackets make the argument boundaries visible, including those of an empty argument. With
  // nothing to read on standard input, read fails and its echo is skipped; an open input with a
  // line in it would add "stdin-was-open" to the output.
  const fs::path p = script("bin", "tool",
                            "for a in \"$@\"; do printf '<%s>' \"$a\"; done\n"
                            "echo\necho oops >&2\nread line && echo stdin-was-open\nexit 3\n");
  // Arguments must arrive byte for byte, without a shell in between. If one expanded the second
  // argument, it would create "pwned" in the current folder, which is looked for below.
  auto out = run_process({p.string(), "two words", "$(touch pwned)", "", "'quoted'"});
  ASSERT_TRUE(out.ok()) << out.error().full_text();
  EXPECT_EQ(out->out, "<two words><$(touch pwned)><><'quoted'>\n");
  EXPECT_EQ(out->err, "oops\n");
  EXPECT_EQ(out->exit_code, 3);
  EXPECT_EQ(out->signal, 0);
  EXPECT_FALSE(fs::exists("pwned"));

  // 300000 bytes are more than a pipe normally holds (64 KiB on Linux), so the output has to be
  // read while the tool still runs. Waiting for its end first would block both sides for good.
  const fs::path big = script("bin", "big", "head -c 300000 /dev/zero | tr '\\0' x\n");
  auto large = run_process({big.string()});
  ASSERT_TRUE(large.ok());
  EXPECT_EQ(large->out, std::string(300000, 'x'));

  // The shell sends the signal to itself. A death by signal is still a successful Result: the
  // signal number is filled in and exit_code is -1, so it cannot be taken for a real exit status.
  const fs::path killed = script("bin", "killed", "kill -TERM $$\n");
  auto k = run_process({killed.string()});
  ASSERT_TRUE(k.ok());
  EXPECT_EQ(k->signal, SIGTERM);
  EXPECT_EQ(k->exit_code, -1);

  // A program that cannot be started and an empty argument list are errors of the call itself,
  // unlike a tool that ran and returned a bad status.
  EXPECT_FALSE(run_process({(dir_ / "bin" / "missing").string()}).ok());
  EXPECT_FALSE(run_process({}).ok());
}

// [SECTION] Dialog arguments

TEST(DialogArguments, PerToolAndKind) {
  const std::vector<FileFilter> logfile = {{"Logfile", {"log"}}};
  struct Case {
    DialogTool tool;
    DialogKind kind;
    std::vector<FileFilter> filters;
    std::vector<std::string> expected;
  };
  // Zenity gets one option per filter, with the name before the patterns. Kdialog gets all filters
  // in one argument, patterns first and one filter per line, and it needs a start folder before
  // them; the empty string fills that place and is left out when there are no filters. A filter
  // without extensions becomes "*" in both.
  const Case cases[] = {
      {DialogTool::Zenity,
       DialogKind::Save,
       logfile,
       {"/usr/bin/zenity", "--file-selection", "--save", "--confirm-overwrite",
        "--file-filter=Logfile | *.log"}},
      {DialogTool::Zenity, DialogKind::Open, {}, {"/usr/bin/zenity", "--file-selection"}},
      {DialogTool::Zenity,
       DialogKind::Open,
       {{"Logs", {"log", "txt"}}, {"All files", {}}},
       {"/usr/bin/zenity", "--file-selection", "--file-filter=Logs | *.log *.txt",
        "--file-filter=All files | *"}},
      {DialogTool::Kdialog,
       DialogKind::Save,
       logfile,
       {"/usr/bin/kdialog", "--getsavefilename", "", "*.log|Logfile"}},
      {DialogTool::Kdialog, DialogKind::Open, {}, {"/usr/bin/kdialog", "--getopenfilename"}},
      {DialogTool::Kdialog,
       DialogKind::Open,
       {{"Logs", {"log", "txt"}}, {"All files", {}}},
       {"/usr/bin/kdialog", "--getopenfilename", "", "*.log *.txt|Logs\n*|All files"}},
  };
  for (const Case& c : cases) {
    const fs::path program = c.tool == DialogTool::Zenity ? "/usr/bin/zenity" : "/usr/bin/kdialog";
    EXPECT_EQ(dialog_arguments(c.tool, program, c.kind, c.filters), c.expected);
  }
}

// [SECTION] Reading the outcome

TEST(DialogOutput, ChosenCancelledOrFailed) {
  struct Case {
    ProcessOutput output;
    std::optional<fs::path> path;
    bool failed;
  };
  // The first two numbers are exit status and signal. Status 0 with text is a choice, and just the
  // final line feed is cut, so a space at the end of a name survives. Status 0 without text and
  // status 1 both mean cancelled, even if something was printed. Other statuses, and a signal as
  // in {-1, 9}, are failures.
  const Case cases[] = {
      {{0, 0, "/home/u/my logs/app.log\n", ""}, fs::path("/home/u/my logs/app.log"), false},
      {{0, 0, "/home/u/trailing space \n", ""}, fs::path("/home/u/trailing space "), false},
      {{0, 0, "/no/line/feed", ""}, fs::path("/no/line/feed"), false},
      {{0, 0, "", ""}, std::nullopt, false},
      {{1, 0, "", ""}, std::nullopt, false},
      {{1, 0, "/ignored\n", ""}, std::nullopt, false},
      {{5, 0, "", ""}, std::nullopt, true},
      {{-1, 9, "", ""}, std::nullopt, true},
      {{255, 0, "", "Gtk-WARNING"}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    const DialogOutcome o = parse_dialog_output(c.output);
    EXPECT_EQ(o.path, c.path) << c.output.out;
    EXPECT_EQ(o.failed, c.failed) << c.output.exit_code;
  }
}

// [SECTION] The native dialogs

class LogText {
 public:
  LogText() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
    logging::add_sink(sink_);
  }
  // The sink writes into out_ by reference, so it must leave the logger before the members are
  // destroyed.
  ~LogText() { logging::remove_sink(sink_); }
  std::string text() const { return out_.str(); }

 private:
  // Declared before sink_, because the sink is built on this stream and must not outlive it.
  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

TEST_F(ToolDir, NativeDialogsPreferZenityThenKdialog) {
  std::vector<std::vector<std::string>> calls;
  // Stands in for running a process: it records the command line and always reports the same
  // chosen path, so the tests on calls see exactly what would have been started.
  auto runner = [&](const std::vector<std::string>& argv) -> Result<ProcessOutput> {
    calls.push_back(argv);
    return ProcessOutput{0, 0, "/chosen.log\n", ""};
  };
  // Both tool folders are still empty here. The scripts added later are found by this same object,
  // so the search has to happen at each call and not once in the constructor.
  NativeFileDialogs dialogs(path_list(), runner);
  LogText log;
  EXPECT_FALSE(dialogs.save_file({{"Logfile", {"log"}}}));
  EXPECT_TRUE(calls.empty());
  EXPECT_NE(log.text().find("WARN [quorvil::dialogs]"), std::string::npos);
  EXPECT_NE(log.text().find("neither zenity nor kdialog is installed"), std::string::npos);

  script("other", "kdialog", "");
  EXPECT_EQ(dialogs.save_file({{"Logfile", {"log"}}}), fs::path("/chosen.log"));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0][0], (dir_ / "other" / "kdialog").string());
  EXPECT_EQ(calls[0][1], "--getsavefilename");

  // Kdialog is still present in the folder searched first, yet zenity from the later folder is
  // used: the preference between tools outranks the order of the folders.
  script("bin", "zenity", "");
  EXPECT_EQ(dialogs.open_file({}), fs::path("/chosen.log"));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1],
            (std::vector<std::string>{(dir_ / "bin" / "zenity").string(), "--file-selection"}));
}

TEST_F(ToolDir, NativeDialogsRunAFakeZenity) {
  // "$*" joins the arguments into one string, so the script can tell a save from an open: with
  // --save it prints a path, without it it ends with status 7.
  script("bin", "zenity",
         "case \"$*\" in *--save*) ;; *) exit 7 ;; esac\n"
         "printf '%s\\n' '/tmp/saved file.log'\n");
  NativeFileDialogs dialogs(path_list());
  EXPECT_EQ(dialogs.save_file({{"Logfile", {"log"}}}), fs::path("/tmp/saved file.log"));
  LogText log;
  EXPECT_FALSE(dialogs.open_file({})) << "status 7 is a failure";
  EXPECT_NE(log.text().find("ended with status 7"), std::string::npos) << log.text();

  // Overwrites the fake tool; status 1 now means that the user cancelled.
  script("bin", "zenity", "exit 1\n");
  EXPECT_FALSE(dialogs.save_file({}));
}

TEST_F(ToolDir, NativeDialogsAreAvailableOnlyWithAHelper) {
  NativeFileDialogs dialogs(path_list());
  EXPECT_FALSE(dialogs.available());
  script("other", "kdialog", "");
  EXPECT_TRUE(dialogs.available());
  // This object searches "bin" alone, so the kdialog just put into "other" does not make it
  // available.
  NativeFileDialogs zenity_only((dir_ / "bin").string());
  EXPECT_FALSE(zenity_only.available());
  script("bin", "zenity", "");
  EXPECT_TRUE(zenity_only.available());
}

// A helper waiting for the user must not keep the program from ending: cancel()
// kills it (and what it started), and the call showing it returns none.
TEST_F(ToolDir, CancelClosesAnOpenHelperDialog) {
  // The script creates this file once it runs, so the test cancels a helper that is really open
  // and not one still being started.
  const fs::path started = dir_ / "started";
  // The script waits on a background child, as a dialog waits for its user. If only the child were
  // killed, wait would return and the script would print a path, which the check on chosen would
  // catch.
  script("bin", "zenity",
         "touch '" + started.string() + "'\nsleep 600 &\nwait\necho /never/chosen.log\n");
  NativeFileDialogs dialogs(path_list());
  // Starts with a value, so that finding it empty later proves that open_file() returned none.
  std::optional<fs::path> chosen = fs::path("unset");
  // open_file() blocks until the helper ends, so it needs its own thread; chosen may be read only
  // after the join.
  std::thread shown([&] { chosen = dialogs.open_file({}); });
  ASSERT_TRUE(testing::eventually([&] { return fs::exists(started); }));
  dialogs.cancel();
  shown.join();
  EXPECT_FALSE(chosen);
  // Cancelling is final for the object. If this call did run the script, it would wait for its 600
  // seconds.
  EXPECT_FALSE(dialogs.save_file({})) << "a cancelled helper shows no further dialog";
}

TEST_F(ToolDir, AStopKillsTheProcessAndItsChildren) {
  const fs::path started = dir_ / "started";
  const fs::path child_pid = dir_ / "child";
  // The child's number is written before the "started" file is touched, so once that file exists
  // the number can be read in full.
  const fs::path p = script("bin", "tool",
                            "sleep 600 &\necho $! > '" + child_pid.string() + "'\ntouch '" +
                                started.string() + "'\nwait\n");
  std::stop_source stop;
  ProcessOptions options;
  options.stop = stop.get_token();
  // Holds an error until the thread assigns the real outcome, so the check below cannot pass on a
  // run that never returned one.
  Result<ProcessOutput> out = Error("not run");
  std::thread run([&] { out = run_process({p.string()}, options); });
  ASSERT_TRUE(testing::eventually([&] { return fs::exists(started); }));
  stop.request_stop();
  run.join();
  ASSERT_TRUE(out.ok()) << out.error().full_text();
  // A stop is reported as a finished run with its own flag, separate from a timeout, and the
  // signal shows how the process ended.
  EXPECT_TRUE(out->stopped);
  EXPECT_FALSE(out->timed_out);
  EXPECT_EQ(out->signal, SIGKILL);
  std::ifstream pid_file(child_pid);
  pid_t pid = 0;
  ASSERT_TRUE(pid_file >> pid);
  // The group was killed: the grandchild ends (reaped by init, or a zombie until then).
  EXPECT_TRUE(testing::eventually([&] {
    // Signal 0 delivers nothing and only asks whether the process exists. A zombie still answers,
    // so its state is read from /proc, where the state letter follows the name in parentheses:
    // "123 (sleep) Z" counts as ended. If the process vanishes between the two steps, the line is
    // empty and the next attempt settles it.
    if (::kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    return line.find(") Z") != std::string::npos;
  }));
}

}  // namespace dialogs_test
}  // namespace quorvil
