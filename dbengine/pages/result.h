// The error result of the format layer. Decoders never throw: they return a
// Result, and the object model decides whether an error becomes a Failure,
// a skipped row or a log line.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "common/failure.h"
#include "dbengine/pages/jet_errors.h"

namespace tabfix::jet {

struct Error {
  int number = kJetCorrupt;
  std::string text;

  [[noreturn]] void Throw() const { throw Failure(number, text); }
};

inline Error Corrupt(std::string text) { return Error{kJetCorrupt, std::move(text)}; }

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Error error) : state_(std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  const Error& error() const { return std::get<1>(state_); }

  // For callers at the file level, where the whole operation fails.
  T ValueOrThrow() && {
    if (!ok()) error().Throw();
    return std::get<0>(std::move(state_));
  }

 private:
  std::variant<T, Error> state_;
};

// A Result without a value.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)), ok_(false) {}  // NOLINT

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool ok_ = true;
};

}  // namespace tabfix::jet
