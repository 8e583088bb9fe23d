// The median of a benchmark's rounds and their range: on a shared machine a
// figure is given with how far its rounds lay apart.
#pragma once

#include <algorithm>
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
