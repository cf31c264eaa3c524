// A table of hostile calls: each row names the call, makes it, and says
// what Direct3D 9 (or D3DX, or WinMM) documents it returns.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace hostile {

template <typename Result>
struct Row {
  const char* what;
  std::function<Result()> call;
  Result expected;
};

template <typename Result>
void Run(const std::vector<Row<Result>>& table) {
  for (const Row<Result>& row : table) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.call(), row.expected) << row.what;
  }
}

}  // namespace hostile
