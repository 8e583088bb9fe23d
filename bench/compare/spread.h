// The median of a benchmark's rounds and their range: on a shared machine a
// figure is given with how far its rounds lay apart.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

struct Spread {
  double median = 0, least = 0, most = 0;
};

inline Spread SpreadOf(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

// One figure of each round's record, as field gives it.
template <typename Record, typename Field>
Spread SpreadOf(const std::vector<Record>& records, Field field) {
  std::vector<double> values;
  for (const Record& record : records) values.push_back(static_cast<double>(field(record)));
  return SpreadOf(std::move(values));
}

// Each round's figure over the same round's figure of a reference (rounds
// in which the reference is 0 are left out).
template <typename Record, typename Field>
Spread RatioSpreadOf(const std::vector<Record>& records, const std::vector<Record>& reference,
                     Field field) {
  std::vector<double> values;
  for (std::size_t i = 0; i < records.size() && i < reference.size(); ++i) {
    const double below = static_cast<double>(field(reference[i]));
    if (below > 0) values.push_back(static_cast<double>(field(records[i])) / below);
  }
  return SpreadOf(std::move(values));
}

// "median (least-most)", each with format.
inline std::string FormatSpread(const Spread& spread, const char* format) {
  char median[32], least[32], most[32];
  std::snprintf(median, sizeof median, format, spread.median);
  std::snprintf(least, sizeof least, format, spread.least);
  std::snprintf(most, sizeof most, format, spread.most);
  return std::string(median) + " (" + least + "-" + most + ")";
}
