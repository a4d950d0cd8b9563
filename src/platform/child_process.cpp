// Index: search path, descriptors, environment, spawning, collecting output, waiting, run_process.
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <system_error>
#include <utility>

extern char** environ;

namespace quorvil {
namespace {

using Clock = std::chrono::steady_clock;

Error system_error(std::string_view what, int code) {
  return Error(std::string(what), Error(std::system_category().message(code)));
}

}  // namespace

// [SECTION] search path

std::optional<std::filesystem::path> find_program(std::string_view name,
                                                  std::string_view search_path) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::size_t pos = 0;
  while (pos <= search_path.size()) {
    std::size_t end = search_path.find(':', pos);
    if (end == std::string_view::npos) end = search_path.size();
    const std::string_view dir = search_path.substr(pos, end - pos);
    pos = end + 1;
    if (dir.empty()) continue;
    std::filesystem::path candidate = std::filesystem::path(dir) / name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

namespace {

// [SECTION] descriptors

// Closes the descriptor it holds when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Channel {
  Fd parent;  // our end
  Fd child;   // the end the child gets
};

Result<Channel> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return system_error("Could not create a pipe", errno);
  return Channel{Fd(fds[0]), Fd(fds[1])};
}

// Standard input is a socket pair rather than a pipe: a child that exits
// without reading all of it must not raise SIGPIPE in this process, and only a
// socket can be written with MSG_NOSIGNAL.
Result<Channel> make_input_channel() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
    return system_error("Could not create a socket pair", errno);
  }
  ::shutdown(fds[0], SHUT_RD);
  ::shutdown(fds[1], SHUT_WR);
  const int flags = ::fcntl(fds[1], F_GETFL);
  ::fcntl(fds[1], F_SETFL, flags & ~O_NONBLOCK);  // the child sees an ordinary blocking input
  return Channel{Fd(fds[0]), Fd(fds[1])};
}

// [SECTION] environment

std::string env_name(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}

std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  std::set<std::string> replaced;
  for (const auto& e : extra) replaced.insert(env_name(e));
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry(*e);
    if (replaced.count(env_name(entry)) == 0) out.push_back(std::move(entry));
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

std::vector<char*> c_strings(std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (auto& s : items) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// [SECTION] spawning

// The program to start: argv[0] itself when it names a path, else its place
// on PATH (found by us, so that an empty PATH entry never means the current
// folder).
Result<std::string> program_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  auto found = find_program(name, path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
  if (!found) return system_error("Could not start " + name, ENOENT);
  return found->string();
}

struct Spawned {
  pid_t pid = 0;
  bool own_group = false;
};

Result<Spawned> spawn(const std::string& program, const std::vector<std::string>& argv,
                      const ProcessOptions& options, int in_fd, int out_fd, int err_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);

  // Whatever this process blocks or ignores (SIGPIPE, for the network code)
  // is not the child's business.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // A child that may be killed at a time-out leads a group of its own, so
  // that whatever it started goes with it.
  const bool own_group = options.timeout.has_value() || options.stop.stop_possible();
  if (own_group) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<std::string> args = argv;
  std::vector<std::string> env = child_environment(options.extra_env);
  auto arg_ptrs = c_strings(args);
  auto env_ptrs = c_strings(env);
  pid_t pid = 0;
  const int rc =
      ::posix_spawn(&pid, program.c_str(), &actions, &attr, arg_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return system_error("Could not start " + argv[0], rc);
  return Spawned{pid, own_group};
}

// [SECTION] collecting output

// How often a wait looks at the stop token: a stop is rare (the program ends
// while a dialog is open), so a short poll beats a wake-up pipe.
constexpr int kStopCheckMs = 50;

// Reads both outputs and writes the input until the outputs close, the
// deadline passes or a stop is asked for. False at the deadline or the stop.
bool exchange(int out_fd, int err_fd, Fd in, const ProcessOptions& options,
              std::optional<Clock::time_point> deadline, ProcessOutput& result) {
  const std::string_view input = options.input ? std::string_view(*options.input) : "";
  std::size_t written = 0;
  if (input.empty()) in.reset();
  std::array<pollfd, 3> polls{pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0},
                              pollfd{in.get(), POLLOUT, 0}};
  char buf[8192];
  while (polls[0].fd >= 0 || polls[1].fd >= 0) {
    int wait_ms = -1;
    if (deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return false;
      wait_ms = static_cast<int>(std::min<long long>(left, 1000));
    }
    if (options.stop.stop_requested()) return false;
    if (options.stop.stop_possible())
      wait_ms = wait_ms < 0 ? kStopCheckMs : std::min(wait_ms, kStopCheckMs);
    polls[2].fd = in.get();
    const int ready = ::poll(polls.data(), polls.size(), wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;  // the wait still reaps the child
    }
    if (polls[2].fd >= 0 && polls[2].revents != 0) {
      const ssize_t n = ::send(in.get(), input.data() + written, input.size() - written,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) written += static_cast<std::size_t>(n);
      // Done, or the child will not read any more of it.
      if (written == input.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) in.reset();
    }
    for (int i = 0; i < 2; ++i) {
      if (polls[i].fd < 0 || polls[i].revents == 0) continue;
      const ssize_t n = ::read(polls[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        polls[i].fd = -1;  // poll skips negative descriptors
        continue;
      }
      const auto size = static_cast<std::size_t>(n);
      if (i == 0) {
        const std::size_t room = options.max_out - std::min(options.max_out, result.out.size());
        result.out.append(buf, std::min(size, room));
        if (size > room) result.out_cut = true;
      } else {
        result.err.append(buf, size);
        if (result.err.size() > options.max_err) {
          result.err.erase(0, result.err.size() - options.max_err);
        }
      }
    }
  }
  return true;
}

// [SECTION] waiting

void kill_child(const Spawned& child) {
  ::kill(child.own_group ? -child.pid : child.pid, SIGKILL);
}

// Waits for the child to end; kills it once the deadline has passed. Outputs
// closed before it ended only when it closed them itself, so this is short.
Result<int> reap(const Spawned& child, std::optional<Clock::time_point> deadline, bool& timed_out) {
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(child.pid, &status, deadline ? WNOHANG : 0);
    if (r == child.pid) return status;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return system_error("Could not wait for the child process", errno);
    if (deadline && Clock::now() >= *deadline) {
      timed_out = true;
      kill_child(child);
      deadline.reset();  // now a plain wait: a killed child ends at once
      continue;
    }
    ::poll(nullptr, 0, 5);
  }
}

}  // namespace

// [SECTION] run_process

Result<ProcessOutput> run_process(const std::vector<std::string>& argv,
                                  const ProcessOptions& options) {
  if (argv.empty()) return Error("no program to run");
  auto program = program_path(argv[0]);
  if (!program) return program.error();
  auto out = make_pipe();
  if (!out) return out.error();
  auto err = make_pipe();
  if (!err) return err.error();
  std::optional<Channel> in;
  if (options.input) {
    auto made = make_input_channel();
    if (!made) return made.error();
    in.emplace(std::move(*made));
  }

  auto child =
      spawn(*program, argv, options, in ? in->child.get() : -1, out->child.get(), err->child.get());
  if (!child) return child.error();
  out->child.reset();
  err->child.reset();
  if (in) in->child.reset();

  std::optional<Clock::time_point> deadline;
  if (options.timeout) deadline = Clock::now() + *options.timeout;
  ProcessOutput result;
  Fd input = in ? std::move(in->parent) : Fd();
  if (!exchange(out->parent.get(), err->parent.get(), std::move(input), options, deadline,
                result)) {
    if (options.stop.stop_requested()) {
      result.stopped = true;
    } else {
      result.timed_out = true;
    }
    kill_child(*child);
    deadline.reset();
  }
  bool killed_in_wait = false;
  auto status = reap(*child, deadline, killed_in_wait);
  if (!status) return status.error();
  result.timed_out = result.timed_out || killed_in_wait;
  if (WIFEXITED(*status)) {
    result.exit_code = WEXITSTATUS(*status);
  } else if (WIFSIGNALED(*status)) {
    result.signal = WTERMSIG(*status);
  }
  return result;
}

}  // namespace quorvil
