// The limits a run needs at start: enough stack (ulimit -s) for the
// terminfo library's reading of an entry and the character set's tables,
// and enough memory (ulimit -v, ulimit -d) that the run's own allocations,
// and the throwing of an allocation failure, can be had. Owns no state.
#pragma once

// Why the process cannot start within its limits, as the whole line of
// the refusal for standard error; null when it can. argv and the environment show
// how much of the stack they take. Allocates nothing: the text is built in
// a buffer of its own.
const char* StartLimitShortfall(char** argv);
