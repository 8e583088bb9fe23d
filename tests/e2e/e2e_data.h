// The end-to-end tests' data files (tests/e2e/data), read whole.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

// The bytes of data file relative (such as "full_run/DBRIDGE.CFG"); a
// missing file fails the test.
inline std::string ReadData(const std::string& relative) {
  std::ifstream in(std::string(E2E_DATA_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing test data " << relative;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}
