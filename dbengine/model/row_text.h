// A row's values as one line of text, complete enough to enter the row again
// by hand: how a refused row is named in its failure (and so in ERROR.TXT).
#pragma once

#include <string>
#include <vector>

#include "dbengine/rows/value.h"

namespace tabfix::dao {

// "Null", True/False, whole numbers, currency and decimals exactly, single
// and double in their shortest exact form, dates as yyyy-mm-dd hh:nn:ss,
// binary values as 0x and hex digits, GUIDs in braces, texts and memos whole
// in single quotes with their control characters escaped.
std::string ValueText(const jet::Value& value);

// "Name=value; Name=value; ..." in field order; without the names ("value;
// value; ...") when `names` does not hold one per value.
std::string RowText(const std::vector<jet::Value>& values, const std::vector<std::string>& names);

}  // namespace tabfix::dao
