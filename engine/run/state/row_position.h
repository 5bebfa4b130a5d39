// The source row the row copy is at, kept where a killed or hung engine
// leaves it for the next run: a small file mapped into memory, so that
// noting each row costs a store, not a write. The kernel keeps what was
// stored when the process dies.
//
// Layout: 8 bytes "TFZEILE1", the row number (int64, -1 before the first
// row), the table name's length (uint32) and its UTF-8 bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tabfix {

class RowPosition {
 public:
  struct At {
    std::string table;
    int64_t row = -1;
  };
  static constexpr int64_t kBeforeRows = -1;

  // What the file says, or nullopt when there is none or it is damaged.
  static std::optional<At> Read(const std::string& path);

  // Starts noting rows of `table` in `path` (failures: 75, 3026).
  RowPosition(const std::string& path, const std::string& table);
  ~RowPosition();
  RowPosition(const RowPosition&) = delete;
  RowPosition& operator=(const RowPosition&) = delete;

  void Set(int64_t row) { *row_ = row; }

 private:
  void* map_ = nullptr;
  size_t size_ = 0;
  volatile int64_t* row_ = nullptr;
};

}  // namespace tabfix
