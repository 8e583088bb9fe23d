// ReadLine and AtEnd over arbitrary bytes, read from a real file through the
// disk driver's 128-byte buffer and compared with the reading rules applied
// to the whole file; the first two bytes choose when AtEnd is asked and when
// the file is rewound. Runs in a scratch directory: give libFuzzer absolute
// paths.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "support/scratch_directory.h"
#include "text/control_bytes.h"
#include "text/short_string.h"
#include "text/text_file.h"

namespace {

// The reading rules over the whole file, with no buffer in the way: a line
// ends at CR (an LF right after it belongs to the line end) or at a lone LF,
// Ctrl-Z ends the data for good, and only the first 255 characters of a
// line are kept.
class WholeFileReader {
 public:
  explicit WholeFileReader(std::string_view bytes) : bytes_(bytes) {}

  void Rewind() { at_ = 0; }

  bool AtEnd() const { return at_ >= bytes_.size() || Byte(at_) == kCtrlZ; }

  std::string ReadLine() {
    std::string line;
    while (at_ < bytes_.size() && Byte(at_) != kCarriageReturn && Byte(at_) != kLineFeed &&
           Byte(at_) != kCtrlZ) {
      if (line.size() < 255) line.push_back(bytes_[at_]);
      ++at_;
    }
    if (at_ < bytes_.size() && Byte(at_) == kCarriageReturn) {
      ++at_;
      if (at_ < bytes_.size() && Byte(at_) == kLineFeed) ++at_;
    } else if (at_ < bytes_.size() && Byte(at_) == kLineFeed) {
      ++at_;
    }
    return line;
  }

 private:
  std::uint8_t Byte(std::size_t index) const { return static_cast<std::uint8_t>(bytes_[index]); }

  std::string_view bytes_;
  std::size_t at_ = 0;
};

void WriteWholeFile(const char* name, std::string_view bytes) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) FuzzFailure("cannot create %s", name);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) FuzzFailure("cannot write %s", name);
    written += static_cast<std::size_t>(n);
  }
  close(fd);
}

void RequireNoError(const char* after, int line_number) {
  FUZZ_REQUIRE(PendingIoError == 0, "%s (line %d) failed with code %u", after, line_number,
               unsigned{PendingIoError});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t ask_pattern = data[0];  // bit n: ask AtEnd before line n
  const int rewind_before = data[1];         // line number of the one rewind; 0: none
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  // One directory for the process, in memory where that can be had, so that
  // the fsync at every close costs nothing; emptied before each input.
  static const ScratchDirectory scratch(ScratchUse::Entered, ScratchPlace::Memory);
  FUZZ_REQUIRE(scratch.Empty(), "cannot empty the scratch directory %s", scratch.Path().c_str());
  WriteWholeFile("DBRIDGE.CFG", bytes);
  StartTextLayer();

  TextFile file;
  AssignFile(file, ToShortString("DBRIDGE.CFG"));
  OpenForReading(file);
  RequireNoError("OpenForReading", 0);
  WholeFileReader expected(bytes);

  // Every line ends with a byte, so no file has more than size + 1 lines;
  // the rewind may read them all twice.
  const std::size_t most_steps = 2 * (bytes.size() + 2);
  for (std::size_t line = 1;; ++line) {
    if (line > most_steps) FuzzFailure("AtEnd still false after %zu lines", most_steps);
    if (line == static_cast<std::size_t>(rewind_before)) {
      OpenForReading(file);
      RequireNoError("the rewind", static_cast<int>(line));
      expected.Rewind();
    }
    // At the end AtEnd is always asked: that is how the loop stops.
    if (((ask_pattern >> (line % 8)) & 1) != 0 || expected.AtEnd()) {
      const bool at_end = AtEnd(file);
      RequireNoError("AtEnd", static_cast<int>(line));
      FUZZ_REQUIRE(at_end == expected.AtEnd(), "AtEnd before line %zu is %d, should be %d", line,
                   at_end, expected.AtEnd());
      FUZZ_REQUIRE(AtEnd(file) == at_end, "a second AtEnd before line %zu differs", line);
      if (at_end) break;
    }
    const std::string got = AsStd(ReadLine(file));
    RequireNoError("ReadLine", static_cast<int>(line));
    const std::string want = expected.ReadLine();
    FUZZ_REQUIRE(got == want, "line %zu: read %zu bytes, should be %zu", line, got.size(),
                 want.size());
  }

  // The end stays the end: empty lines, no failure.
  for (int again = 0; again < 3; ++again) {
    FUZZ_REQUIRE(ReadLine(file).length == 0, "a ReadLine after the end gave text");
    FUZZ_REQUIRE(AtEnd(file), "AtEnd went false after the end");
    RequireNoError("reading past the end", again);
  }
  CloseFile(file);
  RequireNoError("CloseFile", 0);
  return 0;
}
