#pragma once
// Runs a program as a child process for the tests: feeds its standard input, sets its working
// directory and environment, and captures its exit status, standard output and standard error
// exactly. A process that runs out of time is killed together with its process group.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace test_support {

/// How a child process is run.
struct ProcessOptions {
  std::string input;  ///< written to standard input, which is then closed; empty: /dev/null
  std::string cwd;    ///< the working directory; empty: the test's own
  /// Changes to the inherited environment, in order: NAME=VALUE sets NAME, a bare NAME removes it.
  std::vector<std::string> environment;
  double timeoutSeconds = 0;  ///< the process is killed after this long; 0: no limit
};

/// What a finished child process left behind.
struct ProcessResult {
  int status = -1;        ///< the exit status, or -1 when a signal ended the process
  int signal = 0;         ///< the signal that ended the process, or 0
  bool timedOut = false;  ///< the process was killed because it ran out of time
  std::string out;        ///< everything written to standard output
  std::string err;        ///< everything written to standard error
  long maxRssKiB = -1;    ///< the peak resident memory of the process and its children, in KiB
};

/// Prints a result (the first 4000 bytes of each stream) for a failed expectation.
inline std::ostream& operator<<(std::ostream& os, const ProcessResult& r) {
  os << "status " << r.status << " signal " << r.signal << (r.timedOut ? " (timed out)" : "")
     << "\n--- stdout ---\n"
     << r.out.substr(0, 4000) << "\n--- stderr ---\n"
     << r.err.substr(0, 4000);
  return os;
}

/// Seconds of a clock that only goes forward.
inline double monotonicSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

/// The environment of this process with changes applied (see ProcessOptions::environment).
inline std::vector<std::string> changedEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  for (const std::string& change : changes) {
    const std::string prefix = change.substr(0, change.find('=')) + "=";
    env.erase(std::remove_if(
                  env.begin(), env.end(),
                  [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; }),
              env.end());
    if (change.find('=') != std::string::npos) env.push_back(change);
  }
  return env;
}

/// Runs argv (argv[0] searched in PATH when it has no '/') in its own process group as options
/// say, and waits for it to end. Throws when the process cannot be started, also when the
/// working directory cannot be entered.
inline ProcessResult runProcess(const std::vector<std::string>& argv,
                                const ProcessOptions& options = ProcessOptions()) {
  if (argv.empty()) throw std::invalid_argument("runProcess: empty argv");
  int inPipe[2] = {-1, -1}, outPipe[2], errPipe[2];
  if ((!options.input.empty() && pipe2(inPipe, O_CLOEXEC) != 0) || pipe2(outPipe, O_CLOEXEC) != 0 ||
      pipe2(errPipe, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("pipe: ") + strerror(errno));
  // Writes of input take what fits in the pipe, so that output can be read in between.
  if (inPipe[1] >= 0) fcntl(inPipe[1], F_SETFL, O_NONBLOCK);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.input.empty()) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  }
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A process group of its own, so that a timeout ends what the child started as well; and
  // SIGPIPE as the child would have it, whatever the test did with it.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const std::vector<std::string> env = changedEnvironment(options.environment);
  std::vector<char*> envp;
  for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (inPipe[0] >= 0) close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    if (inPipe[1] >= 0) close(inPipe[1]);
    close(outPipe[0]);
    close(errPipe[0]);
    throw std::runtime_error("posix_spawn " + argv[0] +
                             (options.cwd.empty() ? "" : " in " + options.cwd) + ": " +
                             strerror(rc));
  }

  // A child that exits without reading its input must not end the test with SIGPIPE.
  struct sigaction ignore = {}, previous;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);

  ProcessResult result;
  size_t written = 0;
  int inFd = inPipe[1], outFd = outPipe[0], errFd = errPipe[0];
  const bool limited = options.timeoutSeconds > 0;
  const double deadline = monotonicSeconds() + options.timeoutSeconds;
  // Input and output move together, so that a child that writes a lot before it has read
  // everything cannot block on a full pipe.
  while (inFd >= 0 || outFd >= 0 || errFd >= 0) {
    const double left = deadline - monotonicSeconds();
    if (limited && !result.timedOut && left <= 0) {
      result.timedOut = true;
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      if (inFd >= 0) {
        close(inFd);
        inFd = -1;
      }
    }
    pollfd fds[3];
    int count = 0;
    if (inFd >= 0) fds[count++] = {inFd, POLLOUT, 0};
    if (outFd >= 0) fds[count++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[count++] = {errFd, POLLIN, 0};
    const int wait = result.timedOut ? 1000
                     : limited       ? static_cast<int>(std::min(left, 60.0) * 1000) + 1
                                     : -1;
    const int ready = poll(fds, count, wait);
    if (ready < 0 && errno != EINTR) break;
    if (ready == 0 && result.timedOut) break;  // a grandchild keeps the pipe open
    for (int k = 0; k < count && ready > 0; ++k) {
      if (fds[k].revents == 0) continue;
      const int fd = fds[k].fd;
      if (fd == inFd) {
        ssize_t n = write(fd, options.input.data() + written, options.input.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == options.input.size()) {
          close(inFd);
          inFd = -1;
        }
      } else {
        char buffer[65536];
        ssize_t n = read(fd, buffer, sizeof buffer);
        const bool isOut = fd == outFd;
        if (n > 0) {
          (isOut ? result.out : result.err).append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          close(fd);
          (isOut ? outFd : errFd) = -1;
        }
      }
    }
  }
  if (inFd >= 0) close(inFd);
  if (outFd >= 0) close(outFd);
  if (errFd >= 0) close(errFd);
  sigaction(SIGPIPE, &previous, nullptr);

  int status = 0;
  rusage usage = {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.maxRssKiB = usage.ru_maxrss;
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace test_support

/// The process runner as the sajson unit tests know it, with standard input and nothing else.
namespace test_process {

/// What a finished child process left behind.
struct ProcessResult {
  int exitStatus = -1;  ///< the exit status, or -1 when a signal ended the process
  int termSignal = 0;   ///< the signal that ended the process, or 0
  std::string out;      ///< everything written to standard output
  std::string err;      ///< everything written to standard error
};

/// Runs argv (a path) with input on its standard input and waits for it to end.
inline ProcessResult runProcess(const std::vector<std::string>& argv,
                                const std::string& input = std::string()) {
  test_support::ProcessOptions options;
  options.input = input;
  test_support::ProcessResult r = test_support::runProcess(argv, options);
  return {r.status, r.signal, std::move(r.out), std::move(r.err)};
}

}  // namespace test_process
