/*
 * Builds long-value references and data pages by hand, then reads them back through
 * DecodeLongValueRef and ReadLongValue. The fixture's pages hold one good single row, one good
 * two-part chain, two broken chains and a page with another owner. The tests differ only in the
 * reference they pass to Read, which returns the first error of either step.
 */
#include "dbengine/longvalue/long_value.h"

#include <gtest/gtest.h>

#include "dbengine/pages/tests/memory_pages.h"

namespace tabfix::jet {
namespace {

using testing::MemoryPages;
using testing::TestRow;
using testing::WriteDataPage;

constexpr uint32_t kLval = data_page_layout::kLongValueOwner;

std::vector<uint8_t> Reference(uint32_t length, uint8_t kind, RowPointer first, std::vector<uint8_t> inline_data = {}) {
  // The length must stay below 2^30, or it would run into the kind bits.
  uint32_t head = length | (uint32_t{kind} << 24);
  // A row pointer has the page in the upper 24 bits and the slot in the low byte: page 2, slot 0
  // is 0x200, stored as 00 02 00 00.
  uint32_t pointer = (first.page << 8) | first.slot;
  std::vector<uint8_t> field;
  for (uint32_t word : {head, pointer, 0u})
    for (int k = 0; k < 4; ++k) field.push_back(static_cast<uint8_t>(word >> (8 * k)));
  field.insert(field.end(), inline_data.begin(), inline_data.end());
  return field;
}

// A chain part: pointer to the next part, then data.
TestRow Part(RowPointer next, const std::string& data) {
  TestRow row;
  uint32_t pointer = (next.page << 8) | next.slot;
  for (int k = 0; k < 4; ++k) row.bytes.push_back(static_cast<uint8_t>(pointer >> (8 * k)));
  row.bytes.insert(row.bytes.end(), data.begin(), data.end());
  return row;
}

Result<std::string> Read(MemoryPages& pages, const std::vector<uint8_t>& field) {
  Result<LongValueRef> ref = DecodeLongValueRef(ByteView(field));
  if (!ref) return ref.error();
  Result<std::vector<uint8_t>> bytes = ReadLongValue(pages, JetVersion::kJet4, *ref);
  if (!bytes) return bytes.error();
  return std::string(bytes->begin(), bytes->end());
}

class LongValue : public ::testing::Test {
 protected:
  LongValue() : pages_(4096, 6) {
    // Slot 0 has one byte more than the test reads; slot 1 starts the chain that continues on page
    // 2.
    WriteDataPage(pages_, 1, JetVersion::kJet4, kLval, {TestRow{{'o', 'n', 'e', 'X'}}, Part({2, 0}, "chai")});
    // The null pointer ends the chain, and the text after "ned!" lies beyond the tested length of
    // 8.
    WriteDataPage(pages_, 2, JetVersion::kJet4, kLval, {Part({}, "ned!junk")});
    // The part names itself as its successor.
    WriteDataPage(pages_, 3, JetVersion::kJet4, kLval, {Part({3, 0}, "loop")});
    // Points far past the pages written here, so the walk fails on the second part.
    WriteDataPage(pages_, 4, JetVersion::kJet4, kLval, {Part({0xFFFF, 0}, "away")});
    // Owner 9 instead of the LVAL mark: the row itself is readable, only the page is of the wrong
    // sort.
    WriteDataPage(pages_, 5, JetVersion::kJet4, 9, {TestRow{{'d', 'a', 't', 'a'}}});
  }
  MemoryPages pages_;
};

TEST_F(LongValue, EveryStorageKind) {
  EXPECT_EQ(*Read(pages_, Reference(3, 0x80, {}, {'a', 'b', 'c', 'd'})), "abc");
  EXPECT_EQ(*Read(pages_, Reference(0, 0x80, {})), "");
  EXPECT_EQ(*Read(pages_, Reference(3, 0x40, {1, 0})), "one");
  // Takes 4 bytes from "chai" and 4 of the 8 on page 2.
  EXPECT_EQ(*Read(pages_, Reference(8, 0x00, {1, 1})), "chained!");  // the last part's junk is cut
}

TEST_F(LongValue, DamagedValuesFailWithTheirCause) {
  struct Case {
    std::vector<uint8_t> field;
    // Names the case in failure messages only; it is not compared with the error's text.
    const char* cause;
  };
  // The chain from page 1, slot 1 holds 4 + 8 = 12 bytes, so a length of 100 meets the null
  // pointer first. The huge length on page 3 stops at the second visit, after 4 bytes.
  for (const Case& c : {
           Case{Reference(9, 0x80, {}, {'a'}), "inline value longer than the row"},
           Case{Reference(5, 0x40, {1, 0}), "single row shorter than the length"},
           Case{Reference(3, 0x40, {5, 0}), "row on a page that is no LVAL page"},
           Case{Reference(3, 0x40, {1, 9}), "slot the page does not have"},
           Case{Reference(3, 0x40, {0x123456, 0}), "page outside the file"},
           Case{Reference(100, 0x00, {1, 1}), "chain ending before the length"},
           Case{Reference(100, 0x00, {3, 0}), "chain looping"},
           Case{Reference(100, 0x00, {4, 0}), "chain leaving the file"},
           Case{Reference(0x3FFFFFFF, 0x00, {3, 0}), "huge length on a loop"},
           Case{Reference(3, 0xC0, {1, 0}), "unknown kind"},
           Case{{1, 2, 3}, "reference cut short"},
       }) {
    Result<std::string> value = Read(pages_, c.field);
    // Must be an ASSERT, since the next line reads an error that exists only on failure.
    ASSERT_FALSE(value.ok()) << c.cause;
    EXPECT_EQ(value.error().number, kJetCorrupt) << c.cause;
  }
}

}  // namespace
}  // namespace tabfix::jet
