// The real binary run with no terminal at all, as a script or a package's
// post-install step would run it: a new session without a controlling
// terminal, standard input from given bytes or from a pipe the test keeps
// writing, standard output and standard error each kept apart. Owns the
// files of a child's streams while it runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The user a child runs as; the ids need not be known to /etc/passwd.
struct ChildUser {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // supplementary; empty for none
};

// How a plain run ended and what it wrote.
struct PlainRun {
  bool exited = false;
  int exit_code = -1;
  int signal = 0;  // the signal that ended it, when not exited
  std::string standard_output;
  std::string standard_error;
};

class ScratchDirectory;

// A child started without a terminal whose standard input is a pipe.
class PlainChild {
 public:
  // Starts argv (argv[0] a path) in working_directory; extra NAME=value
  // entries join the environment; as user where one is given (the test
  // must be root, and argv[0] runnable by that user). Started() tells
  // whether it worked.
  PlainChild(const std::vector<std::string>& argv, const std::filesystem::path& working_directory,
             const std::vector<std::string>& environment = {},
             const std::optional<ChildUser>& user = std::nullopt);
  ~PlainChild();
  PlainChild(const PlainChild&) = delete;
  PlainChild& operator=(const PlainChild&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // Writes bytes to the child's standard input; false when it is closed.
  bool Write(const std::string& bytes);
  // Ends the child's standard input.
  void CloseInput();
  // What it wrote to standard output so far.
  std::string Output() const;
  // Waits until its standard output holds text, for at most deadline.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds deadline) const;
  // Waits at most deadline for the child to end of itself, its input left
  // as it is; false while it still runs. Finish then tells how it ended.
  bool WaitForEnd(std::chrono::milliseconds deadline);
  // Waits for the end, its input closed first unless keep_input says not
  // to (the end must then come of itself), and gives what it wrote.
  PlainRun Finish(bool keep_input = false);

 private:
  std::unique_ptr<ScratchDirectory> streams_;
  pid_t pid_ = -1;
  int input_ = -1;
  std::optional<int> end_status_;  // the wait status, once WaitForEnd saw the end
};

// True when program dies by a signal under `ulimit limit` (such as "-v
// 3904") even for --version, which does nothing but its start's check and
// one write: the dynamic loader could not set the process up, before any of
// the program ran.
bool DiesBeforeItsStartUnder(const std::string& program, const std::string& limit);

// program itself when every user may run it where it is; else a copy in a
// directory of the test process's own that others may pass through, removed
// at the process's end; empty when it cannot be copied.
std::string RunnableByOthers(const std::string& program);

// Runs argv in working_directory with input as its whole standard input.
PlainRun RunWithoutTerminal(const std::vector<std::string>& argv,
                            const std::filesystem::path& working_directory,
                            const std::string& input = "",
                            const std::vector<std::string>& environment = {},
                            const std::optional<ChildUser>& user = std::nullopt);
