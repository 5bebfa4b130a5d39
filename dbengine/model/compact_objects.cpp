#include "dbengine/model/compact_objects.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "common/failure.h"
#include "common/utf8.h"
#include "dbengine/model/value_conversion.h"

namespace tabfix::dao {
namespace {

using Row = std::map<std::string, jet::Value>;

constexpr int16_t kLocalTable = 1;
constexpr int16_t kDatabaseObject = 2;
constexpr int16_t kRelationship = 8;
constexpr int32_t kFirstSyntheticId = static_cast<int32_t>(0x80000000u);

int32_t NumberIn(const Row& row, const std::string& column) {
  auto found = row.find(column);
  return found == row.end() ? 0 : static_cast<int32_t>(NumberOf(found->second).value_or(0));
}

std::string TextIn(const Row& row, const std::string& column) {
  auto found = row.find(column);
  const std::string* text = found == row.end() ? nullptr : std::get_if<std::string>(&found->second.payload());
  return text ? *text : "";
}

jet::Bytes BytesIn(const Row& row, const std::string& column) {
  auto found = row.find(column);
  const jet::Bytes* bytes = found == row.end() ? nullptr : std::get_if<jet::Bytes>(&found->second.payload());
  return bytes ? *bytes : jet::Bytes{};
}

jet::Value Long(int32_t value) { return jet::Value(jet::DaoType::kLong, value); }
jet::Value Binary(jet::Bytes value) { return jet::Value(jet::DaoType::kBinary, std::move(value)); }

// The rows of a source table that read whole; `skipped` counts the others.
std::vector<Row> SourceRows(Database& source, const std::string& table, int& skipped) {
  std::vector<Row> rows;
  std::optional<Recordset> records;
  if (Suppressed([&] { records.emplace(source.OpenRecordset(table)); })) return rows;
  for (; !records->Eof(); records->MoveNext()) {
    Row row;
    if (Suppressed([&] {
          for (const Field& field : records->Fields()) row.emplace(field.Name(), field.Value());
        })) {
      ++skipped;
    } else {
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

// A system table of the target, its rows by column name.
class TargetTable {
 public:
  TargetTable(jet::DatabaseWriter& target, const std::string& name) : store_(target.Table(name)) {}

  std::vector<std::pair<jet::RowPointer, Row>> Rows() {
    std::vector<std::pair<jet::RowPointer, Row>> rows;
    const std::vector<jet::Column>& columns = store_.definition().columns;
    for (jet::RowPointer at : store_.Rows()) {
      const std::vector<jet::Value> values = store_.Read(at);
      Row row;
      for (size_t k = 0; k < columns.size() && k < values.size(); ++k) row.emplace(columns[k].name, values[k]);
      rows.emplace_back(at, std::move(row));
    }
    return rows;
  }

  // Columns the row lacks are stored as null.
  void Insert(const Row& row) {
    std::vector<jet::Value> values;
    for (const jet::Column& column : store_.definition().columns) {
      auto found = row.find(column.name);
      values.push_back(found != row.end() ? found->second : jet::Value::Null(jet::DaoTypeOfJetType(column.type)));
    }
    store_.Insert(std::move(values));
  }

  // A refused new row puts the old one back.
  void Replace(jet::RowPointer at, const Row& old_row, const Row& new_row) {
    store_.Delete(at);
    try {
      Insert(new_row);
    } catch (const Failure&) {
      Insert(old_row);
      throw;
    }
  }

 private:
  jet::TableStore& store_;
};

// SIDs of Jet's built-in accounts differ from the Admin SID by fixed bytes
// (catalog_rows.h): Users 01 00, the Jet objects' owner 01 02, Admins 02 00.
class SidMap {
 public:
  SidMap(jet::Bytes from_admin, jet::Bytes to_admin) : from_(std::move(from_admin)), to_(std::move(to_admin)) {}

  jet::Bytes operator()(const jet::Bytes& sid) const {
    if (sid.size() != 2 || from_.size() != 2 || to_.size() != 2) return sid;
    const uint8_t first = sid[0] ^ from_[0];
    const uint8_t second = sid[1] ^ from_[1];
    static constexpr uint8_t kAccounts[][2] = {{0, 0}, {1, 0}, {1, 2}, {2, 0}};
    for (const auto& account : kAccounts)
      if (first == account[0] && second == account[1])
        return {static_cast<uint8_t>(to_[0] ^ first), static_cast<uint8_t>(to_[1] ^ second)};
    return sid;
  }

 private:
  jet::Bytes from_;
  jet::Bytes to_;
};

jet::Bytes AdminSid(const std::vector<Row>& objects) {
  for (const Row& row : objects)
    if (NumberIn(row, "Type") == kDatabaseObject && TextIn(row, "Name") == "MSysDb") return BytesIn(row, "Owner");
  return {};
}

class ObjectCopy {
 public:
  ObjectCopy(Database& source, jet::DatabaseWriter& target, ObjectsCopied& copied)
      : source_(source), target_(target), copied_(copied), objects_(target, "MSysObjects") {}

  void Run() {
    const std::vector<Row> objects = SourceRows(source_, "MSysObjects", copied_.skipped);
    std::vector<Row> target_rows;
    for (auto& [at, row] : objects_.Rows()) {
      present_[KeyOf(NumberIn(row, "ParentId"), TextIn(row, "Name"))] = NumberIn(row, "Id");
      if (NumberIn(row, "Id") < 0) next_id_ = std::max(next_id_, NumberIn(row, "Id") + 1);
      target_rows.push_back(std::move(row));
    }
    const SidMap sids(AdminSid(objects), AdminSid(target_rows));
    CopyObjects(objects, sids);
    CopyTableFlags(objects);
    CopyFollowers("MSysQueries", nullptr);
    CopyFollowers("MSysACEs", &sids);
  }

 private:
  using Key = std::pair<int32_t, std::string>;
  static Key KeyOf(int32_t parent, const std::string& name) { return {parent, FoldCase(name)}; }

  // New ids are settled parents first (a row waits for its parent's); the
  // rows then go in in the source's order, which readers that look objects
  // up by name alone depend on.
  void CopyObjects(const std::vector<Row>& objects, const SidMap& sids) {
    std::set<int32_t> source_ids;
    std::vector<const Row*> pending;
    for (const Row& row : objects) {
      source_ids.insert(NumberIn(row, "Id"));
      const int32_t type = NumberIn(row, "Type");
      if (type != kLocalTable && type != kRelationship) pending.push_back(&row);
    }
    for (bool progress = true; progress;) {
      progress = false;
      std::erase_if(pending, [&](const Row* row) {
        const int32_t parent = NumberIn(*row, "ParentId");
        if (!ids_.contains(parent) && source_ids.contains(parent)) return false;
        progress = true;
        AssignId(*row);
        return true;
      });
    }
    copied_.skipped += static_cast<int>(pending.size());
    for (const Row& row : objects)
      if (new_ids_.contains(NumberIn(row, "Id"))) Insert(row, sids);
  }

  void AssignId(const Row& row) {
    const int32_t id = NumberIn(row, "Id");
    const int32_t source_parent = NumberIn(row, "ParentId");
    const int32_t parent = ids_.contains(source_parent) ? ids_[source_parent] : source_parent;
    auto existing = present_.find(KeyOf(parent, TextIn(row, "Name")));
    if (existing != present_.end()) {
      ids_[id] = existing->second;
      return;
    }
    ids_[id] = next_id_++;
    new_ids_.insert(id);
  }

  // A refused row takes its query rows and entries with it.
  void Insert(const Row& row, const SidMap& sids) {
    const int32_t id = NumberIn(row, "Id");
    const int32_t parent = NumberIn(row, "ParentId");
    Row copy = row;
    copy.insert_or_assign("Id", Long(ids_[id]));
    copy.insert_or_assign("ParentId", Long(ids_.contains(parent) ? ids_[parent] : parent));
    if (copy.contains("Owner")) copy.insert_or_assign("Owner", Binary(sids(BytesIn(row, "Owner"))));
    if (Suppressed([&] { objects_.Insert(copy); })) {
      new_ids_.erase(id);
      ++copied_.skipped;
    } else {
      ++copied_.objects;
    }
  }

  // Tables were made by the writer without the source's catalog flags.
  void CopyTableFlags(const std::vector<Row>& objects) {
    std::map<std::string, int32_t> flags;
    for (const Row& row : objects)
      if (NumberIn(row, "Type") == kLocalTable) flags[FoldCase(TextIn(row, "Name"))] = NumberIn(row, "Flags");
    for (auto& [at, row] : objects_.Rows()) {
      auto wanted = flags.find(FoldCase(TextIn(row, "Name")));
      if (NumberIn(row, "Type") != kLocalTable || wanted == flags.end()) continue;
      if (wanted->second == NumberIn(row, "Flags")) continue;
      Row flagged = row;
      flagged.insert_or_assign("Flags", Long(wanted->second));
      if (Suppressed([&, &at = at, &row = row] { objects_.Replace(at, row, flagged); })) ++copied_.skipped;
    }
  }

  // Rows of `table` that belong to a copied object (column ObjectId), with
  // the object's new id; `sids` maps the SID column when given.
  void CopyFollowers(const std::string& table, const SidMap* sids) {
    TargetTable target(target_, table);
    for (Row row : SourceRows(source_, table, copied_.skipped)) {
      const int32_t object = NumberIn(row, "ObjectId");
      if (!new_ids_.contains(object)) continue;
      row.insert_or_assign("ObjectId", Long(ids_[object]));
      if (sids && row.contains("SID")) row.insert_or_assign("SID", Binary((*sids)(BytesIn(row, "SID"))));
      if (Suppressed([&] { target.Insert(row); })) ++copied_.skipped;
    }
  }

  Database& source_;
  jet::DatabaseWriter& target_;
  ObjectsCopied& copied_;
  TargetTable objects_;
  std::map<Key, int32_t> present_;  // the target's objects by container and folded name
  std::map<int32_t, int32_t> ids_;  // source id -> target id
  std::set<int32_t> new_ids_;       // source ids of the rows copied
  int32_t next_id_ = kFirstSyntheticId;
};

}  // namespace

ObjectsCopied CopyCatalogObjects(Database& source, jet::DatabaseWriter& target) {
  ObjectsCopied copied;
  ObjectCopy(source, target, copied).Run();
  target.Commit();
  return copied;
}

}  // namespace tabfix::dao
