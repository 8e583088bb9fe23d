// The one way a fuzz target reports a broken rule: a message naming the
// rule on standard error, then abort, which libFuzzer treats as a crash and
// keeps the input for.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// Prints the printf-style message and aborts.
[[noreturn]] [[gnu::format(printf, 1, 2)]] inline void FuzzFailure(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::fputs("fuzz rule broken: ", stderr);
  std::vfprintf(stderr, format, arguments);
  std::fputc('\n', stderr);
  va_end(arguments);
  std::abort();
}

// Fails with message unless condition holds.
#define FUZZ_REQUIRE(condition, ...)            \
  do {                                          \
    if (!(condition)) FuzzFailure(__VA_ARGS__); \
  } while (false)
