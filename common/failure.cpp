/*
 * Turns a thrown Failure into a return value; nullopt means the step finished.
 */
#include "common/failure.h"

namespace tabfix {

std::optional<Failure> Suppressed(const std::function<void()>& step) {
  try {
    step();
  } catch (const Failure& failure) {
    return failure;
  }
  return std::nullopt;
}

}  // namespace tabfix
