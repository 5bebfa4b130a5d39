// The source row the row copy is at, kept where a killed or hung engine
// leaves it for the next run: a small file mapped into memory, so that
// noting each row costs a store, not a write. The kernel keeps what was
// stored when the process dies.
//
// While the engine writes one of its journals, the file says so: a death
// then is no death at the row (the row was read and stored or refused, or is
// still to be read), and the next run reads the row again.
//
// Layout: 8 bytes "TFZEILE2", the row number (int64, -1 before the first
// row), whether a journal is being written (uint32, 0 or 1), the table name's
// length (uint32) and its UTF-8 bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tabfix {

// The position's name for the carrying of the objects, which no table has
// (Jet names hold no brackets).
inline constexpr char kObjectsStep[] = "[Objekte]";

class RowPosition {
 public:
  struct At {
    std::string table;
    int64_t row = -1;
    bool writing = false;  // the engine died writing a journal
  };
  static constexpr int64_t kBeforeRows = -1;

  // What the file says, or nullopt when there is none or it is damaged.
  static std::optional<At> Read(const std::string& path);

  // Starts noting rows of `table` in `path` (failures: 75, 3026). The newest
  // position of a run is the one journal writes mark.
  RowPosition(const std::string& path, const std::string& table);
  ~RowPosition();
  RowPosition(const RowPosition&) = delete;
  RowPosition& operator=(const RowPosition&) = delete;

  void Set(int64_t row) { *row_ = row; }
  void SetWriting(bool writing) { *writing_ = writing ? 1 : 0; }

  // Marks the newest position, if one lives, as writing a journal while it
  // lives (journal_files.cpp holds one around every write).
  class Writing {
   public:
    Writing();
    ~Writing();
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;

   private:
    RowPosition* position_;
    bool was_ = false;
  };

 private:
  void* map_ = nullptr;
  size_t size_ = 0;
  volatile int64_t* row_ = nullptr;
  volatile uint32_t* writing_ = nullptr;
};

}  // namespace tabfix
