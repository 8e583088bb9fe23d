// TextFile: a named text file read or written through a 128-byte buffer by a
// driver of four steps, PendingIoError and CheckIo. Owns PendingIoError and
// the two console streams, which start on standard input and output until
// the console binds its own driver to them.
#pragma once

#include <array>
#include <cstdint>
#include <source_location>
#include <string>

#include "text/short_string.h"

enum class FileMode : std::uint8_t { Closed, Reading, Writing };

struct TextFile;

// The four steps; a null flush or close step does nothing.
struct TextFileDriver {
  void (*open)(TextFile& file, FileMode requested);  // sets mode, or PendingIoError
  void (*transfer)(TextFile& file);  // reading: refill (fill 0 = physical end); writing: empty
  void (*flush)(TextFile& file);     // after each statement, unless a failure is pending
  void (*close)(TextFile& file);
};

struct TextFile {
  ShortString name;
  FileMode mode = FileMode::Closed;
  int handle = -1;
  std::array<std::uint8_t, 128> buffer{};
  std::uint16_t position = 0;  // 0-based index of the next byte
  std::uint16_t fill = 0;      // bytes of the buffer in use
  const TextFileDriver* driver = nullptr;
  // Disk writing only: the file that CloseFile puts in place of the target.
  std::string target_path;
  std::string temporary_path;  // empty while the new file has no name yet
};

// The code of the last failed file or console operation; 0 for none.
extern std::uint16_t PendingIoError;

extern TextFile ConsoleInput;
extern TextFile ConsoleOutput;

// The text-file layer's start: PendingIoError 0, no exit hooks, the console
// streams open on standard input and output.
void StartTextLayer();

// Binds file to name with the disk driver; the file is closed.
void AssignFile(TextFile& file, const ShortString& name);

void OpenForReading(TextFile& file);
// Writes go to a new file beside the target; CloseFile puts it in place.
void OpenForWriting(TextFile& file);
ShortString ReadLine(TextFile& file);
bool AtEnd(TextFile& file);
void WriteText(TextFile& file, const ShortString& text);
void WriteChar(TextFile& file, std::uint8_t character);
void WriteLine(TextFile& file, const ShortString& text = ShortString{});
void CloseFile(TextFile& file);

// Stops the program with the report when PendingIoError is not 0.
void CheckIo(std::source_location where = std::source_location::current());

// Removes the unfinished new file of every target still open for writing.
void DiscardUnfinishedFiles();

// The system's code for an errno value.
std::uint16_t IoCodeFromErrno(int error_number);
