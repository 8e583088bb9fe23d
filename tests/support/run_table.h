// A whole run of the real binary as an operator answers it: one table shape
// (the text each question shows and the keys that answer it), the run that
// several suites share, and the walk through a table in a pseudo-terminal.
// Owns no state: the tables are constants.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <span>

#include "convert/notes_pages.h"
#include "support/pty_terminal.h"

// One question of a run: wait until prompt shows, then type keys.
struct RunStep {
  const char* prompt;
  const char* keys;
};

// What the heading of a notes page shows of its number, "<page 2 of 4>";
// page is 1-based.
struct NotesPrompt {
  char text[sizeof "<page 9 of 9>"];
};
constexpr NotesPrompt NotesPromptOf(std::size_t page) {
  NotesPrompt prompt{"<page 0 of 0>"};
  prompt.text[6] = static_cast<char>('0' + page);
  prompt.text[11] = static_cast<char>('0' + kNotesPageCount);
  return prompt;
}
inline constexpr std::array<NotesPrompt, kNotesPageCount> kNotesPrompts = [] {
  std::array<NotesPrompt, kNotesPageCount> prompts{};
  for (std::size_t page = 1; page <= kNotesPageCount; ++page) {
    prompts[page - 1] = NotesPromptOf(page);
  }
  return prompts;
}();
inline constexpr const char* kLastNotesPrompt = kNotesPrompts.back().text;

// The steps of a run that ends at the notes: steps, then a space at each
// notes page.
template <std::size_t N>
constexpr std::array<RunStep, N + kNotesPageCount> ThenNotesPages(const RunStep (&steps)[N]) {
  std::array<RunStep, N + kNotesPageCount> run{};
  for (std::size_t i = 0; i < N; ++i) run[i] = steps[i];
  for (std::size_t page = 0; page < kNotesPageCount; ++page) {
    run[N + page] = {kNotesPrompts[page].text, " "};
  }
  return run;
}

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
inline constexpr auto kTwoAreaRun = ThenNotesPages({
    {"shall I overwrite it <y/N> ? ", "y\r"},
    {"Is this ok ? ", "\r"},
    {"Enter a DEFAULT echomail security level : ", "10\r"},
    {"Echo Area | FIDONEWS |", "\r"},
    {"Echo Area | CHESS |", "\r"},
});

// Answers steps in turn, each prompt waited for within deadline; fails at
// the first wait or typing that does not succeed, naming its prompt.
testing::AssertionResult AnswerSteps(PtyTerminal& terminal, std::span<const RunStep> steps,
                                     std::chrono::milliseconds deadline);
