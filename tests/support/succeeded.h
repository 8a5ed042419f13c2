#pragma once
// A check of a Status or a Result that shows the cause when it fails:
// ASSERT_TRUE(succeeded(file.open(path))) prints "failed: cannot create
// out.bin.partial: Permission denied" rather than only "false".

#include <gtest/gtest.h>

#include "platform/result.h"

namespace updater::testing {

inline ::testing::AssertionResult succeeded(const Status& status) {
  if (status) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "failed: " << status.cause();
}

template <class T>
::testing::AssertionResult succeeded(const Result<T>& result) {
  return succeeded(result.status());
}

}  // namespace updater::testing
