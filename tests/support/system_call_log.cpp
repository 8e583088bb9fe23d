// A strace log read line by line: the tally of a run, the count of system
// calls per echoed key, and the run in a pseudo-terminal that makes the log.
#include "support/system_call_log.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>

#include <cctype>
#include <chrono>
#include <sstream>
#include <vector>

#include "support/pty_terminal.h"
#include "support/run_table.h"
#include "support/scratch_directory.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds kDeadline(20000);

// The line of a `strace -f` log without its process id in front.
std::string_view WithoutPid(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) ++at;
  while (at < line.size() && line[at] == ' ') ++at;
  return line.substr(at);
}

// The name of the call a line records, or empty when it records none (a
// signal, an exit, the second half of a call split by another process).
std::string CallName(std::string_view line) {
  const std::string_view text = WithoutPid(line);
  std::size_t end = 0;
  while (end < text.size() &&
         (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) {
    ++end;
  }
  if (end == 0 || end >= text.size() || text[end] != '(') return "";
  if (!std::islower(static_cast<unsigned char>(text[0])) && text[0] != '_') return "";
  return std::string(text.substr(0, end));
}

// True when the process is blocked in a call that waits for input; under
// strace it also stops briefly at every call's entry and exit, so a caller
// asks twice.
bool WaitingForInput(pid_t pid) {
  const long call = SystemCallOf(pid);
  return call == SYS_poll || call == SYS_ppoll || call == SYS_read || call == SYS_select ||
         call == SYS_pselect6 || call == SYS_epoll_wait || call == SYS_epoll_pwait;
}

testing::AssertionResult AwaitWaiting(pid_t pid) {
  const Clock::time_point give_up = Clock::now() + kDeadline;
  int seen = 0;
  while (seen < 2) {
    if (Clock::now() >= give_up)
      return testing::AssertionFailure() << "kalvor never waited for a key";
    seen = WaitingForInput(pid) ? seen + 1 : 0;
    poll(nullptr, 0, 5);
  }
  return testing::AssertionSuccess();
}

}  // namespace

SystemCallTally TallyCalls(std::string_view log) {
  SystemCallTally tally;
  std::istringstream stream{std::string(log)};
  for (std::string line; std::getline(stream, line);) {
    const std::string name = CallName(line);
    if (name.empty()) continue;
    ++tally.calls;
    ++tally.by_name[name];
    const std::string_view call = WithoutPid(line);
    if (name == "getdents64" && call.ends_with(" = 0")) ++tally.directory_scans;
    if (name == "write" && call.size() > 6 && !call.starts_with("write(0,") &&
        !call.starts_with("write(1,") && !call.starts_with("write(2,")) {
      ++tally.file_writes;
    }
  }
  return tally;
}

EchoCallCount CountEchoCalls(std::string_view log, std::string_view keys) {
  EchoCallCount count;
  if (keys.size() < 2) {
    count.problem = "at least two keys are needed";
    return count;
  }
  std::vector<std::string> lines;
  std::istringstream stream{std::string(log)};
  for (std::string line; std::getline(stream, line);) lines.push_back(line);

  std::size_t next_key = 0;
  bool counting = false;
  for (const std::string& line : lines) {
    const std::string name = CallName(line);
    if (name.empty()) continue;
    const std::string echo = std::string("write(1, \"") + keys[next_key] + "\", 1)";
    const bool is_echo = WithoutPid(line).starts_with(echo);
    if (counting) {
      ++count.calls;
      ++count.by_name[name];
    }
    if (is_echo) {
      counting = true;
      if (++next_key == keys.size()) break;
    }
  }
  if (next_key < keys.size()) {
    count = EchoCallCount{};
    count.problem = std::string("the echo of key ") + std::to_string(next_key + 1) + " (" +
                    keys[next_key] + ") is not in the log";
    return count;
  }
  count.keys = static_cast<int>(keys.size()) - 1;
  return count;
}

EchoCallCount MeasureEchoCalls(const std::string& binary, const std::string& strace,
                               std::string_view keys) {
  EchoCallCount failed;
  ScratchDirectory directory;
  if (directory.Path().empty()) {
    failed.problem = "no scratch directory";
    return failed;
  }
  directory.WriteFile("DBRIDGE.CFG", kTwoAreaConfiguration);
  directory.WriteFile("REDOVO.CNF", kTwoAreaOldTarget);
  const std::string log = (directory.Path() / "strace.log").string();

  PtyTerminal terminal;
  PtyOptions options;
  options.working_directory = directory.Path();
  // strace leads the terminal's session; kalvor is its child, in its
  // foreground process group, and gets the typed keys.
  if (auto r = terminal.Start({strace, "-f", "-qq", "-o", log, binary}, options); !r) {
    failed.problem = r.message();
    return failed;
  }
  auto fail = [&](const testing::AssertionResult& r) {
    failed.problem = r.message();
    const std::size_t cut = failed.problem.find('\n');
    if (cut != std::string::npos) failed.problem.resize(cut);
    return failed;
  };
  const RunStep overwrite = kTwoAreaRun[0];
  if (auto r = AnswerSteps(terminal, {&overwrite, 1}, kDeadline); !r) return fail(r);
  if (auto r = terminal.WaitForText(kTwoAreaRun[1].prompt, kDeadline); !r) return fail(r);
  const pid_t kalvor = OnlyChildOf(terminal.Pid());
  if (kalvor <= 0) {
    failed.problem = "kalvor is not strace's child";
    return failed;
  }
  for (const char key : keys) {
    // Each key comes once kalvor waits for it, as at an operator's pace.
    if (auto r = AwaitWaiting(kalvor); !r) return fail(r);
    const std::size_t shown = terminal.Transcript().size();
    if (auto r = terminal.Type(std::string(1, key)); !r) return fail(r);
    auto echoed = [&] { return terminal.Transcript().find(key, shown) != std::string::npos; };
    if (auto r = terminal.WaitUntil(echoed, "the key's echo", kDeadline); !r) return fail(r);
  }
  if (auto r = AwaitWaiting(kalvor); !r) return fail(r);
  kill(kalvor, SIGTERM);
  if (auto r = terminal.WaitForExit(kDeadline); !r) return fail(r);
  const std::string text = ReadFileBytes(log);
  EchoCallCount count = CountEchoCalls(text, keys);
  count.run = TallyCalls(text);
  return count;
}
