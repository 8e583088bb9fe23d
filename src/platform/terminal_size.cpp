// The terminal's size against the picture: the smallest size, the notice
// text and the keys that wait while it shows. Owns nothing.
#include "platform/terminal_size.h"

#include "text/program_stop.h"

const NumberedSourceFile ThisFile(56);

bool SizeFits(int columns, int rows) {
  return columns >= kSmallestColumns && rows >= kSmallestRows;
}

std::string SizeNotice(int columns, int rows) {
  return "KALVOR needs a terminal of at least " + std::to_string(kSmallestColumns) + " x " +
         std::to_string(kSmallestRows) + "; this one is " + std::to_string(columns) + " x " +
         std::to_string(rows);
}

int KeyToTake(const std::deque<Keystroke>& keys, bool picture_held) {
  if (keys.empty()) return -1;
  if (!picture_held) return 0;
  // Keys typed blind wait: acted on now they would answer a question the
  // operator cannot see. The break stops the program in every state.
  for (std::size_t at = 0; at < keys.size(); ++at) {
    if (keys[at] == Keystroke{0, 0}) return static_cast<int>(at);
  }
  return -1;
}
