// The system's error numbers in German words, for messages the user reads.
#pragma once

#include <string>

namespace tabfix {

// "Das Dateisystem ist schreibgeschützt" for EROFS; an error without German
// words of its own is named by its number and the system's text.
std::string SystemErrorText(int error);

}  // namespace tabfix
