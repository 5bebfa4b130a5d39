// Public Jet error numbers the object model raises itself (the format layer's
// own are in pages/result.h).
#pragma once

namespace tabfix::dao {

enum DaoError : int {
  kErrNoAddOrEdit = 3020,       // Update or CancelUpdate without AddNew
  kErrNoCurrentRecord = 3021,   // no current record (EOF, or before the first)
  kErrReadOnly = 3027,          // database opened read-only or not writable
  kErrTooFewParameters = 3061,  // a name in a condition that is no field
  kErrTableNotFound = 3078,     // input table or query not found
  kErrInvalidSql = 3129,        // not a statement the engine knows
  kErrSyntaxInFrom = 3131,      // FROM clause
  kErrInvalidOperation = 3219,  // e.g. the value of a table definition's field
  kErrItemNotFound = 3265,      // no such item in a collection
  kErrObjectClosed = 3420,      // object invalid or no longer set
  kErrSyntaxInExpression = 3075,  // field list other than *
  kErrFieldDefinedTwice = 3191,   // a new table or relation names a field twice
  kErrIndexExists = 3284,         // a new table names an index twice
  kErrPropertyExists = 3367,      // a new table or field names a property twice
  kErrTableDoesNotExist = 3376,   // DROP TABLE of a missing table
  kErrTypeMismatch = 3464,        // a condition compares text with a number
};

}  // namespace tabfix::dao
