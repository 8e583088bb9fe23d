// Which of the disk's Linux extras this build has, for the tests that check
// one: where it is left out (KALVOR_LINUX_EXTRAS off, or a system without
// it), those tests skip and say why. Holds no state.
#pragma once

#ifdef KALVOR_HAS_O_TMPFILE
inline constexpr bool UnnamedNewFilesBuilt = true;
#else
inline constexpr bool UnnamedNewFilesBuilt = false;
#endif

#ifdef KALVOR_HAS_PROC_LOCKS
inline constexpr bool LockHolderNamedBuilt = true;
#else
inline constexpr bool LockHolderNamedBuilt = false;
#endif

inline constexpr const char* NoUnnamedNewFiles =
    "built without O_TMPFILE: every new file is named from the start";
inline constexpr const char* NoLockHolderNamed =
    "built without /proc/locks: the process holding the lock goes unnamed";
