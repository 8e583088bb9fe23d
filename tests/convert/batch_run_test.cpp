// The batch run against the interactive one: for the sample configuration
// and every configuration of the conversion fuzzer's corpus, answers made at
// random are given once as lines of a batch input and once typed, a line at
// each prompt, on the fake platform. Both runs must end with the same status
// and leave the same REDOVO.CNF, byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "console/screen.h"
#include "convert/program_flow.h"
#include "platform/batch_platform.h"
#include "platform/cp437.h"
#include "support/fake_platform.h"
#include "support/scratch_directory.h"
#include "support/scripted_operator.h"

namespace {

namespace fs = std::filesystem;

constexpr char kOldTarget[] = "; the sysop's own REDOVO.CNF\r\nKEEP ME\r\n";
constexpr std::string_view kKeysSeparator = "#--keys--#";

// The configurations: the sample, and the DBRIDGE.CFG part of each corpus
// input of the conversion fuzzer.
std::vector<std::pair<std::string, std::string>> Configurations() {
  std::vector<std::pair<std::string, std::string>> found;
  found.emplace_back("sample", ReadFileBytes(KALVOR_EXAMPLE));
  for (const fs::directory_entry& entry : fs::directory_iterator(KALVOR_CONVERSION_CORPUS)) {
    std::string bytes = ReadFileBytes(entry.path().string());
    const std::size_t keys = bytes.find(kKeysSeparator);
    if (keys != std::string::npos) bytes.resize(keys);
    found.emplace_back(entry.path().filename().string(), bytes);
  }
  return found;
}

// One answer line in code page 437: empty, a yes or a no, a level, text
// with blanks and glyphs of the upper half, or longer than the editor takes.
std::string RandomAnswer(std::mt19937& random) {
  static const std::vector<std::string> kFixed = {"", "", "y", "Y", "n", "no", "10", "  50", " "};
  std::uniform_int_distribution<int> kind(0, 3);
  switch (kind(random)) {
    case 0:
    case 1: return kFixed[std::uniform_int_distribution<std::size_t>(0, kFixed.size() - 1)(random)];
    case 2: {
      static const std::string kBytes = "abcXYZ019 -*\x82\x81\xe1\x9a";
      std::string text;
      const int length = std::uniform_int_distribution<int>(1, 20)(random);
      for (int i = 0; i < length; ++i) {
        text += kBytes[std::uniform_int_distribution<std::size_t>(0, kBytes.size() - 1)(random)];
      }
      return text;
    }
    default: return std::string(std::uniform_int_distribution<int>(100, 140)(random), 'L');
  }
}

// The line as a UTF-8 input gives it: each code page 437 byte as its glyph.
std::string AsUtf8(const std::string& line) {
  std::string text;
  for (const char byte : line) text += Cp437Utf8(static_cast<std::uint8_t>(byte));
  return text;
}

// REDOVO.CNF as the run left it; empty when there is none.
std::string TargetLeft() {
  return fs::exists("REDOVO.CNF") ? ReadFileBytes("REDOVO.CNF") : std::string();
}

struct RunResult {
  int status = -1;
  std::string target;  // REDOVO.CNF after the run; the old one when kept
  std::string transcript;
};

RunResult BatchRun(const std::string& configuration, bool old_target,
                   const std::vector<std::string>& answers) {
  ScratchDirectory work{ScratchUse::Entered};
  WriteFileBytes("DBRIDGE.CFG", configuration);
  if (old_target) WriteFileBytes("REDOVO.CNF", kOldTarget);
  ScratchDirectory streams;
  std::string input;
  for (const std::string& answer : answers) input += AsUtf8(answer) + "\n";
  streams.WriteFile("in", input);
  const int in = open((streams.Path() / "in").string().c_str(), O_RDONLY);
  const int out =
      open((streams.Path() / "out").string().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  RunResult result;
  {
    const std::unique_ptr<Platform> batch = MakeBatchPlatform(in, out);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    result.status = RunKalvor(*batch);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
  }
  // No one sees a batch run's picture, so none is drawn: the grid is as
  // start-up made it, every cell blank.
  EXPECT_EQ(std::count(Video.cells.begin(), Video.cells.end(), Cell{}),
            static_cast<std::ptrdiff_t>(Video.cells.size()));
  close(in);
  close(out);
  result.target = TargetLeft();
  result.transcript = streams.ReadFile("out");
  return result;
}

RunResult InteractiveRun(const std::string& configuration, bool old_target,
                         const std::vector<std::string>& answers) {
  ScratchDirectory work{ScratchUse::Entered};
  WriteFileBytes("DBRIDGE.CFG", configuration);
  if (old_target) WriteFileBytes("REDOVO.CNF", kOldTarget);
  FakePlatform fake;
  for (const std::string& answer : answers) fake.Type(answer + "\r");
  // Past the answers, Enter at every prompt, as a batch input that ends.
  AnswerEveryWait(fake, "\r", 400);
  RunResult result;
  testing::internal::CaptureStdout();
  result.status = RunKalvor(fake);
  testing::internal::GetCapturedStdout();
  result.target = TargetLeft();
  return result;
}

TEST(BatchRun, WritesWhatTheInteractiveRunWritesForTheSameAnswers) {
  // The answers are UTF-8 text, as in a UTF-8 locale.
  setenv("LC_ALL", "C.UTF-8", 1);
  int compared = 0;
  for (const auto& [name, configuration] : Configurations()) {
    std::mt19937 random(static_cast<unsigned>(std::hash<std::string>{}(name)));
    for (int round = 0; round < 6; ++round) {
      const bool old_target = round % 2 == 1;
      std::vector<std::string> answers;
      const int count = std::uniform_int_distribution<int>(0, 16)(random);
      for (int i = 0; i < count; ++i) answers.push_back(RandomAnswer(random));
      // A y first, most of the time, so that an old target is overwritten.
      if (old_target && round != 1) answers.insert(answers.begin(), "y");
      SCOPED_TRACE(name + ", round " + std::to_string(round));
      const RunResult batch = BatchRun(configuration, old_target, answers);
      if (batch.status == 10 &&
          batch.transcript.find("Enter a DEFAULT echomail security level") != std::string::npos) {
        // The answers ended before a level was given, which a keyboard
        // never does: the run stops and the old file stays.
        EXPECT_EQ(batch.target, old_target ? kOldTarget : "");
        continue;
      }
      const RunResult interactive = InteractiveRun(configuration, old_target, answers);
      EXPECT_EQ(batch.status, interactive.status);
      EXPECT_EQ(batch.target, interactive.target);
      ++compared;
    }
  }
  unsetenv("LC_ALL");
  EXPECT_GT(compared, 20) << "too few runs went far enough to compare";
}

}  // namespace
