// The pages of one index as the index editor and builder change them: page
// images go into the writable file, new pages come from the allocator, and
// the index's usage map follows every page taken or given up.
#pragma once

#include "dbengine/index/index_editor.h"
#include "dbengine/writer/page_allocator.h"
#include "dbengine/writer/page_file.h"
#include "dbengine/writer/usage_map_writer.h"

namespace tabfix::jet {

class IndexPages : public IndexPageSink {
 public:
  IndexPages(WritablePageFile& file, PageAllocator& allocator, UsageMap& map)
      : file_(file), allocator_(allocator), map_(map) {}

  uint32_t AllocatePage() override;
  void WritePage(uint32_t number, std::vector<uint8_t> bytes) override;
  void FreePage(uint32_t number) override;

 private:
  WritablePageFile& file_;
  PageAllocator& allocator_;
  UsageMap& map_;
};

}  // namespace tabfix::jet
