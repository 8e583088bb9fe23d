// kalvor --batch, the built binary with no terminal on any stream: the
// answers as lines of standard input, a plain transcript on standard output,
// and every end of a run as the interactive run has it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "support/plain_run.h"
#include "support/run_table.h"
#include "support/scratch_directory.h"

namespace {

using std::chrono::seconds;

// Long enough for any machine, so that only a run that would never end
// fails on it.
constexpr seconds kEndDeadline(30);

constexpr char kOldTarget[] = "; the old REDOVO.CNF\r\n1000\r\n";

PlainRun Batch(const ScratchDirectory& directory, const std::string& input) {
  return RunWithoutTerminal({KALVOR_BINARY, "--batch"}, directory.Path(), input,
                            {"LC_ALL=C.UTF-8"});
}

// The answers of the interactive full run (a new origin, Enter refused at the
// level, three areas), typed as lines: the same REDOVO.CNF comes out.
TEST(Batch, ACompleteRunWritesWhatTheOperatorWouldAndATranscript) {
  ScratchDirectory directory;
  directory.WriteFile("DBRIDGE.CFG", ReadData("full_run/DBRIDGE.CFG"));
  const PlainRun run = Batch(directory, "n\nHarbour Lights BBS - Halifax\n\n10\n\r\n20\n  50\n");
  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(run.exit_code, 0) << run.standard_output << run.standard_error;
  EXPECT_EQ(directory.ReadFile("REDOVO.CNF"), ReadData("full_run/expected_REDOVO.CNF"));
  EXPECT_EQ(directory.Entries(), (std::vector<std::string>{"DBRIDGE.CFG", "REDOVO.CNF"}));
  EXPECT_EQ(run.standard_error, "");
  const std::string& out = run.standard_output;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "an escape sequence on standard output";
  EXPECT_EQ(out.find('\r'), std::string::npos);
  // Each question as shown, then the answer taken; the notes; the result.
  const std::vector<std::string> in_order = {
      "NETMAIL Origin line will be :\n",
      "Harbour Lights BBS    -    Is this ok ? n\n",
      "Enter the new ORIGIN line :\nHarbour Lights BBS - Halifax\n",
      "Enter a DEFAULT echomail security level :\n",
      "Enter a DEFAULT echomail security level : 10\n",
      "Echo Area | FIDONEWS | What security level <10> ?\n",
      "Echo Area | TECHTALK | What security level <10> ? 20\n",
      "Echo Area | CHESS | What security level <10> ?   50\n",
      std::string(NotesPromptOf(1).text) + "\n",
      "press any key\n",
      std::string(kLastNotesPrompt) + "\n",
      "REDOVO.CNF written: 69 lines, 3 echo areas\n",
  };
  std::size_t at = 0;
  for (const std::string& part : in_order) {
    SCOPED_TRACE(part);
    const std::size_t found = out.find(part, at);
    ASSERT_NE(found, std::string::npos) << out;
    at = found + part.size();
  }
  EXPECT_EQ(at, out.size()) << "after the result line: " << out.substr(at);
}

// The screen cuts a name too long for the area prompt's row; the transcript,
// which has no row to fit, keeps it whole, and the level too.
TEST(Batch, TheTranscriptKeepsLongNamesWhole) {
  ScratchDirectory directory;
  directory.WriteFile("DBRIDGE.CFG",
                      "ECHO AREA 1 ATLANTIC_WEATHER C:\\DB\\W\\\r\n"
                      "ECHO AREA 2 INTERNATIONAL_AMATEUR_RADIO_NET C:\\DB\\H\\\r\n");
  const PlainRun run = Batch(directory, "123456789012345\n\n\n");
  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(run.exit_code, 0) << run.standard_output << run.standard_error;
  for (const char* prompt :
       {"Echo Area | ATLANTIC_WEATHER | What security level <123456789012345> ?\n",
        "Echo Area | INTERNATIONAL_AMATEUR_RADIO_NET | What security level <123456789012345> "
        "?\n"}) {
    EXPECT_NE(run.standard_output.find(prompt), std::string::npos) << prompt << "in\n"
                                                                   << run.standard_output;
  }
  EXPECT_EQ(run.standard_output.find('~'), std::string::npos) << run.standard_output;
}

// Input that ends early: each question takes what an Enter would, but the
// level, which an empty answer cannot give, ends the run with the old file.
TEST(Batch, InputThatEndsEarly) {
  struct Case {
    const char* label;
    const char* input;
    int status;
    const char* error;  // standard error, whole
    bool written;       // a new REDOVO.CNF in place
  };
  const Case cases[] = {
      {"at the overwrite question: declined", "", 10, "", false},
      {"at the origin question: kept, then the level cannot be had", "y\n", 10,
       "kalvor: the answers ended before \"Enter a DEFAULT echomail security level\" was "
       "answered\n",
       false},
      {"at the new origin line: empty, then the level", "y\nn\n", 10,
       "kalvor: the answers ended before \"Enter a DEFAULT echomail security level\" was "
       "answered\n",
       false},
      {"at the areas: each takes the default", "y\n\n10", 0, "", true},
      {"after the last question: the rest is ignored", "y\n\n10\n\n\n\nmore\nand more\n", 0,
       "kalvor: 2 lines of answers after the last question ignored\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDirectory directory;
    directory.WriteFile("DBRIDGE.CFG", ReadData("full_run/DBRIDGE.CFG"));
    directory.WriteFile("REDOVO.CNF", kOldTarget);
    const PlainRun run = Batch(directory, c.input);
    ASSERT_TRUE(run.exited) << "signal " << run.signal;
    EXPECT_EQ(run.exit_code, c.status) << run.standard_output;
    EXPECT_EQ(run.standard_error, c.error);
    EXPECT_EQ(directory.Entries(), (std::vector<std::string>{"DBRIDGE.CFG", "REDOVO.CNF"}));
    const std::string target = directory.ReadFile("REDOVO.CNF");
    if (!c.written) {
      EXPECT_EQ(target, kOldTarget);
      continue;
    }
    for (const char* area : {"FIDONEWS", "TECHTALK", "CHESS"}) {
      EXPECT_NE(target.find(std::string(area) + std::string(15 - std::strlen(area), ' ') +
                            "      <10>\r\n"),
                std::string::npos)
          << area << " without the default level\n"
          << target;
    }
  }
}

// Failures end as in the interactive run: the report on standard output, the
// plain explanation on standard error, the status, the old file as it was.
TEST(Batch, FailuresGiveTheReportAndTheStatus) {
  struct Case {
    const char* label;
    bool read_only;
    bool size_limit;
    int status;
    const char* report;
  };
  const Case cases[] = {
      {"a read-only REDOVO.CNF", true, false, 5, "Runtime error 005 at "},
      {"a full disk (a file size limit)", false, true, 101, "Runtime error 101 at "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDirectory directory;
    directory.WriteFile("DBRIDGE.CFG", ReadData("full_run/DBRIDGE.CFG"));
    directory.WriteFile("REDOVO.CNF", kOldTarget);
    const std::string target = (directory.Path() / "REDOVO.CNF").string();
    if (c.read_only) {
      ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    }
    std::vector<std::string> argv = {KALVOR_BINARY, "--batch"};
    if (c.size_limit) {
      argv = {"/bin/sh", "-c", "ulimit -f 1 && exec \"$0\" --batch", KALVOR_BINARY};
    }
    const PlainRun run =
        RunWithoutTerminal(argv, directory.Path(), "y\n\n10\n", {"LC_ALL=C.UTF-8"});
    ASSERT_TRUE(run.exited) << "signal " << run.signal;
    EXPECT_EQ(run.exit_code, c.status) << run.standard_output << run.standard_error;
    EXPECT_NE(run.standard_output.find(c.report), std::string::npos) << run.standard_output;
    EXPECT_TRUE(run.standard_error.starts_with("kalvor: cannot write REDOVO.CNF: "))
        << run.standard_error;
    EXPECT_EQ(directory.ReadFile("REDOVO.CNF"), kOldTarget);
    EXPECT_EQ(directory.Entries(), (std::vector<std::string>{"DBRIDGE.CFG", "REDOVO.CNF"}));
  }
}

// A batch run waiting for its next answer stops on SIGTERM with 143, and on
// SIGINT (Ctrl-C at the keyboard of a script) with 255, the old file kept.
TEST(Batch, SignalsStopItWithTheOldFileKept) {
  for (const auto& [signal_number, status] : {std::pair{SIGTERM, 143}, {SIGINT, 255}}) {
    SCOPED_TRACE(signal_number);
    ScratchDirectory directory;
    directory.WriteFile("DBRIDGE.CFG", ReadData("full_run/DBRIDGE.CFG"));
    directory.WriteFile("REDOVO.CNF", kOldTarget);
    PlainChild child({KALVOR_BINARY, "--batch"}, directory.Path(), {"LC_ALL=C.UTF-8"});
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.Write("y\n\n10\n\n"));
    ASSERT_TRUE(child.WaitForOutput("Echo Area | TECHTALK |", seconds(30))) << child.Output();
    kill(child.Pid(), signal_number);
    // The input stays open: the end must come of the signal.
    const PlainRun run = child.Finish(true);
    ASSERT_TRUE(run.exited) << "signal " << run.signal;
    EXPECT_EQ(run.exit_code, status);
    EXPECT_EQ(directory.ReadFile("REDOVO.CNF"), kOldTarget);
    EXPECT_EQ(directory.Entries(), (std::vector<std::string>{"DBRIDGE.CFG", "REDOVO.CNF"}));
  }
}

// A script that reads the transcript through a pipe and answers what it
// reads, one question at a time: each question, whole, must have come out
// before its answer is given, though the transcript is written in blocks.
TEST(Batch, APipeReaderSeesEachQuestionBeforeItMustAnswer) {
  ScratchDirectory directory;
  directory.WriteFile("DBRIDGE.CFG", ReadData("full_run/DBRIDGE.CFG"));
  directory.WriteFile("REDOVO.CNF", kOldTarget);
  const struct {
    const char* question;
    const char* answer;
  } steps[] = {
      {"REDOVO.CNF already exists... shall I overwrite it <y/N> ?", "y"},
      {"Harbour Lights BBS    -    Is this ok ?", "n"},
      {"Enter the new ORIGIN line :\n", "Harbour Lights BBS - Halifax"},
      {"Enter a DEFAULT echomail security level :", "10"},
      {"Echo Area | FIDONEWS | What security level <10> ?", ""},
      {"Echo Area | TECHTALK | What security level <10> ?", "20"},
      {"Echo Area | CHESS | What security level <10> ?", "  50"},
  };
  PlainChild child({KALVOR_BINARY, "--batch"}, directory.Path(), {"LC_ALL=C.UTF-8"});
  ASSERT_TRUE(child.Started());
  for (const auto& step : steps) {
    SCOPED_TRACE(step.question);
    // Only a question held back until its answer comes keeps this waiting.
    ASSERT_TRUE(child.WaitForOutput(step.question, kEndDeadline)) << child.Output();
    ASSERT_TRUE(child.Write(std::string(step.answer) + "\n"));
  }
  // The input stays open: the notes and the end need no more answers.
  const PlainRun run = child.Finish(true);
  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(run.exit_code, 0) << run.standard_output << run.standard_error;
  EXPECT_EQ(directory.ReadFile("REDOVO.CNF"), ReadData("full_run/expected_REDOVO.CNF"));
  EXPECT_NE(run.standard_output.find("Echo Area | CHESS | What security level <10> ?   50\n"),
            std::string::npos)
      << run.standard_output;
}

// The transcript's reader goes away after the first question, and every
// other answer comes at once, to be read in one go: the run still writes
// what it shows before the new REDOVO.CNF goes in place, so SIGPIPE stops it
// with 141 and the old file kept, as it would at any other moment.
TEST(Batch, AReaderThatGoesAwayStopsTheRunBeforeTheNewFile) {
  ScratchDirectory directory;
  directory.WriteFile("DBRIDGE.CFG", ReadData("full_run/DBRIDGE.CFG"));
  directory.WriteFile("REDOVO.CNF", kOldTarget);
  const std::string fifo = (directory.Path() / "transcript").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  PlainChild child({"/bin/sh", "-c", "exec \"$0\" --batch >transcript", KALVOR_BINARY},
                   directory.Path(), {"LC_ALL=C.UTF-8"});
  ASSERT_TRUE(child.Started());
  const int reader = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::string seen;
  const auto until = std::chrono::steady_clock::now() + kEndDeadline;
  while (seen.find("shall I overwrite it <y/N> ?") == std::string::npos &&
         std::chrono::steady_clock::now() < until) {
    pollfd ready = {reader, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[512];
    const ssize_t got = read(reader, buffer, sizeof buffer);
    if (got <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  close(reader);
  ASSERT_NE(seen.find("shall I overwrite it <y/N> ?"), std::string::npos) << seen;
  ASSERT_TRUE(child.Write("y\nn\nHarbour Lights BBS - Halifax\n10\n\n20\n  50\n"));
  const PlainRun run = child.Finish(true);
  ASSERT_FALSE(run.exited && run.exit_code == 0) << "went on as if the reader were there";
  EXPECT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(run.exit_code, 128 + SIGPIPE) << run.standard_error;
  EXPECT_EQ(directory.ReadFile("REDOVO.CNF"), kOldTarget);
}

// A field of /proc/<pid>/<file> ("rchar" of io, "VmHWM" of status) as a
// number; -1 where it cannot be read.
long long ProcField(pid_t pid, const char* file, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(name + ":")) return std::stoll(line.substr(name.size() + 1));
  }
  return -1;
}

// Waits until the child has read at least bytes in all; false when it has
// not within the deadline.
bool WaitUntilRead(pid_t pid, long long bytes) {
  const auto until = std::chrono::steady_clock::now() + kEndDeadline;
  while (ProcField(pid, "io", "rchar") < bytes) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// An answer line that never ends (/dev/zero) is read past in a memory of
// its own size, whatever it has read, and every stop still ends the run.
TEST(Batch, AnEndlessAnswerLineCostsNoMemoryAndStopsEndIt) {
  if (ProcField(getpid(), "io", "rchar") < 0) GTEST_SKIP() << "no /proc/<pid>/io here";
  constexpr long long kMiB = 1 << 20;
  const struct {
    int signal_number;
    int status;
  } cases[] = {{SIGTERM, 143}, {SIGINT, 255}, {SIGHUP, 129}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal_number));
    ScratchDirectory directory;
    directory.WriteFile("DBRIDGE.CFG", ReadData("full_run/DBRIDGE.CFG"));
    directory.WriteFile("REDOVO.CNF", kOldTarget);
    PlainChild child({"/bin/sh", "-c", "exec \"$0\" --batch </dev/zero", KALVOR_BINARY},
                     directory.Path(), {"LC_ALL=C.UTF-8"});
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.WaitForOutput("shall I overwrite it <y/N> ?", kEndDeadline))
        << child.Output();
    // The peak resident size from 1 MiB of the line to 9 MiB: what keeping
    // the line would cost is 8 MiB at least.
    EXPECT_TRUE(WaitUntilRead(child.Pid(), kMiB));
    const long long peak_at_1 = ProcField(child.Pid(), "status", "VmHWM");
    EXPECT_TRUE(WaitUntilRead(child.Pid(), 9 * kMiB)) << "9 MiB not read";
    const long long peak_at_9 = ProcField(child.Pid(), "status", "VmHWM");
    EXPECT_GT(peak_at_1, 0);
    EXPECT_LT(peak_at_9 - peak_at_1, 4 * 1024) << peak_at_1 << " kB, then " << peak_at_9 << " kB";
    kill(child.Pid(), c.signal_number);
    if (!child.WaitForEnd(seconds(10))) {
      ADD_FAILURE() << "still running after the signal";
      kill(child.Pid(), SIGKILL);
    }
    const PlainRun run = child.Finish(true);
    EXPECT_TRUE(run.exited) << "signal " << run.signal;
    EXPECT_EQ(run.exit_code, c.status) << run.standard_error;
    EXPECT_EQ(directory.ReadFile("REDOVO.CNF"), kOldTarget);
    EXPECT_EQ(directory.Entries(), (std::vector<std::string>{"DBRIDGE.CFG", "REDOVO.CNF"}));
  }
}

// The line editor keeps 126 characters of a line; the rest of a longer
// answer line is dropped unread as keys, erase keys among it too, and the
// next line is the next answer.
TEST(Batch, ALongAnswerLineGivesItsFirst126Characters) {
  const std::string kept(126, 'a');
  const struct {
    const char* label;
    std::string line;
  } cases[] = {
      {"200 KB of one character", kept + std::string(200 * 1000 - 126, 'a')},
      {"erase keys far past the cut", kept + std::string(200 * 1000, 'b') + "\b\b\b\x1b"},
      {"a CR LF line end past the cut", kept + "bbbb\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDirectory directory;
    directory.WriteFile("DBRIDGE.CFG", ReadData("full_run/DBRIDGE.CFG"));
    const PlainRun run = Batch(directory, "n\n" + c.line + "\n10\n");
    ASSERT_TRUE(run.exited) << "signal " << run.signal;
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_NE(run.standard_output.find("Enter the new ORIGIN line :\n" + kept + "\n"),
              std::string::npos)
        << run.standard_output.substr(0, 2000);
    EXPECT_NE(run.standard_output.find("Enter a DEFAULT echomail security level : 10\n"),
              std::string::npos);
    EXPECT_NE(directory.ReadFile("REDOVO.CNF").find(kept), std::string::npos);
  }
}

// Standard streams that are closed or cannot take the transcript, and an
// input that never ends: the run ends as it should, and a lost transcript
// is a failure said on standard error, with REDOVO.CNF whole all the same.
TEST(Batch, ClosedOrFullStreamsAndAnEndlessInput) {
  constexpr char kAnswers[] = "y\n\n10\n";
  // What a run with these answers writes where it has all its streams.
  ScratchDirectory reference;
  reference.WriteFile("DBRIDGE.CFG", ReadData("full_run/DBRIDGE.CFG"));
  reference.WriteFile("REDOVO.CNF", kOldTarget);
  ASSERT_EQ(Batch(reference, kAnswers).exit_code, 0);
  const std::string written = reference.ReadFile("REDOVO.CNF");
  constexpr char kLost[] =
      "kalvor: REDOVO.CNF written: 69 lines, 3 echo areas; the transcript could not be written "
      "to standard output: ";
  const struct {
    const char* label;
    const char* command;  // run by sh with the binary as $0
    int status;
    std::string error;  // standard error, whole, or a pattern for it when error_pattern
    bool error_pattern;
    bool new_target;
  } cases[] = {
      {"standard input closed: the answers ended at once", "exec \"$0\" --batch <&-", 10, "", false,
       false},
      {"standard output on a full device", "exec \"$0\" --batch >/dev/full", 74,
       std::string(kLost) + "No space left on device\n", false, true},
      {"standard output closed", "exec \"$0\" --batch >&-", 74,
       std::string(kLost) + "Bad file descriptor\n", false, true},
      {"an input that never ends after the last question",
       "{ printf 'y\\n\\n10\\n'; yes ''; } | exec \"$0\" --batch >/dev/null", 0,
       // Only what has arrived is counted, up to a mebibyte: how much that
       // is depends on how fast yes writes.
       "kalvor: (more than )?[0-9]+ lines of answers after the last question ignored\n", true,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDirectory directory;
    directory.WriteFile("DBRIDGE.CFG", ReadData("full_run/DBRIDGE.CFG"));
    directory.WriteFile("REDOVO.CNF", kOldTarget);
    PlainChild child({"/bin/sh", "-c", c.command, KALVOR_BINARY}, directory.Path(),
                     {"LC_ALL=C.UTF-8"});
    ASSERT_TRUE(child.Started());
    child.Write(kAnswers);
    child.CloseInput();
    if (!child.WaitForEnd(kEndDeadline)) {
      ADD_FAILURE() << "still running";
      kill(child.Pid(), SIGKILL);
    }
    const PlainRun run = child.Finish();
    EXPECT_TRUE(run.exited) << "signal " << run.signal;
    EXPECT_EQ(run.exit_code, c.status) << run.standard_error;
    if (c.error_pattern) {
      EXPECT_TRUE(std::regex_match(run.standard_error, std::regex(c.error))) << run.standard_error;
    } else {
      EXPECT_EQ(run.standard_error, c.error);
    }
    EXPECT_EQ(directory.ReadFile("REDOVO.CNF"), c.new_target ? written : kOldTarget);
    EXPECT_EQ(directory.Entries(), (std::vector<std::string>{"DBRIDGE.CFG", "REDOVO.CNF"}));
  }
}

}  // namespace
