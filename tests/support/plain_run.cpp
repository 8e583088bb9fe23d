// Plain runs: the child's output streams are files in a scratch directory of
// their own, so a run that writes much cannot block on a pipe nobody reads;
// its input is a pipe, written by the test.
#include "support/plain_run.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/scratch_directory.h"

extern char** environ;

namespace {

// True when every directory from path up to the root lets others through and
// path itself lets them run it.
bool OthersMayRun(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  if (error) return false;
  for (std::filesystem::path step = full;; step = step.parent_path()) {
    struct stat status {};
    if (stat(step.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) return false;
    if (step == step.root_path() || step.parent_path() == step) return true;
  }
}

// A directory of the process's own under the temporary directory, which
// others may pass through, removed with everything in it at the end.
struct SharedBinaries {
  std::filesystem::path directory;
  ~SharedBinaries() {
    std::error_code ignored;
    if (!directory.empty()) std::filesystem::remove_all(directory, ignored);
  }
};

}  // namespace

std::string RunnableByOthers(const std::string& program) {
  if (OthersMayRun(program)) return program;
  static SharedBinaries shared;
  std::error_code error;
  if (shared.directory.empty()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kalvor-binaries-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr || chmod(pattern.c_str(), 0755) != 0) return "";
    shared.directory = pattern;
  }
  const std::filesystem::path copy = shared.directory / std::filesystem::path(program).filename();
  if (!std::filesystem::exists(copy, error)) {
    std::filesystem::copy_file(program, copy, error);
    if (error || chmod(copy.c_str(), 0755) != 0) return "";
  }
  return copy.string();
}

PlainChild::PlainChild(const std::vector<std::string>& argv,
                       const std::filesystem::path& working_directory,
                       const std::vector<std::string>& environment,
                       const std::optional<ChildUser>& user)
    : streams_(std::make_unique<ScratchDirectory>()) {
  // A child that ends without reading its input must not end the test.
  signal(SIGPIPE, SIG_IGN);
  const std::string out = (streams_->Path() / "out").string();
  const std::string err = (streams_->Path() / "err").string();
  // Another user runs a copy where the build lies in a private directory.
  std::vector<std::string> arguments = argv;
  if (user && !arguments.empty()) arguments[0] = RunnableByOthers(arguments[0]);
  std::vector<char*> args;
  for (const std::string& arg : arguments) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.push_back(*entry);
  entries.insert(entries.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  // Made here, so that the test can read them from the start.
  const int output_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int error_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int pipe_ends[2] = {-1, -1};
  const bool ready = output_fd >= 0 && error_fd >= 0 && pipe2(pipe_ends, O_CLOEXEC) == 0;
  const pid_t child = ready ? fork() : -1;
  if (child == 0) {
    setsid();  // no controlling terminal: /dev/tty cannot be opened
    dup2(pipe_ends[0], STDIN_FILENO);
    dup2(output_fd, STDOUT_FILENO);
    dup2(error_fd, STDERR_FILENO);
    // The test's own dispositions must not reach the program.
    signal(SIGPIPE, SIG_DFL);
    // Groups first, while the child may still change them; a failure must
    // not leave it running as root.
    if (user && (setgroups(user->groups.size(), user->groups.data()) != 0 ||
                 setgid(user->gid) != 0 || setuid(user->uid) != 0)) {
      _exit(125);
    }
    if (!working_directory.empty() && chdir(working_directory.c_str()) != 0) _exit(126);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  for (const int fd : {output_fd, error_fd, pipe_ends[0]}) {
    if (fd >= 0) close(fd);
  }
  if (child < 0) {
    if (pipe_ends[1] >= 0) close(pipe_ends[1]);
    return;
  }
  input_ = pipe_ends[1];
  pid_ = child;
}

PlainChild::~PlainChild() {
  if (pid_ > 0) {
    if (!end_status_) kill(pid_, SIGKILL);  // once reaped, the number may be another's
    Finish();
  }
}

bool PlainChild::Write(const std::string& bytes) {
  std::size_t written = 0;
  while (input_ >= 0 && written < bytes.size()) {
    const ssize_t n = write(input_, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return input_ >= 0;
}

void PlainChild::CloseInput() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

std::string PlainChild::Output() const { return streams_->ReadFile("out"); }

bool PlainChild::WaitForOutput(const std::string& text, std::chrono::milliseconds deadline) const {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (Output().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool PlainChild::WaitForEnd(std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (pid_ > 0 && !end_status_) {
    int status = 0;
    const pid_t ended = waitpid(pid_, &status, WNOHANG);
    if (ended == pid_) {
      end_status_ = status;
    } else if (ended < 0 && errno != EINTR) {
      return false;
    } else if (std::chrono::steady_clock::now() > until) {
      return false;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return end_status_.has_value();
}

PlainRun PlainChild::Finish(bool keep_input) {
  PlainRun run;
  if (!keep_input) CloseInput();
  if (pid_ <= 0) return run;
  int status = end_status_.value_or(0);
  while (!end_status_ && waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) break;
  }
  end_status_.reset();
  pid_ = -1;
  CloseInput();
  run.exited = WIFEXITED(status);
  run.exit_code = run.exited ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.standard_output = streams_->ReadFile("out");
  run.standard_error = streams_->ReadFile("err");
  return run;
}

PlainRun RunWithoutTerminal(const std::vector<std::string>& argv,
                            const std::filesystem::path& working_directory,
                            const std::string& input, const std::vector<std::string>& environment,
                            const std::optional<ChildUser>& user) {
  PlainChild child(argv, working_directory, environment, user);
  if (!child.Started()) return PlainRun{};
  // Taken by the pipe whole (the inputs here are small), or cut short when
  // the program ends without reading it.
  child.Write(input);
  return child.Finish();
}

bool DiesBeforeItsStartUnder(const std::string& program, const std::string& limit) {
  const PlainRun version = RunWithoutTerminal(
      {"/bin/sh", "-c", "ulimit " + limit + " && exec \"$0\" --version", program}, "/");
  return !version.exited;
}
