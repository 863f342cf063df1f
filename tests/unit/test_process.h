#pragma once
// Runs a program as a child process for tests: feeds its standard input and
// captures its standard output, standard error and exit status.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace test_process {

/// What a finished child process left behind.
struct ProcessResult {
  int exitStatus = -1;  ///< the exit status, or -1 when a signal ended the process
  int termSignal = 0;   ///< the signal that ended the process, or 0
  std::string out;      ///< everything written to standard output
  std::string err;      ///< everything written to standard error
};

/// Runs argv[0] (a path, not searched in PATH) with argv, writes input to its
/// standard input, then closes it, and waits for the process to end.
inline ProcessResult runProcess(const std::vector<std::string>& argv,
                                const std::string& input = std::string()) {
  if (argv.empty()) throw std::invalid_argument("runProcess: empty argv");

  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 ||
      pipe2(errPipe, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("pipe: ") + strerror(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    close(inPipe[1]);
    close(outPipe[0]);
    close(errPipe[0]);
    throw std::runtime_error("posix_spawn " + argv[0] + ": " + strerror(rc));
  }

  // A child that exits without reading its input must not kill the test with SIGPIPE.
  struct sigaction ignore = {}, previous;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);

  ProcessResult result;
  size_t written = 0;
  int inFd = inPipe[1];
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  }
  int outFd = outPipe[0], errFd = errPipe[0];
  // Input and output move together, so that a child that writes a lot before
  // it has read everything cannot block on a full pipe.
  while (inFd >= 0 || outFd >= 0 || errFd >= 0) {
    pollfd fds[3];
    int count = 0;
    if (inFd >= 0) fds[count++] = {inFd, POLLOUT, 0};
    if (outFd >= 0) fds[count++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[count++] = {errFd, POLLIN, 0};
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < count; ++k) {
      if (fds[k].revents == 0) continue;
      int fd = fds[k].fd;
      if (fd == inFd) {
        ssize_t n = write(fd, input.data() + written, input.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        if (n < 0 || written == input.size()) {
          close(inFd);
          inFd = -1;
        }
      } else {
        char buffer[65536];
        ssize_t n = read(fd, buffer, sizeof buffer);
        std::string& sink = fd == outFd ? result.out : result.err;
        if (n > 0) {
          sink.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          close(fd);
          (fd == outFd ? outFd : errFd) = -1;
        }
      }
    }
  }
  sigaction(SIGPIPE, &previous, nullptr);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.termSignal = WTERMSIG(status);
  }
  return result;
}

}  // namespace test_process
