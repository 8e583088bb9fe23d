// PendingIoError, the one code of the last failed file or console
// operation, CheckIo that stops on it, and the system's codes for errno
// values. Owns PendingIoError.
#pragma once

#include <cstdint>
#include <source_location>

// The code of the last failed file or console operation; 0 for none.
extern std::uint16_t PendingIoError;

// Stops the program with the report when PendingIoError is not 0.
void CheckIo(std::source_location where = std::source_location::current());

// The system's code for an errno value.
std::uint16_t IoCodeFromErrno(int error_number);
