// std::source_location, from the library where it has one and otherwise a
// stand-in of the same shape. clang 14 over libstdc++ 12 leaves the type out
// (the library's header needs __builtin_source_location, which clang gained
// only in version 15), and libc++ 14 has no such header at all. CMake
// defines KALVOR_OWN_SOURCE_LOCATION where the library's one does not
// compile; the compiler's own builtins then give the same file and line.
#pragma once

#ifndef KALVOR_OWN_SOURCE_LOCATION
#include <source_location>
#else
#include <cstdint>

namespace std {

struct source_location {
  // As default arguments the builtins name the place of the outermost call,
  // so a check site that takes current() as its default gets its caller's.
  static constexpr source_location current(const char* file = __builtin_FILE(),
                                           const char* function = __builtin_FUNCTION(),
                                           uint_least32_t line = __builtin_LINE(),
                                           uint_least32_t column = __builtin_COLUMN()) noexcept {
    source_location where;
    where.file_ = file;
    where.function_ = function;
    where.line_ = line;
    where.column_ = column;
    return where;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr const char* function_name() const noexcept { return function_; }
  constexpr uint_least32_t line() const noexcept { return line_; }
  constexpr uint_least32_t column() const noexcept { return column_; }

 private:
  const char* file_ = "";
  const char* function_ = "";
  uint_least32_t line_ = 0;
  uint_least32_t column_ = 0;
};

}  // namespace std
#endif
