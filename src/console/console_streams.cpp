// The console streams' drivers: the line editor fills ConsoleInput's buffer,
// ConsoleOutput's buffer goes onto the screen at the cursor, and either
// acts on a pending break. Owns the driver tables.
#include "console/console_streams.h"

#include "console/keyboard.h"
#include "console/screen.h"
#include "text/program_stop.h"

const NumberedSourceFile ThisFile(46);

namespace {

void ConsoleOpen(TextFile& stream, FileMode requested);

// A bound stream before it is opened knows only how to open; the open step
// then gives it the reading or the writing steps. Closing the output stream
// is one more ConsoleWrite: with nothing left to show, it still acts on a
// pending break.
const TextFileDriver ConsoleUnopenedDriver = {ConsoleOpen, nullptr, nullptr, nullptr};
const TextFileDriver ConsoleReadingDriver = {ConsoleOpen, ConsoleReadLine, nullptr, nullptr};
const TextFileDriver ConsoleWritingDriver = {ConsoleOpen, ConsoleWrite, ConsoleWrite, ConsoleWrite};

void ConsoleOpen(TextFile& stream, FileMode requested) {
  stream.position = 0;
  stream.fill = 0;
  if (requested == FileMode::Reading) {
    stream.mode = FileMode::Reading;
    stream.driver = &ConsoleReadingDriver;
    return;
  }
  stream.mode = FileMode::Writing;
  stream.driver = &ConsoleWritingDriver;
}

}  // namespace

void BindConsole(TextFile& stream) {
  stream.mode = FileMode::Closed;
  stream.name = ShortString{};
  stream.handle = -1;
  stream.position = 0;
  stream.fill = 0;
  stream.driver = &ConsoleUnopenedDriver;
  LineLimit = 126;
}

void ConsoleWrite(TextFile& stream) {
  const std::uint16_t count = stream.position <= stream.buffer.size()
                                  ? stream.position
                                  : static_cast<std::uint16_t>(stream.buffer.size());
  stream.position = 0;
  ConsoleWriteRun(stream.buffer.data(), count);
  HandlePendingBreak();
}
