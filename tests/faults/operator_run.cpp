// The operator's side of the fault runs: the scene on disk, strace in front
// of kalvor in the pseudo-terminal, the answers of the standard run, and
// what the run leaves on the screen and in strace's log.
#include "faults/operator_run.h"

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/run_table.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // An empty or unreadable file yields an empty string here, with no error raised.
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

std::string ReadFaultData(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(FULL_RUN_DATA_DIR) / name;
  // EXPECT does not stop the caller: a missing file is recorded as a failure, and the function
  // goes on to return an empty string.
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << "missing test data " << path;
  return ReadWhole(path);
}

FaultScene::FaultScene() {
  work.WriteFile("DBRIDGE.CFG", ReadFaultData("DBRIDGE.CFG"));
  // ExpectStoppedCleanly compares the file with this same constant, so the two must stay in step.
  work.WriteFile("REDOVO.CNF", kOldTarget);
}

testing::AssertionResult StartTraced(PtyTerminal& terminal, const FaultScene& scene,
                                     const std::string& strace,
                                     const std::vector<std::string>& options) {
  // LeakSanitizer cannot work under ptrace: a sanitizer build would fail
  // for that alone.
  std::vector<std::string> argv = {
      strace, "-f", "-qq", "-y", "-o", scene.LogPath(), "-E", "ASAN_OPTIONS=detect_leaks=0"};
  // strace takes the first word that is not an option as the program to run, so the caller's
  // options must go in before the binary.
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(KALVOR_BINARY);
  PtyOptions pty;
  pty.working_directory = scene.work.Path();
  return terminal.Start(argv, pty);
}

testing::AssertionResult AnswerEveryQuestion(PtyTerminal& terminal, int& answered, int questions) {
  answered = 0;
  for (const RunStep& answer : kStandardRun) {
    // With the default of -1 this never matches and the whole table is answered; 0 returns before
    // waiting for anything.
    if (answered == questions) break;
    // Taken anew for each question, so that a failed wait can be told apart: a full kRunDeadline
    // gone is a timeout, less is a run that ended.
    const Clock::time_point asked = Clock::now();
    testing::AssertionResult shown = terminal.WaitForText(answer.prompt, kRunDeadline);
    if (!shown) {
      // Before the deadline, a failed wait means the run has ended.
      if (Clock::now() - asked >= kRunDeadline) return shown;
      // An early end counts as success, because a fault may stop the run at any question; answered
      // tells the caller how far it got.
      break;
    }
    testing::AssertionResult typed = terminal.Type(answer.keys);
    if (!typed) return typed;
    ++answered;
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult AnswerUntilTheEnd(PtyTerminal& terminal, int& answered) {
  testing::AssertionResult asked = AnswerEveryQuestion(terminal, answered);
  if (!asked) return asked;
  return terminal.WaitForExit(kRunDeadline);
}

testing::AssertionResult AnswerUntilShown(PtyTerminal& terminal, std::string_view prompt) {
  for (const RunStep& answer : kStandardRun) {
    testing::AssertionResult shown = terminal.WaitForText(answer.prompt, kRunDeadline);
    // Tested before typing, so the wanted prompt stays unanswered. Unlike in AnswerEveryQuestion,
    // a run that ends early is a failure here.
    if (!shown || answer.prompt == prompt) return shown;
    testing::AssertionResult typed = terminal.Type(answer.keys);
    if (!typed) return typed;
  }
  return testing::AssertionFailure() << "the standard run asks no \"" << prompt << "\"";
}

std::vector<std::string> ReadLog(const FaultScene& scene) {
  std::vector<std::string> lines;
  std::stringstream text(ReadWhole(scene.LogPath()));
  std::string line;
  while (std::getline(text, line)) lines.push_back(line);
  return lines;
}

std::string ReportOnScreen(const PtyTerminal& terminal) {
  const std::regex report("Runtime error [0-9]{3} at [0-9A-F]{4}:[0-9A-F]{4}\\.");
  std::smatch found;
  for (int row = 1; row <= terminal.Rows(); ++row) {
    // The match holds iterators into this string, so the row needs a name that outlives the
    // search; found.str() then copies the text out.
    const std::string text = terminal.Row(row);
    if (std::regex_search(text, found, report)) return found.str();
  }
  return "";
}

std::string ExplanationOnScreen(const PtyTerminal& terminal, int code) {
  // The code is not padded here, while the report pads it to three digits: 5 gives "(run-time
  // error 5)" but "Runtime error 005".
  const std::string ending = " (run-time error " + std::to_string(code) + ")";
  for (int row = 1; row <= terminal.Rows(); ++row) {
    if (!terminal.Row(row).starts_with("kalvor: ")) continue;
    // A line longer than the screen goes on in the rows below.
    std::string text;
    for (int next = row; next <= terminal.Rows(); ++next) {
      const std::string part = terminal.Row(next);
      text += part;
      // A blank in the last column means the message ended in this row; otherwise the next row is
      // joined on without a separator.
      if (part.back() == ' ') break;
    }
    text.erase(text.find_last_not_of(' ') + 1);
    // A message with another code does not end the search; later rows may still hold the right
    // one.
    if (text.ends_with(ending)) return text;
  }
  return "";
}

// Call this once the run has ended. Every check is an EXPECT, so one failure does not hide the
// others.
void ExpectStoppedCleanly(const PtyTerminal& terminal, const FaultScene& scene, int code,
                          const std::vector<std::string>& entries) {
  EXPECT_TRUE(terminal.End().exited) << "killed by signal " << terminal.End().signal;
  EXPECT_EQ(terminal.End().exit_code, code) << terminal.ScreenDump();
  char expected[32];
  std::snprintf(expected, sizeof expected, "Runtime error %03d at ", code);
  EXPECT_TRUE(ReportOnScreen(terminal).starts_with(expected))
      << "no report \"" << expected << "XXXX:XXXX.\"\n"
      << terminal.ScreenDump();
  EXPECT_NE(ExplanationOnScreen(terminal, code), "") << "no plain explanation\n"
                                                     << terminal.ScreenDump();
  EXPECT_EQ(scene.work.ReadFile("REDOVO.CNF"), kOldTarget);
  // The whole listing is compared, so a leftover temporary file fails the test just as a missing
  // file does.
  EXPECT_EQ(scene.work.Entries(), entries);
}

bool ScreenShows(const PtyTerminal& terminal, const std::string& text) {
  for (int row = 1; row <= terminal.Rows(); ++row) {
    // Rows are searched one by one, so a text that wraps onto the next row is not found.
    if (terminal.Row(row).find(text) != std::string::npos) return true;
  }
  return false;
}

testing::AssertionResult StartInScene(PtyTerminal& terminal, const FaultScene& scene,
                                      const std::vector<std::string>& argv) {
  PtyOptions options;
  options.working_directory = scene.work.Path();
  return terminal.Start(argv, options);
}

std::vector<TracedCall> CallsInLog(const std::vector<std::string>& lines) {
  std::vector<TracedCall> calls;
  for (const std::string& line : lines) {
    // With -f, lines may start with a process number, which is skipped: "1234 write(...)" is read
    // from "write".
    std::size_t at = line.find_first_not_of("0123456789");
    if (at == std::string::npos) continue;
    at = line.find_first_not_of(' ', at);  // strace pads the process number
    if (at == std::string::npos) continue;
    if (line.compare(at, 3, "+++") == 0) {
      // The death has a line of its own, after the call it interrupted, so the mark goes on the
      // last call collected.
      if (line.find("killed by SIGKILL") != std::string::npos && !calls.empty())
        calls.back().killed = true;
      continue;
    }
    const std::size_t open = line.find('(', at);
    if (open == std::string::npos) continue;
    TracedCall call;
    call.name = line.substr(at, open - at);
    // Drops signal lines and "<... write resumed>" lines, so a call that strace splits in two is
    // counted once, at its start.
    if (call.name.empty() || call.name.find_first_of(" -") != std::string::npos) continue;
    // "7</dir/#123>(deleted)" or "AT_FDCWD</dir>": the path between < and >.
    const std::size_t first_end = line.find_first_of(",)", open);
    const std::size_t path_start = line.find('<', open);
    if (path_start != std::string::npos && path_start < first_end) {
      const std::size_t path_end = line.find('>', path_start);
      if (path_end != std::string::npos)
        call.descriptor = line.substr(path_start + 1, path_end - path_start - 1);
    }
    call.injected = line.ends_with("(INJECTED)");
    calls.push_back(call);
  }
  return calls;
}

bool InDirectory(const TracedCall& call, const std::filesystem::path& directory) {
  // strace shows resolved paths, so symbolic links in directory are resolved too. The directory
  // must still exist, or canonical throws.
  const std::string inside = std::filesystem::canonical(directory).string();
  // The added slash keeps a sibling out: "/tmp/ab" is not inside "/tmp/a".
  return call.descriptor == inside || call.descriptor.starts_with(inside + "/");
}

bool HitOrAimAgain(const std::vector<TracedCall>& calls, bool TracedCall::*flag,
                   const std::function<bool(const TracedCall&)>& accepted, FaultAim& aim) {
  int count = 0, accepted_count = 0, wanted_at = 0;
  const TracedCall* struck = nullptr;
  for (const TracedCall& call : calls) {
    if (call.name != aim.name) continue;
    ++count;
    // count runs over all calls of the name, accepted_count over the accepted ones; wanted_at thus
    // turns the kth accepted call into the number strace counts by.
    if (accepted(call) && ++accepted_count == aim.kth) wanted_at = count;
    if (call.*flag) {
      struck = &call;
      // Calls after the struck one are left out, so accepted_count says which accepted call the
      // fault reached.
      break;
    }
  }
  if (struck != nullptr && accepted(*struck) && accepted_count == aim.kth) return true;
  // If the kth accepted call was seen, its own position is the new aim. If not, the aim moves on
  // by the number still lacking: nth 5, kth 3 and one accepted call seen give 7.
  aim.nth = wanted_at != 0 ? wanted_at : aim.nth + (aim.kth - accepted_count);
  return false;
}
