// The real binary run with no terminal at all, as a script or a package's
// post-install step would run it: a new session without a controlling
// terminal, standard input from given bytes, standard output and standard
// error each kept apart. Owns nothing between runs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// How a plain run ended and what it wrote.
struct PlainRun {
  bool exited = false;
  int exit_code = -1;
  int signal = 0;  // the signal that ended it, when not exited
  std::string standard_output;
  std::string standard_error;
};

// Runs argv (argv[0] a path) in working_directory with input as its whole
// standard input. Extra NAME=value entries join the environment.
PlainRun RunWithoutTerminal(const std::vector<std::string>& argv,
                            const std::filesystem::path& working_directory,
                            const std::string& input = "",
                            const std::vector<std::string>& environment = {});
