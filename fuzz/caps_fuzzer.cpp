// Odd terminfo strings, as a damaged or hand-made entry may hold them, put
// into the capability table and expanded by the terminfo library, then
// drawn with by the renderer. The input is a capability number, the string
// up to a 0xFF byte (a NUL ends it sooner, as in an entry), then pairs of
// parameters. Nothing may crash or hang; an expansion must come out the same
// whether made afresh or kept from before another string was set, and an
// unchanged grid must send nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/terminal_caps.h"
#include "platform/terminal_render.h"

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto cap = static_cast<TerminalCapability>(data[0] % CapCount);
  std::size_t at = 1;
  std::string text;
  while (at < size && data[at] != 0xFF) text += static_cast<char>(data[at++]);
  ++at;

  // One table has held another string for cap first, with expansions kept.
  TerminalCaps reused = AnsiTerminalCaps();
  for (int p = 0; p < 4; ++p) reused.Expand(cap, p, p);
  reused.Set(cap, text.c_str());
  TerminalCaps fresh = AnsiTerminalCaps();
  fresh.Set(cap, text.c_str());
  FUZZ_REQUIRE(fresh.Has(cap) == !fresh[cap].empty(), "Has disagrees with the string");
  FUZZ_REQUIRE(fresh[cap] == reused[cap], "the string depends on what was set before");
  for (int pair = 0; pair < 8 && at + 1 < size; ++pair, at += 2) {
    const int p1 = data[at];
    const int p2 = data[at + 1];
    const std::string first = fresh.Expand(cap, p1, p2);
    FUZZ_REQUIRE(fresh.Expand(cap, p1, p2) == first, "a kept expansion changed");
    FUZZ_REQUIRE(reused.Expand(cap, p1, p2) == first,
                 "an expansion kept from the string before came back");
  }

  // The renderer must neither stop nor loop on the odd string, and once it
  // has drawn a picture, drawing it again sends nothing. A table without
  // cup stands for a terminal the program refuses.
  if (!fresh.Has(CapCursorAddress)) return 0;
  std::vector<Cell> cells(kColumns * kRows, Cell{' ', 0x07});
  for (std::size_t i = 0; i < cells.size(); i += 7) {
    cells[i] = Cell{static_cast<std::uint8_t>('A' + i % 26), static_cast<std::uint8_t>(i)};
  }
  ShownScreen shown;
  ForgetShownScreen(shown, kColumns, kRows);
  WantedScreen wanted;
  wanted.cells = cells.data();
  wanted.cursor = {5, 5};
  RenderStart(fresh);
  RenderUpdate(shown, wanted, fresh);
  for (int column = 0; column < kColumns; column += 3) {
    cells[10 * kColumns + column] = Cell{'=', 0x1F};
  }
  wanted.cursor = {70, 20};
  RenderUpdate(shown, wanted, fresh);
  FUZZ_REQUIRE(RenderUpdate(shown, wanted, fresh).empty(), "an unchanged grid sent bytes");
  RenderFinish(fresh);
  return 0;
}
