// Screen pictures: each cell's character shown by its code page 437 glyph, so
// a frame reads as box drawing in a test's literal.
#include "support/screen_picture.h"

#include "platform/cp437.h"

std::string ScreenPicture(const FakePlatform& fake, int first_row, int last_row, int first_column,
                          int last_column) {
  if (last_column < 0) last_column = fake.Columns() - 1;
  std::string picture;
  for (int row = first_row; row <= last_row; ++row) {
    for (int column = first_column; column <= last_column; ++column) {
      picture += Cp437Utf8(fake.At(column, row).character);
    }
    picture += '\n';
  }
  return picture;
}
