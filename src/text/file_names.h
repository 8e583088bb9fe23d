// Names matched without regard to letter case, and the file-existence test.
#pragma once

#include <string>

#include "text/short_string.h"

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
