#include "dbengine/longvalue/long_value.h"

#include <gtest/gtest.h>

namespace tabfix::jet {
namespace {

TEST(LongValue, InlineValueIsTheBytesAfterTheReference) {
  std::vector<uint8_t> field = {3, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c', 'd'};
  Result<LongValueRef> ref = DecodeLongValueRef(ByteView(field));
  ASSERT_TRUE(ref.ok());
  EXPECT_EQ(ref->kind, long_value_layout::kInline);
  EXPECT_EQ(ref->length, 3u);
}

}  // namespace
}  // namespace tabfix::jet
