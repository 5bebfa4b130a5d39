// Public Jet error numbers the object model raises itself (the format layer's
// own are in pages/result.h).
#pragma once

namespace tabfix::dao {

enum DaoError : int {
  kErrNoCurrentRecord = 3021,   // no current record (EOF, or before the first)
  kErrTableNotFound = 3078,     // input table or query not found
  kErrInvalidSql = 3129,        // not a statement the engine knows
  kErrSyntaxInFrom = 3131,      // FROM clause
  kErrInvalidOperation = 3219,  // e.g. the value of a table definition's field
  kErrItemNotFound = 3265,      // no such item in a collection
  kErrObjectClosed = 3420,      // object invalid or no longer set
  kErrSyntaxInExpression = 3075,  // field list other than *
};

}  // namespace tabfix::dao
