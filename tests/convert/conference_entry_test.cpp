// The conference entry layout: the columns of the worked examples, the
// shift of the later fields past an over-long one, and the 255-byte cut;
// and the name and level as the one-row area prompt shows them.
#include <gtest/gtest.h>

#include <string>

#include "convert/conference_list.h"

namespace {

std::string Blanks(int count) { return std::string(count, ' '); }

TEST(FormatConferenceEntry, LaysOutColumnsAndShiftsPastLongFields) {
  struct Case {
    const char* label;
    std::string id, path, name, access;
    std::string entry;
  };
  const std::string long_path(200, 'p');
  const std::string long_name(60, 'n');
  const Case cases[] = {
      // Columns 1-3, 9-20, 39-46, 60-63.
      {"echo area", "007", "C:\\MAIL\\TECH", "TECHTALK", "<10>",
       "007" + Blanks(5) + "C:\\MAIL\\TECH" + Blanks(18) + "TECHTALK" + Blanks(13) + "<10>"},
      // Columns 1-3, 9-19, 39-45, 60-66.
      {"netmail", "099", "C:\\MAIL\\NET", "NetMail", "<SYSOP>",
       "099" + Blanks(5) + "C:\\MAIL\\NET" + Blanks(19) + "NetMail" + Blanks(14) + "<SYSOP>"},
      {"empty fields keep their widths", "", "", "", "< >", Blanks(59) + "< >"},
      {"four-character id fills its column", "1234", "P", "N", "<1>",
       "1234" + Blanks(4) + "P" + Blanks(29) + "N" + Blanks(20) + "<1>"},
      {"a path of 30 moves the name and the level 5 to the right", "001", std::string(30, 'x'),
       "NAME", "<5>",
       "001" + Blanks(5) + std::string(30, 'x') + Blanks(5) + "NAME" + Blanks(17) + "<5>"},
      {"a name of 20 moves the level 5 to the right", "001", "P", std::string(20, 'y'), "<5>",
       "001" + Blanks(5) + "P" + Blanks(29) + std::string(20, 'y') + Blanks(6) + "<5>"},
      {"the entry keeps its first 255 characters", "001", long_path, long_name, "<5>",
       ("001" + Blanks(5) + long_path + Blanks(5) + long_name).substr(0, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(AsStd(FormatConferenceEntry(ToShortString(c.id), ToShortString(c.path),
                                          ToShortString(c.name), ToShortString(c.access))),
              c.entry);
  }
}

// The area window's row is 59 cells; the prompt's fixed pieces take 40, and
// 4 typed characters and the cursor after them 5, which leaves 14.
TEST(FitAreaPrompt, ShowsWholeNamesWhereTheyFitAndKeepsBothEndsWhereNot) {
  struct Case {
    const char* name;
    const char* level;
    const char* shown_name;
    const char* shown_level;
  };
  const Case cases[] = {
      {"FIDONEWS", "100", "FIDONEWS", "100"},  // 11 of 14 cells
      {"HAM_RADIO", "100", "HAM_RADIO", "100"},
      {"DOS_HELP__", "1000", "DOS_HELP__", "1000"},   // exactly 14
      {"DOS_HELP___", "1000", "DOS_H~P___", "1000"},  // one over: the name is cut
      {"ATLANTIC_WEATHER", "100", "ATLAN~ATHER", "100"},
      {"ATLANTIC_WEATHER", "1000", "ATLAN~THER", "1000"},     // names sharing a start
      {"ATLANTIC_FISHING", "1000", "ATLAN~HING", "1000"},     // stay apart
      {"AB", "123456789012", "AB", "123456789012"},           // a 12-character level stands
      {"NET", "123456789012", "N~", "123456789012"},          // while 2 cells are left
      {"CHESS", "<SYSOP> level here", "C~", "<SYSOP> lev~"},  // a level too long gives way
      {"AB", "<SYSOP> level here", "AB", "<SYSOP> lev~"},     // to a name of exactly 2
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at level " + c.level);
    const AreaPromptFit fit = FitAreaPrompt(ToShortString(c.name), ToShortString(c.level), 59);
    EXPECT_EQ(AsStd(fit.name), c.shown_name);
    EXPECT_EQ(AsStd(fit.level), c.shown_level);
    EXPECT_LE(40 + fit.name.length + fit.level.length + 4, 58);
  }
}

}  // namespace
