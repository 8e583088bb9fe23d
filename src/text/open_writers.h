// The writers that are open (from their open to their commit or discard),
// for the disk implementation of each system: a stop discards them, and a
// crash handler removes what they leave unfinished. A plain array: it must
// still be there while other files' globals are destroyed at exit, and a
// handler reads it without building anything.
#pragma once

#include "text/disk_file.h"

inline constexpr int kMaxOpenWriters = 16;
extern DiskWriter* OpenWriters[kMaxOpenWriters];

// The writer's place in OpenWriters, or -1. A system keeps what a crash
// handler needs of each writer (its new file's name) in an array of its own
// under the same place.
int WriterSlot(const DiskWriter& writer);
// Takes a free place for writer; false when every place is taken.
bool RegisterWriter(DiskWriter& writer);
// Gives writer's place back.
void UnregisterWriter(const DiskWriter& writer);
