// The text-file layer: line reading and buffered writing over a driver of
// four steps, the disk driver's steps over disk_file, the standard-stream
// driver the console streams start on, and the layer's start and final stop
// step. Owns the console streams; the list of open writers, whose text
// files a stop discards and closes, is disk_file's.
#include "text/text_file.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "text/control_bytes.h"
#include "text/disk_file.h"
#include "text/io_error.h"
#include "text/program_stop.h"

const NumberedSourceFile ThisFile(3);

TextFile ConsoleInput;
TextFile ConsoleOutput;

namespace {

// A writer's unfinished file goes; the text file is closed.
void DiscardWriter(TextFile& file) {
  DiscardDiskWriter(file.writer);
  file.mode = FileMode::Closed;
  file.position = 0;
  file.fill = 0;
}

// Reads the next (up to) 128 bytes of standard input; a fill of 0 is the
// physical end.
void RefillFromStandardInput(TextFile& file) {
  ssize_t count;
  do {
    count = read(file.handle, file.buffer.data(), file.buffer.size());
  } while (count < 0 && errno == EINTR);
  file.position = 0;
  file.fill = 0;
  if (count < 0) {
    SetIoErrorFromErrno();
    return;
  }
  file.fill = static_cast<std::uint16_t>(count);
}

bool HasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// ---- The disk driver ----

void DiskOpen(TextFile& file, FileMode requested);
void DiskTransfer(TextFile& file);
void DiskClose(TextFile& file);

const TextFileDriver DiskDriver = {DiskOpen, DiskTransfer, nullptr, DiskClose};

void DiskOpen(TextFile& file, FileMode requested) {
  const std::string path = ResolveFileName(file.name);
  if (PendingIoError != 0) return;  // the name could not be looked up
  if (path.empty() || HasNul(path)) {
    SetIoErrorWithReason(2, nullptr);
    return;
  }
  if (requested == FileMode::Reading) {
    file.handle = OpenDiskFileForReading(path);
    if (file.handle >= 0) file.mode = FileMode::Reading;
    return;
  }
  file.writer.owner = &file;
  OpenDiskWriter(file.writer, path);
  if (PendingIoError != 0) return;
  file.mode = FileMode::Writing;
}

void DiskTransfer(TextFile& file) {
  // A file may be endless (a sparse file of many gigabytes, a single line
  // without an end): a stop due is acted on here, every 128 bytes.
  PollForStop();
  if (file.mode == FileMode::Reading) {
    file.position = 0;
    file.fill = static_cast<std::uint16_t>(
        ReadFromDisk(file.handle, file.buffer.data(), file.buffer.size()));
    return;
  }
  WriteToDisk(file.writer, file.buffer.data(), file.position);
  file.position = 0;
}

void DiskClose(TextFile& file) {
  if (file.mode == FileMode::Writing) {
    // A stop raised here leaves the writer open: the stop discards it.
    CommitDiskWriter(file.writer);
    return;
  }
  CloseDiskFile(file.handle);
}

// ---- The standard streams, until the console binds its own driver ----

void StandardOpen(TextFile& file, FileMode requested) {
  file.mode = requested;
  file.handle = requested == FileMode::Reading ? STDIN_FILENO : STDOUT_FILENO;
}

void StandardTransfer(TextFile& file) {
  if (file.mode == FileMode::Reading) {
    RefillFromStandardInput(file);
    return;
  }
  std::size_t written = 0;
  while (written < file.position) {
    const ssize_t count = write(file.handle, file.buffer.data() + written, file.position - written);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      SetIoErrorFromErrno();
      break;
    }
    if (count == 0) {  // took nothing: as a disk that is full
      SetIoErrorWithReason(101, nullptr);
      break;
    }
    written += static_cast<std::size_t>(count);
  }
  file.position = 0;
}

// Output is flushed after each statement, so a prompt shows at once. The
// streams' descriptors belong to the process: closing them does nothing.
const TextFileDriver StandardInputDriver = {StandardOpen, StandardTransfer, nullptr, nullptr};
const TextFileDriver StandardOutputDriver = {StandardOpen, StandardTransfer, StandardTransfer,
                                             nullptr};

void StartStandardStream(TextFile& file, const TextFileDriver& driver, FileMode mode) {
  file.name = ShortString{};
  file.mode = FileMode::Closed;
  file.handle = -1;
  file.position = 0;
  file.fill = 0;
  file.skip_line_feed = false;
  file.driver = &driver;
  driver.open(file, mode);
}

// ---- The layer ----

const TextFileDriver& DriverOf(TextFile& file) {
  if (file.driver == nullptr) file.driver = &DiskDriver;
  return *file.driver;
}

// Notes the work on file that a failure would be explained by: reading or
// writing it, under its name as the program's messages give it.
void BeginWorkOn(const TextFile& file, FileMode mode) {
  BeginIoWork(mode == FileMode::Reading ? "read" : "write", AsStd(UpperCaseText(file.name)));
}

void Transfer(TextFile& file) {
  const TextFileDriver& driver = DriverOf(file);
  BeginWorkOn(file, file.mode);
  if (driver.transfer != nullptr) {
    driver.transfer(file);
  } else {
    file.position = 0;
    file.fill = 0;
  }
}

void FlushAfterStatement(TextFile& file) {
  if (PendingIoError != 0) return;
  const TextFileDriver& driver = DriverOf(file);
  if (driver.flush != nullptr) driver.flush(file);
}

void CloseOpenFile(TextFile& file) {
  if (file.mode == FileMode::Writing) {
    if (PendingIoError == 0 && file.position > 0) Transfer(file);
    if (PendingIoError != 0) file.writer.write_failed = true;
  }
  const TextFileDriver& driver = DriverOf(file);
  BeginWorkOn(file, file.mode);
  if (driver.close != nullptr) driver.close(file);
  file.mode = FileMode::Closed;
  file.position = 0;
  file.fill = 0;
  file.skip_line_feed = false;
}

// Whatever file was open under this record goes, without a trace on disk.
void DropOpenFile(TextFile& file) {
  // The standard streams' descriptors are the process's.
  if (file.driver == &DiskDriver) {
    if (file.mode == FileMode::Writing) {
      DiscardWriter(file);
    } else {
      CloseDiskFile(file.handle);
    }
  }
  file.mode = FileMode::Closed;
}

void OpenWith(TextFile& file, FileMode requested) {
  if (file.mode != FileMode::Closed) CloseOpenFile(file);
  file.position = 0;
  file.fill = 0;
  file.skip_line_feed = false;
  file.writer.write_failed = false;
  BeginWorkOn(file, requested);
  DriverOf(file).open(file, requested);
}

// The next byte to read, refilling the buffer when it is used up; -1 at the
// physical end or after a failed refill.
int PeekByte(TextFile& file) {
  for (;;) {
    if (file.position >= file.fill) {
      Transfer(file);
      if (PendingIoError != 0 || file.position >= file.fill) return -1;
    }
    if (file.skip_line_feed) {
      // The LF of a CR LF may arrive with the next refill: CR as byte 128 and
      // LF as byte 129 are still one line end.
      file.skip_line_feed = false;
      if (file.buffer[file.position] == kLineFeed) {
        ++file.position;
        continue;
      }
    }
    return file.buffer[file.position];
  }
}

bool ReadyToWrite(TextFile& file) {
  if (PendingIoError != 0) return false;
  if (file.mode != FileMode::Writing) {
    PendingIoError = 105;
    return false;
  }
  return true;
}

bool PutByte(TextFile& file, std::uint8_t byte) {
  if (file.position >= file.buffer.size()) {
    Transfer(file);
    if (PendingIoError != 0) return false;
    if (file.position >= file.buffer.size()) file.position = 0;
  }
  file.buffer[file.position++] = byte;
  return true;
}

void PutText(TextFile& file, const ShortString& text) {
  for (int i = 0; i < text.length; ++i) {
    if (!PutByte(file, text.chars[i])) return;
  }
}

// Closes a console stream at the stop: what it holds is shown, whatever
// failure the body left pending.
void CloseConsoleStream(TextFile& stream) {
  if (stream.mode == FileMode::Closed) return;
  PendingIoError = 0;
  try {
    CloseFile(stream);
  } catch (const ProgramStopped&) {
    // The run's end is decided before the streams close.
  }
  PendingIoError = 0;
}

// The last step of every stop, after the exit hooks.
void FinishFiles() {
  CloseConsoleStream(ConsoleInput);
  CloseConsoleStream(ConsoleOutput);
  DiscardUnfinishedFiles();
}

}  // namespace

TextFile::~TextFile() { DropOpenFile(*this); }

void StartTextLayer() {
  DiscardUnfinishedFiles();
  PendingIoError = 0;
  UnnamedTemporaries = true;
  StartStopLayer();
  SetFinalStopStep(FinishFiles);
  SetErrorExplainer(ExplainRunTimeError);
  BeginIoWork(nullptr, "");
  StartStandardStream(ConsoleInput, StandardInputDriver, FileMode::Reading);
  StartStandardStream(ConsoleOutput, StandardOutputDriver, FileMode::Writing);
}

void AssignFile(TextFile& file, const ShortString& name) {
  if (file.mode != FileMode::Closed) DropOpenFile(file);
  file.name = name;
  file.mode = FileMode::Closed;
  file.handle = -1;
  file.position = 0;
  file.fill = 0;
  file.driver = &DiskDriver;
  file.skip_line_feed = false;
  file.writer.write_failed = false;
}

void OpenForReading(TextFile& file) { OpenWith(file, FileMode::Reading); }

void OpenForWriting(TextFile& file) { OpenWith(file, FileMode::Writing); }

ShortString ReadLine(TextFile& file) {
  ShortString line;
  if (PendingIoError != 0) return line;
  if (file.mode != FileMode::Reading) {
    PendingIoError = 104;
    return line;
  }
  // CR LF, a lone CR and a lone LF each end a line: DOS, old Mac and Linux
  // editors all write files that must read the same.
  int byte = PeekByte(file);
  while (byte >= 0 && byte != kCarriageReturn && byte != kLineFeed && byte != kCtrlZ) {
    // Past 255 characters the rest of the line is passed over.
    if (line.length < line.chars.size()) {
      line.chars[line.length++] = static_cast<std::uint8_t>(byte);
    }
    ++file.position;
    byte = PeekByte(file);
  }
  if (byte == kCarriageReturn) {
    ++file.position;
    file.skip_line_feed = true;
  } else if (byte == kLineFeed) {
    ++file.position;
  }
  FlushAfterStatement(file);
  return line;
}

bool AtEnd(TextFile& file) {
  if (PendingIoError != 0) return false;
  if (file.mode != FileMode::Reading) {
    PendingIoError = 104;
    return false;
  }
  const int byte = PeekByte(file);
  if (PendingIoError != 0) return false;
  return byte < 0 || byte == kCtrlZ;
}

void WriteText(TextFile& file, const ShortString& text) {
  if (!ReadyToWrite(file)) return;
  PutText(file, text);
  FlushAfterStatement(file);
}

void WriteChar(TextFile& file, std::uint8_t character) {
  if (!ReadyToWrite(file)) return;
  PutByte(file, character);
  FlushAfterStatement(file);
}

void WriteLine(TextFile& file, const ShortString& text) {
  if (!ReadyToWrite(file)) return;
  PutText(file, text);
  if (PendingIoError == 0 && PutByte(file, kCarriageReturn)) PutByte(file, kLineFeed);
  FlushAfterStatement(file);
}

void CloseFile(TextFile& file) {
  if (file.mode == FileMode::Closed) {
    if (PendingIoError == 0) PendingIoError = 103;
    return;
  }
  CloseOpenFile(file);
}

void DiscardUnfinishedFiles() {
  while (DiskWriter* writer = FirstOpenDiskWriter()) {
    if (writer->owner != nullptr) {
      DiscardWriter(*writer->owner);
    } else {
      DiscardDiskWriter(*writer);
    }
  }
}
