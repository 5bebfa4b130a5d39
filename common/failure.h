// One failure type for the whole system: a number and a text, as the
// run-time errors of the original platform carry them.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace tabfix {

// Run-time error numbers that do not come from the database engine.
enum ErrorNumber : int {
  kErrInvalidArgument = 5,
  kErrOverflow = 6,
  kErrSubscriptOutOfRange = 9,
  kErrTypeMismatch = 13,
  kErrFileNotFound = 53,
  kErrPathFileAccess = 75,
  kErrKeyInUse = 457,  // key already associated with an element of the collection
};

class Failure : public std::runtime_error {
 public:
  Failure(int number, const std::string& text) : std::runtime_error(text), number_(number) {}
  int Number() const { return number_; }
  std::string Text() const { return what(); }

 private:
  int number_;
};

// Runs a step whose failure the caller chooses to ignore; returns the failure
// so a caller that wants to know can still look at it. Anything that is not a
// Failure (a logic error, bad_alloc) is not a step failure and passes on.
std::optional<Failure> Suppressed(const std::function<void()>& step);

}  // namespace tabfix
