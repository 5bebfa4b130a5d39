/*
 * Holds the text form of a progress record to two promises: a decoded record equals the one
 * encoded, and bytes that are not exactly one complete record are refused. The closing newline
 * marks a record as complete, so a newline inside a table name has to be escaped and may not
 * appear as itself.
 */
#include "common/progress_record.h"

#include <gtest/gtest.h>

#include <vector>

namespace tabfix {
namespace {

TEST(ProgressRecord, RoundTripsEveryName) {
  const std::vector<ProgressRecord> records = {
      {kDefinitionStep, "Kunden", 0, 12, -1},
      {kRowCopyStep, "Bestellungen", 11, 12, 1000000},
      {kRowCopyStep, "Tab\there\nline\r\\end", 3, 3, 0},
      {kRowCopyStep, "Straße €", 0, 0, 48220},
  };
  for (const ProgressRecord& record : records) {
    const std::string bytes = EncodeProgressRecord(record);
    EXPECT_EQ(bytes.find('\n'), bytes.size() - 1) << record.table;
    EXPECT_EQ(DecodeProgressRecord(bytes), record) << record.table;
  }
}

// A record being written, or anything but one, is none.
TEST(ProgressRecord, RefusesAnythingButOneWholeRecord) {
  const std::string whole = EncodeProgressRecord({kRowCopyStep, "Kunden", 2, 5, 100});
  // The numbers have limits too: -1 passes as the last field in the round trip above, but -2 is
  // refused here, and 99999999999 is beyond 32 bits.
  const std::string cases[] = {
      "",
      whole.substr(0, whole.size() - 1),
      whole.substr(0, 10),
      "verarbeite Tabelle\tKunden\t2\t5\n",
      "verarbeite Tabelle\tKunden\t2\t5\t100\textra\n",
      "verarbeite Tabelle\tKunden\tzwei\t5\t100\n",
      "verarbeite Tabelle\tKunden\t2\t5\t1e3\n",
      "verarbeite Tabelle\tKunden\t-2\t5\t100\n",
      "verarbeite Tabelle\tKunden\t2\t5\t-2\n",
      "verarbeite Tabelle\tKun\\xden\t2\t5\t100\n",
      "verarbeite Tabelle\tKunden\\\t2\t5\t100\n",
      "verarbeite Tabelle\tKunden\t2\t99999999999\t100\n",
  };
  for (const std::string& bytes : cases) EXPECT_FALSE(DecodeProgressRecord(bytes)) << bytes;
}

}  // namespace
}  // namespace tabfix
