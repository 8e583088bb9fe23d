// Every source file of the program numbers itself for the places of its
// reports. This program links every library whole, so each file's own
// numbering runs here as it does in the program, and reads the sources to
// see that every file has one number of its own.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "text/program_stop.h"

namespace {

void CollectSources(const std::string& directory, std::vector<std::string>& paths) {
  DIR* listing = opendir(directory.c_str());
  ASSERT_NE(listing, nullptr) << directory;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = directory + "/" + name;
    struct stat status;
    if (stat(path.c_str(), &status) != 0) continue;
    if (S_ISDIR(status.st_mode)) {
      CollectSources(path, paths);
    } else if (name.ends_with(".cpp")) {
      paths.push_back(path);
    }
  }
  closedir(listing);
}

// The numbers a source file gives itself, as written in it.
std::vector<int> WrittenNumbers(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  static const std::regex numbering(R"(\nconst NumberedSourceFile ThisFile\((\d+)\);)");
  std::vector<int> numbers;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), numbering);
       it != std::sregex_iterator(); ++it) {
    numbers.push_back(std::stoi((*it)[1]));
  }
  return numbers;
}

TEST(SourceFileNumber, EverySourceFileHasItsOwnNumber) {
  std::vector<std::string> paths;
  CollectSources(KALVOR_SOURCE_DIR, paths);
  ASSERT_FALSE(paths.empty());
  std::map<int, std::string> owners;
  std::map<std::string, std::string> base_names;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const std::string base = path.substr(path.rfind('/') + 1);
    // Places find a file by its base name, so no two may share one.
    const auto [same_name, fresh_name] = base_names.emplace(base, path);
    EXPECT_TRUE(fresh_name) << "also " << same_name->second;

    const std::vector<int> numbers = WrittenNumbers(path);
    ASSERT_EQ(numbers.size(), 1u)
        << "give the file one line `const NumberedSourceFile ThisFile(N);`, N the next "
           "unused number";
    const int number = numbers[0];
    EXPECT_GT(number, 0);
    EXPECT_LT(number, 0xFFFF);
    const auto [owner, fresh] = owners.emplace(number, path);
    EXPECT_TRUE(fresh) << "number " << number << " is also " << owner->second;

    // The program's entry is linked only into the program itself.
    if (base == "main.cpp" || base == "main_windows.cpp") continue;
      // Files of another system's build are not linked into this one.
#ifdef _WIN32
    // The terminal platform and its renderer are not in the Windows build.
    if (path.find("/posix/") != std::string::npos || base.ends_with("_posix.cpp") ||
        (base.starts_with("terminal_") && base != "terminal_keys.cpp" &&
         base != "terminal_size.cpp") ||
        base.starts_with("render_") || base == "start_limits.cpp" || base == "stop_signals.cpp") {
      continue;
    }
#else
    if (path.find("/windows/") != std::string::npos) continue;
#endif
    EXPECT_EQ(SourceFileNumber(base), number) << "the numbering in the file does not run";
  }
}

TEST(SourceFileNumber, AFileThatGaveItselfNoneIsUnknown) {
  // This test's own file numbers itself nowhere.
  EXPECT_EQ(SourceFileNumber("source_numbers_test.cpp"), 0xFFFF);
  EXPECT_EQ(PlaceOf(std::source_location::current()).file_number, 0xFFFF);
}

}  // namespace
