#pragma once
// What an operation that can fail returns: success, or the cause of its
// failure in words the user reads ("cannot open top.dat: No such file or
// directory"), with, for Result<T>, the value a success gives.
//
// Both are [[nodiscard]]: a failure the caller does not look at is a
// compile error, not a silent success. `Outcome` (app/outcome.h) stays
// what every face reads at the end of an operation; a Result is how the
// steps below it say how they went.

#include <optional>
#include <string>
#include <utility>

namespace updater {

class [[nodiscard]] Status {
 public:
  // Success.
  Status() = default;
  static Status failure(std::string cause) { return Status(std::move(cause)); }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // Why it failed; empty on success.
  const std::string& cause() const { return cause_; }

 private:
  explicit Status(std::string cause) : failed_(true), cause_(std::move(cause)) {}
  bool failed_ = false;
  std::string cause_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  // Success with `value`.
  Result(T value) : value_(std::move(value)) {}  // NOLINT: a value is a success
  // Failure with `failure`'s cause (a successful Status is no Result).
  Result(Status failure) : cause_(failure.cause()) {}  // NOLINT

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& cause() const { return cause_; }
  // The value of a success.
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  // The failure as a Status, to pass on.
  Status status() const { return ok() ? Status() : Status::failure(cause_); }

 private:
  std::optional<T> value_;
  std::string cause_;
};

}  // namespace updater
