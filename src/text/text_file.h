// TextFile: a named text file read or written through a 128-byte buffer by a
// driver of four steps. Owns the two console streams, which start on
// standard input and output until the console binds its own driver to them.
#pragma once

#include <array>
#include <cstdint>

#include "text/disk_file.h"
#include "text/io_error.h"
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

// A file of the text layer. While reading, buffer[position, fill) is still to
// be read; while writing, buffer[0, position) waits for the transfer step,
// which empties it and sets position to 0.
struct TextFile {
  ShortString name;
  FileMode mode = FileMode::Closed;
  int handle = -1;
  std::array<std::uint8_t, 128> buffer{};
  std::uint16_t position = 0;  // 0-based index of the next byte
  std::uint16_t fill = 0;      // bytes of the buffer in use (reading)
  const TextFileDriver* driver = nullptr;
  // Reading: a CR ended the last line, and an LF right after it belongs to
  // that line end (it may not have been read in yet).
  bool skip_line_feed = false;
  // Disk writing only: the new file or the held content, until the close
  // commits it or a stop discards it.
  DiskWriter writer;

  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  // A file that goes away while open is closed; an unfinished target is
  // discarded.
  ~TextFile();
};

extern TextFile ConsoleInput;
extern TextFile ConsoleOutput;

// The text-file layer's start: PendingIoError 0, no exit hooks, the console
// streams open on standard input and output.
void StartTextLayer();

// Binds file to name with the disk driver; the file is closed (an open one
// is closed first, an unfinished target discarded).
void AssignFile(TextFile& file, const ShortString& name);

// Closes file if it is open, then opens it for reading at its first byte.
void OpenForReading(TextFile& file);
// Opens file for writing. On disk the writes go to a new file beside the
// target, and CloseFile puts it in place of the target; where that would be
// refused or would change the target, they are held until CloseFile copies
// them into the target itself. An existing target that may not be written
// fails here with 5.
void OpenForWriting(TextFile& file);
// The next line (CR or CR LF ends it; Ctrl-Z ends the data), at most 255
// characters; the empty text at the end.
ShortString ReadLine(TextFile& file);
// True when the next byte is Ctrl-Z or no byte is left; passes nothing over.
bool AtEnd(TextFile& file);
// Writes the characters of text, no line end.
void WriteText(TextFile& file, const ShortString& text);
// Writes one character.
void WriteChar(TextFile& file, std::uint8_t character);
// Writes the characters of text, then CR LF, as one statement.
void WriteLine(TextFile& file, const ShortString& text = ShortString{});
// Writes out what is buffered and closes the file; a disk target is then
// synced and moved over the old one, or written over in place.
void CloseFile(TextFile& file);

// Removes the unfinished new file of every target still open for writing (or
// drops the content held for an in-place write) and closes those files.
void DiscardUnfinishedFiles();
