// The table of open writers that every system's disk implementation shares.
#include "text/open_writers.h"

#include "text/program_stop.h"

// Open writers are kept as pointers in a fixed array, null marking a free place that registering
// fills and unregistering empties.
const NumberedSourceFile ThisFile(93);

DiskWriter* OpenWriters[kMaxOpenWriters] = {};

int WriterSlot(const DiskWriter& writer) {
  for (int slot = 0; slot < kMaxOpenWriters; ++slot) {
    if (OpenWriters[slot] == &writer) return slot;
  }
  return -1;
}

bool RegisterWriter(DiskWriter& writer) {
  for (DiskWriter*& slot : OpenWriters) {
    if (slot == nullptr) {
      slot = &writer;
      return true;
    }
  }
  return false;
}

// The other writers keep their places, because HiddenNames is indexed by the same slots.
void UnregisterWriter(const DiskWriter& writer) {
  for (DiskWriter*& slot : OpenWriters) {
    if (slot == &writer) slot = nullptr;
  }
}

// Gives the lowest taken slot, which need not be the earliest opened.
DiskWriter* FirstOpenDiskWriter() {
  for (DiskWriter* writer : OpenWriters) {
    if (writer != nullptr) return writer;
  }
  return nullptr;
}
