// Plain runs: the child's streams are files in a scratch directory of their
// own, so a run that writes much cannot block on a pipe nobody reads.
#include "support/plain_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/scratch_directory.h"

extern char** environ;

PlainRun RunWithoutTerminal(const std::vector<std::string>& argv,
                            const std::filesystem::path& working_directory,
                            const std::string& input, const std::vector<std::string>& environment) {
  ScratchDirectory streams;
  streams.WriteFile("in", input);
  const std::string in = (streams.Path() / "in").string();
  const std::string out = (streams.Path() / "out").string();
  const std::string err = (streams.Path() / "err").string();

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.push_back(*entry);
  entries.insert(entries.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  PlainRun run;
  const pid_t child = fork();
  if (child < 0) return run;
  if (child == 0) {
    setsid();  // no controlling terminal: /dev/tty cannot be opened
    const int input_fd = open(in.c_str(), O_RDONLY);
    const int output_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int error_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (input_fd < 0 || output_fd < 0 || error_fd < 0) _exit(126);
    dup2(input_fd, STDIN_FILENO);
    dup2(output_fd, STDOUT_FILENO);
    dup2(error_fd, STDERR_FILENO);
    if (!working_directory.empty() && chdir(working_directory.c_str()) != 0) _exit(126);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return run;
  }
  run.exited = WIFEXITED(status);
  run.exit_code = run.exited ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.standard_output = streams.ReadFile("out");
  run.standard_error = streams.ReadFile("err");
  return run;
}
