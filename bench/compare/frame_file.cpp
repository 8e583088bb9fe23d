// The frame file: a short header, then for every frame its cells (character
// and attribute bytes), the cursor and two flags. Both programs are built
// together, so the layout needs no version beyond the header's tag.
#include "frame_file.h"

#include <fstream>
#include <iterator>

namespace {

// These four bytes open a ten-byte header; columns, rows and a four-byte frame count follow.
// Writer and reader each spell the layout out by hand, so they must change together.
constexpr char kTag[4] = {'K', 'F', 'R', '1'};

}  // namespace

bool WriteFrameFile(const std::string& path, const FrameFile& file) {
  std::string out(kTag, sizeof kTag);
  const std::uint32_t count = static_cast<std::uint32_t>(file.frames.size());
  out += static_cast<char>(file.columns);
  out += static_cast<char>(file.rows);
  // Low byte first, whatever the host's byte order: 300 frames give 44, 1, 0, 0.
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((count >> shift) & 0xFF);
  // No cell count is stored, so each frame must hold exactly columns x rows cells.
  for (const DrawnFrame& frame : file.frames) {
    for (const Cell& cell : frame.cells) {
      out += static_cast<char>(cell.character);
      out += static_cast<char>(cell.attribute);
    }
    out += static_cast<char>(frame.cursor.column);
    out += static_cast<char>(frame.cursor.row);
    out += static_cast<char>(frame.cursor_visible ? 1 : 0);
    out += static_cast<char>(frame.place_cursor ? 1 : 0);
  }
  std::ofstream stream(path, std::ios::binary);
  stream.write(out.data(), static_cast<std::streamsize>(out.size()));
  // A failed open also gives false, since it leaves the stream's fail bit set.
  return static_cast<bool>(stream);
}

bool ReadFrameFile(const std::string& path, FrameFile& file) {
  std::ifstream stream(path, std::ios::binary);
  const std::string in((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  // A file that cannot be opened reads as empty and fails the size test here.
  if (in.size() < 10 || in.compare(0, 4, std::string(kTag, sizeof kTag)) != 0) return false;
  const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(in[at]); };
  file.columns = byte(4);
  file.rows = byte(5);
  std::uint32_t count = 0;
  for (int i = 0; i < 4; ++i) count |= static_cast<std::uint32_t>(byte(6 + i)) << (8 * i);
  const std::size_t cells = static_cast<std::size_t>(file.columns) * file.rows;
  const std::size_t frame_size = cells * 2 + 4;
  // The exact size, 8018 bytes for two 80 x 25 frames, lets the loop below read without bounds
  // checks. On false, columns and rows are already overwritten.
  if (in.size() != 10 + frame_size * count) return false;
  file.frames.assign(count, DrawnFrame{});
  std::size_t at = 10;
  for (DrawnFrame& frame : file.frames) {
    frame.cells.resize(cells);
    for (Cell& cell : frame.cells) {
      cell.character = byte(at++);
      cell.attribute = byte(at++);
    }
    frame.cursor.column = byte(at++);
    frame.cursor.row = byte(at++);
    frame.cursor_visible = byte(at++) != 0;
    frame.place_cursor = byte(at++) != 0;
  }
  return true;
}
