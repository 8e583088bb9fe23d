// The pictures of a recorded run, passed to the ncurses reference program
// so it draws exactly the frames KALVOR drew. Positions are 0-based.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

struct DrawnFrame {
  std::vector<Cell> cells;  // columns x rows, row by row
  CellPosition cursor;
  bool cursor_visible = true;
  bool place_cursor = true;  // false: a hidden cursor may be left anywhere
};

struct FrameFile {
  std::uint8_t columns = 80;
  std::uint8_t rows = 25;
  std::vector<DrawnFrame> frames;
};

// Writes frames to path; false when it cannot.
bool WriteFrameFile(const std::string& path, const FrameFile& file);
// Reads a file WriteFrameFile wrote; false when it is missing or damaged.
bool ReadFrameFile(const std::string& path, FrameFile& file);
