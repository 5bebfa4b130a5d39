// Reads a whole database through the object model, as a repair run would:
// every table definition with its fields, indexes and properties, every value
// of every row, every index tree, and the relations. Damage shows up as
// Failures, which are counted and passed over; anything else (a logic error,
// a sanitizer report, a hang) is a bug in the engine. The fuzz target and the
// regression test over its findings share this one entry point.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tabfix::fuzz {

struct ReadSummary {
  int tables = 0;
  int64_t rows = 0;
  int64_t values = 0;
  int64_t complex_rows = 0;  // rows of complex fields' values (also in `rows`)
  int64_t index_entries = 0;
  int relations = 0;
  int64_t failures = 0;  // steps that failed on damage, each counted once
};

// Reads the database file at `path`.
ReadSummary ReadWholeDatabase(const std::string& path);

// The same for a database held in memory (a fuzz input): the bytes become an
// anonymous in-memory file, so the engine reads them through its file door.
// That copy first gets the header rebuild of a repair in place.
ReadSummary ReadWholeDatabase(std::span<const uint8_t> bytes);

}  // namespace tabfix::fuzz
