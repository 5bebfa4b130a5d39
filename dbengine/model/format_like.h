// The format a new file takes to be like an existing database: the options
// of Workspace::CreateDatabase (and DBEngine::CompactDatabase) for it.
#pragma once

#include <string>

namespace tabfix::dao {

struct FormatLike {
  int options = 0;         // dbVersion40 ... dbVersion170, dbSortGeneralLegacy added
  bool encrypted = false;  // an ACE source with a database key: the new file takes its password
};

// Jet 4 for a Jet 3 or Jet 4 source, the source's ACE version for an ACE one
// (Access 2013's, which the writer does not write, as Access 2010's: they
// have the same types); an encrypted ACE source's in Access 2010's version at
// least, as Access writes every file of the agile scheme. Text sorts in
// General where an ACE source of Access 2010 or later has a sort version
// above 0, in General legacy elsewise: the writer writes no other order. A
// source whose header cannot be read (with `password`) gets Jet 4.
FormatLike FormatLikeDatabase(const std::string& path, const std::string& password);

}  // namespace tabfix::dao
