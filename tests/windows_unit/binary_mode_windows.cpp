// Linked into every Windows test program: the C library's descriptors in
// binary mode, standard streams and files opened later alike, as kalvor.exe
// has them from its start, so that a test sees the bytes the program writes
// (no LF turned into CR LF). No state beyond that mode.
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

#include <initializer_list>

namespace {

const bool BinaryMode = [] {
  _fmode = _O_BINARY;
  for (const int descriptor : {0, 1, 2}) _setmode(descriptor, _O_BINARY);
  return true;
}();

}  // namespace
