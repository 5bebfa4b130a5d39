/*
 * Translates errno values into short German phrases without a closing full stop, because callers
 * append them to a message of their own. Numbers with the same meaning for the user share one
 * phrase.
 */
#include "common/system_error_text.h"

#include <cerrno>
#include <cstring>

namespace tabfix {

// Takes the number as an argument instead of reading errno, so a std::error_code value works too.
std::string SystemErrorText(int error) {
  switch (error) {
    case ENOENT: return "Datei oder Ordner nicht gefunden";
    case ENOTDIR: return "Ein Teil des Pfades ist kein Ordner";
    case EISDIR: return "Das ist ein Ordner";
    case EACCES:
    case EPERM: return "Zugriff verweigert";
    case EROFS: return "Das Dateisystem ist schreibgeschützt";
    case ENOSPC: return "Nicht genügend Speicherplatz auf dem Datenträger";
    case EDQUOT: return "Das Speicherkontingent ist erschöpft";
    case EFBIG: return "Die Datei wird zu groß";
    case EIO: return "Ein-/Ausgabefehler des Datenträgers";
    case EEXIST: return "Die Datei gibt es schon";
    case ENAMETOOLONG: return "Der Name ist zu lang";
    case ELOOP: return "Zu viele symbolische Verknüpfungen";
    case EMFILE:
    case ENFILE: return "Zu viele offene Dateien";
    case EBUSY:
    case ETXTBSY: return "Die Datei ist in Gebrauch";
    case ENOMEM: return "Nicht genügend Arbeitsspeicher";
    case ENXIO:
    case ENODEV: return "Das Gerät ist nicht bereit";
    case EXDEV: return "Datei und Ziel liegen auf verschiedenen Datenträgern";
    // strerror may reuse its buffer, so the text is copied into the string at once.
    default: return "Systemfehler " + std::to_string(error) + " (" + std::strerror(error) + ")";
  }
}

}  // namespace tabfix
