// Table definition page (type 0x02), first or continuation page.
//
//  offset size  field
//  0x00   1     0x02
//  0x01   1     0x01
//  0x02   2     Jet3: "VC"; Jet4: free space
//  0x04   4     next page of the definition, 0 on the last
//  0x08   ...   definition bytes
//
// A definition longer than a page continues at offset 8 of the next page; the
// definition is page 1 bytes [0, size) followed by each continuation's bytes
// [8, size), and the offsets of the table definition count in that sequence.
#pragma once

#include <cstddef>

namespace tabfix::jet::tdef_page_layout {

inline constexpr size_t kNextPage = 0x04;
inline constexpr size_t kHeaderSize = 0x08;

}  // namespace tabfix::jet::tdef_page_layout
