// A whole run of the real binary as an operator answers it: one table shape
// (the text each question shows and the keys that answer it), the run that
// several suites share, and the walk through a table in a pseudo-terminal.
// Owns no state: the tables are constants.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <span>

#include "support/pty_terminal.h"

// One question of a run: wait until prompt shows, then type keys.
struct RunStep {
  const char* prompt;
  const char* keys;
};

// The two-area run: DBRIDGE.CFG with FIDONEWS and CHESS, an old REDOVO.CNF
// beside it.
inline constexpr char kTwoAreaConfiguration[] =
    "OPERATOR NAME Ellen Marsh\r\n"
    "SYSTEM NAME Harbour Lights BBS\r\n"
    "NET    250\r\n"
    "NODE   61\r\n"
    "ECHO AREA 1 FIDONEWS C:\\DB\\ECHO\\FIDONEWS\\\r\n"
    "ECHO AREA 12 CHESS C:\\DB\\ECHO\\CHESS\\\r\n";
inline constexpr char kTwoAreaOldTarget[] = "; the old REDOVO.CNF\r\n1000\r\n";

// Its answers: the overwrite accepted, the origin kept, level 10 and Enter
// at both areas, a key for each notes page.
inline constexpr RunStep kTwoAreaRun[] = {
    {"shall I overwrite it <y/N> ? ", "y\r"},
    {"Is this ok ? ", "\r"},
    {"Enter a DEFAULT echomail security level : ", "10\r"},
    {"Echo Area | FIDONEWS |", "\r"},
    {"Echo Area | CHESS |", "\r"},
    {"<page 1 of 4>", " "},
    {"<page 2 of 4>", " "},
    {"<page 3 of 4>", " "},
    {"<page 4 of 4>", " "},
};

// Answers steps in turn, each prompt waited for within deadline; fails at
// the first wait or typing that does not succeed, naming its prompt.
testing::AssertionResult AnswerSteps(PtyTerminal& terminal, std::span<const RunStep> steps,
                                     std::chrono::milliseconds deadline);
