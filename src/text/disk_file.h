// The disk under the text layer: every operation the text layer asks of
// the file system, as free functions that the implementation for the target
// system defines (src/text/posix/ where POSIX is, src/text/windows/ on
// Windows, chosen by CMake): a regular file opened for reading, the writer
// that never leaves its target half-written, names matched without regard
// to letter case, and the working directory's lock. The implementation owns
// the list of open writers, UnnamedTemporaries and the lock's descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "text/short_string.h"

struct TextFile;

// ---- Reading and writing ----

// A writer from its open to its commit or discard: a new file in the
// target's directory (unnamed where the file system allows it) that the
// commit syncs and renames over the target, or, where that would be refused
// or would change the target (its owner, its other links), the content held
// here and written at the commit through the target's descriptor, opened and
// checked at the open, with a copy of the old content kept meanwhile.
struct DiskWriter {
  int handle = -1;              // the new file; -1 in place
  int directory_handle = -1;    // the target's directory; -1 while closed
  std::string directory_path;   // that directory, absolute, for messages
  std::string target_entry;     // the target's entry in it
  std::string temporary_entry;  // the new file's entry while it has a name
  bool write_failed = false;    // then the commit never puts it in place
  // The old target's mode, where it has a set-user-id or set-group-id bit:
  // a write by anyone but root clears them, so the commit sets it again.
  unsigned set_id_mode = 0;
  bool in_place = false;
  std::string held_content;  // in place: everything written so far
  int target_handle = -1;    // in place: the target, read and write
  // In place, during the commit: the copy of the old content, its directory
  // and entry there, and its path for messages. Once the target is touched
  // the copy is removed only by the commit, when the new or the old content
  // is whole and synced.
  int copy_handle = -1;
  int copy_directory = -1;
  std::string copy_entry;
  std::string copy_path;
  bool target_touched = false;
  // The text file this writer belongs to, for the stop that finds it among
  // the open writers; set and read by the text layer only.
  TextFile* owner = nullptr;

  DiskWriter() = default;
  DiskWriter(const DiskWriter&) = delete;
  DiskWriter& operator=(const DiskWriter&) = delete;
};

// Opens path for reading when it is a regular file, without waiting on a
// FIFO: the descriptor, or -1 with PendingIoError set (2 for what is not a
// regular file).
int OpenDiskFileForReading(const std::string& path);
// Reads up to count bytes from handle into bytes: how many, 0 at the end;
// a failure sets PendingIoError and gives 0.
std::size_t ReadFromDisk(int handle, std::uint8_t* bytes, std::size_t count);
// Closes a file opened for reading, when handle is not -1, and sets it to -1.
void CloseDiskFile(int& handle);

// Opens writer for the target path names (links followed). The target is
// not touched; one that may not be written fails here with 5. On failure
// PendingIoError is set and the writer stays closed.
void OpenDiskWriter(DiskWriter& writer, std::string path);
// Writes count bytes to the new file, or holds them for the in-place copy;
// a failure sets PendingIoError and marks the writer failed.
void WriteToDisk(DiskWriter& writer, const std::uint8_t* bytes, std::size_t count);
// Puts the complete new content in place of the target and closes the
// writer; after a failed write or with a code pending it discards instead.
// A stop due is acted on first, with the old target kept.
void CommitDiskWriter(DiskWriter& writer);
// Throws away what the writer made or holds: the target stays as it was.
void DiscardDiskWriter(DiskWriter& writer);
// The first writer that is open (from its open to its commit or discard),
// or null: a stop discards them one by one.
DiskWriter* FirstOpenDiskWriter();

// Removes the new file of every open writer where it has a name;
// async-signal-safe (unlinkat only), for a crash handler that then lets the
// process die.
void RemoveUnfinishedFilesInSignal();

// Whether a target's new file starts unnamed (O_TMPFILE), which leaves nothing
// behind even after a kill; cleared for good when the file system refuses one,
// and by tests of the named fallback. StartTextLayer sets it. A build for a
// system without such files (or without the Linux extras) never asks.
extern bool UnnamedTemporaries;

// ---- Names, matched without regard to letter case ----

// The path to use for name: the exact spelling when it exists, else the one
// entry of its directory that matches it case-insensitively (the first in
// byte order when several do; the spelling in capitals, when it exists, is
// that one and needs no listing), else name itself. A directory that must be
// listed and cannot be sets PendingIoError (unless a code is pending already).
std::string ResolveFileName(const ShortString& name);

// True when name denotes a regular file (or a link to one) that is present.
// A lookup that fails leaves its code in PendingIoError and gives false.
bool FileExists(const ShortString& name);

// True when both names denote one present file (the same device and inode),
// whether through a symbolic or a hard link. A lookup that fails leaves its
// code in PendingIoError.
bool SameFile(const ShortString& first, const ShortString& second);

// Writes the absolute path of the current directory into to (size bytes,
// its end NUL included) without taking memory; false where it cannot.
bool CurrentDirectoryInto(char* to, std::size_t size);

// ---- The lock that keeps two runs from writing the same REDOVO.CNF at once ----

// What LockWorkingDirectory found.
struct DirectoryLock {
  bool taken = false;
  long holder = 0;  // the process holding it when not taken; 0 when unknown
};

// Takes an exclusive flock on the current directory without waiting, and
// registers its release as an exit hook. A failure to open or lock the
// directory for another reason than a holder sets PendingIoError and counts
// as taken, so that the caller's CheckIo reports it.
DirectoryLock LockWorkingDirectory();
