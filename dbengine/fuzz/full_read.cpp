/*
 * Opens a database read-only, walks what it holds and tallies it in a ReadSummary. The byte-span
 * entry point first copies its input into an in-memory file and repairs that copy, then hands its
 * path to the path entry point, where a Reader does the walk. Opening must come first, because it
 * finds the password that the index walk needs again. Tables, relations and indexes then run as
 * separate steps, so a Failure in one is counted and the next still runs.
 */
#include "dbengine/fuzz/full_read.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include "common/failure.h"
#include "dbengine/index/index_tree.h"
#include "dbengine/model/database.h"
#include "dbengine/model/workspace.h"
#include "dbengine/pages/database_file.h"
#include "dbengine/pages/jet_errors.h"
#include "dbengine/pages/result.h"

namespace tabfix::fuzz {
namespace {

// The passwords of the protected corpus files the fuzzer starts from; without
// them their inputs would stop at the password check.
constexpr std::array<const char*, 5> kPasswords = {"", "password", "ucanaccess", "12345", "chopper"};

// Converts the values whose text form is computed, so that code runs too.
void Inspect(const jet::Value& value) {
  std::visit(
      [](const auto& payload) {
        using T = std::decay_t<decltype(payload)>;
        // The test has to be made at compile time: std::visit instantiates this lambda for each
        // alternative of the variant, including those that have no ToString.
        if constexpr (std::is_same_v<T, jet::Guid> || std::is_same_v<T, jet::Decimal> ||
                      std::is_same_v<T, jet::DateTimeExtended>)
          (void)payload.ToString();
      },
      value.payload());
}

class Reader {
 public:
  Reader(const std::string& path, ReadSummary& summary) : path_(path), summary_(summary) {}

  void Run() {
    std::string password;
    std::optional<dao::Database> database = Open(password);
    if (!database) return;
    Step([&] { ReadTables(*database); });
    Step([&] { ReadRelations(*database); });
    Step([&] { WalkIndexes(*database, password); });
  }

 private:
  // Tries the candidates in order and stores the one that worked in `password`. Only a
  // wrong-password failure moves on to the next; a different failure would not go away with
  // another password, so it ends the search. Either way an unopened file counts as one failure,
  // not one per candidate.
  std::optional<dao::Database> Open(std::string& password) {
    for (const char* candidate : kPasswords) {
      std::optional<dao::Database> database;
      std::optional<Failure> failure = Suppressed([&] { database = dao::Database::Open(path_, true, candidate); });
      if (!failure) {
        password = candidate;
        return database;
      }
      if (failure->Number() != jet::kJetNotValidPassword) break;
    }
    ++summary_.failures;
    return std::nullopt;
  }

  // Steps nest: a Failure caught by an inner step does not reach the outer one, so it is counted
  // once and the outer loop carries on with its next item.
  void Step(const std::function<void()>& step) {
    if (Suppressed(step)) ++summary_.failures;
  }

  void ReadTables(dao::Database& database) {
    for (const dao::TableDef& table : database.TableDefs()) {
      ++summary_.tables;
      for (const dao::Property& property : table.Properties()) Inspect(property.Value());
      Step([&] {
        for (const dao::Field& field : table.Fields())
          for (const dao::Property& property : field.Properties()) Inspect(property.Value());
      });
      Step([&] {
        for (const dao::Index& index : table.Indexes()) Step([&] { (void)index.Fields(); });
      });
      Step([&] { ReadRows(database.OpenRecordset(table.Name())); });
    }
  }

  // A Failure in moving to the next record leaves this loop and is counted by the caller's step,
  // while one in reading a single value costs only that value.
  void ReadRows(dao::Recordset records) {
    while (!records.Eof()) {
      ++summary_.rows;
      for (const dao::Field& field : records.Fields()) {
        Step([&] {
          Inspect(field.Value());
          ++summary_.values;
        });
        // A complex field's values are rows of its flat table.
        if (field.IsComplex()) Step([&] {
          // The recursive call raises `rows` itself, so the difference is the share of this field:
          // with 10 rows before and 13 after, `complex_rows` grows by 3.
          const int64_t before = summary_.rows;
          ReadRows(field.ComplexValue());
          summary_.complex_rows += summary_.rows - before;
        });
      }
      records.MoveNext();
    }
  }

  void ReadRelations(dao::Database& database) {
    for (const dao::Relation& relation : database.Relations()) {
      ++summary_.relations;
      for (const dao::Field& field : relation.Fields()) (void)(field.Name().size() + field.ForeignName().size());
    }
  }

  // Indexes are read below the object model: it describes them but does not
  // walk their trees.
  void WalkIndexes(dao::Database& database, const std::string& password) {
    std::unique_ptr<jet::DatabaseFile> file = jet::DatabaseFile::Open(path_, password);
    for (const dao::TableDef& table : database.TableDefs()) {
      Step([&] {
        const jet::TableDefinition& definition = table.Definition();
        for (const jet::RealIndex& index : definition.real_indexes) {
          jet::IndexTree tree(file->pages(), file->version(), index.first_page, definition.tdef_page);
          jet::Status walked = tree.Walk([&](const jet::IndexEntry&) { ++summary_.index_entries; });
          // Walk reports damage in its returned status, which Step cannot see, so it is counted
          // here. Entries visited before the damage stay counted.
          if (!walked) ++summary_.failures;
        }
      });
    }
  }

  const std::string& path_;
  ReadSummary& summary_;
};

// An anonymous in-memory file, closed when it goes out of scope.
class MemoryFile {
 public:
  explicit MemoryFile(std::span<const uint8_t> bytes) : fd_(::memfd_create("fuzz-input", MFD_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("memfd_create failed");
    size_t done = 0;
    // write may accept fewer bytes than asked for, so the loop continues from where the last call
    // stopped.
    while (done < bytes.size()) {
      ssize_t wrote = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (wrote <= 0) throw std::runtime_error("writing the in-memory file failed");
      done += static_cast<size_t>(wrote);
    }
  }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // The path names this process's own descriptor, so it works only while this object is alive.
  std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

}  // namespace

ReadSummary ReadWholeDatabase(const std::string& path) {
  ReadSummary summary;
  Reader(path, summary).Run();
  return summary;
}

ReadSummary ReadWholeDatabase(std::span<const uint8_t> bytes) {
  MemoryFile file(bytes);
  // The header rebuild of a repair, in the in-memory copy only.
  std::optional<Failure> repair = Suppressed([&] { dao::DBEngine().RepairDatabase(file.Path()); });
  ReadSummary summary = ReadWholeDatabase(file.Path());
  // Added only now because the read starts a fresh summary; a failed repair does not keep the file
  // from being read.
  if (repair) ++summary.failures;
  return summary;
}

}  // namespace tabfix::fuzz
