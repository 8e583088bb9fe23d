// The start-up check of the stack and memory limits: a plain look at
// RLIMIT_STACK against what the run needs, and one mapping of the memory the
// start needs, given back at once. Owns the buffer of the refusal's text.
#include "platform/start_limits.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/program_stop.h"

const NumberedSourceFile ThisFile(73);

// POSIX leaves its declaration to the program; glibc's GNU extensions have
// it in <unistd.h> too.
extern char** environ;

namespace {

// The most the run was seen to take is some 140 KiB, nearly all of it in
// the terminfo library's reading of an entry; a batch run takes about 30.
// Below the limit the kernel ends the process with SIGSEGV, wherever it is.
constexpr std::size_t kStackNeeded = 512 * 1024;

// The start takes a few hundred KiB at most. Where even this much cannot be
// had, the C++ library may already have failed to set aside the memory it
// throws std::bad_alloc in, so that the next failed allocation would abort
// instead of ending with run-time error 203.
constexpr std::size_t kMemoryNeeded = 1024 * 1024;

char Reason[160];

// Appends text to Reason at length (kept within it); printf would take
// more stack than a tight limit leaves.
void Append(std::size_t& length, const char* text) {
  while (*text != '\0' && length + 1 < sizeof Reason) Reason[length++] = *text++;
  Reason[length] = '\0';
}

void AppendNumber(std::size_t& length, unsigned long long number) {
  char digits[24];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  char text[24];
  for (std::size_t i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
  text[count] = '\0';
  Append(length, text);
}

// Bytes from the top of the stack, where the kernel put the strings of
// argv and the environment, down to here.
std::size_t StackTaken(char** argv) {
  const char here = 0;
  auto top = reinterpret_cast<std::uintptr_t>(&here);
  auto take = [&top](const char* text) {
    const auto end = reinterpret_cast<std::uintptr_t>(text) + std::strlen(text) + 1;
    if (end > top) top = end;
  };
  for (char** arg = argv; arg != nullptr && *arg != nullptr; ++arg) take(*arg);
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) take(*entry);
  return top - reinterpret_cast<std::uintptr_t>(&here);
}

}  // namespace

const char* StartLimitShortfall(char** argv) {
  struct rlimit stack {};
  if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY) {
    const std::size_t taken = StackTaken(argv);
    if (stack.rlim_cur < kStackNeeded + taken) {
      std::size_t length = 0;
      Append(length, "kalvor: not enough memory to start: the stack limit (ulimit -s) is ");
      AppendNumber(length, stack.rlim_cur / 1024);
      Append(length, " KiB, the run needs ");
      AppendNumber(length, (kStackNeeded + taken + 1023) / 1024);
      Append(length, " KiB\n");
      return Reason;
    }
  }
  // A private writable mapping counts against both the address space and
  // the data limit, as the heap does.
  void* probe =
      mmap(nullptr, kMemoryNeeded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe == MAP_FAILED) return "kalvor: not enough memory to start\n";
  munmap(probe, kMemoryNeeded);
  return nullptr;
}
