// The public Jet error numbers this engine's failures carry, each defined
// once: the number is Jet's for the same condition, the text our own.
//   3001-3078  arguments, records, files, the disk, damage
//   3125-3376  names, statements, definitions, relations, field rules
//   3420-3626  objects, conversions, limits
// Run-time errors that do not come from the database engine (5, 6, 9, 53,
// ...) are in common/failure.h.
#pragma once

namespace tabfix::jet {

enum JetError : int {
  kJetInvalidArgument = 3001,        // ungültiges Argument (Größe, Kennwort, Attribut)
  kJetTableExists = 3010,            // Tabelle existiert bereits
  kJetRelationshipExists = 3012,     // Beziehung dieses Namens existiert bereits
  kJetNoAddOrEdit = 3020,            // Update oder CancelUpdate ohne AddNew
  kJetNoCurrentRecord = 3021,        // kein aktueller Datensatz
  kJetDuplicateKey = 3022,           // doppelter Wert in einem eindeutigen Index
  kJetFileNotFound = 3024,           // Datei nicht gefunden
  kJetDiskFull = 3026,               // nicht genügend Speicherplatz auf dem Datenträger
  kJetReadOnly = 3027,               // Datenbank schreibgeschützt oder nicht beschreibbar
  kJetWorkgroupFile = 3028,          // Arbeitsgruppendatei lässt sich nicht öffnen
  kJetNotValidPassword = 3031,       // kein gültiges Kennwort
  kJetDiskIo = 3043,                 // Datenträger- oder Netzwerkfehler
  kJetPathNotFound = 3044,           // Ordner existiert nicht
  kJetRecordTooLarge = 3047,         // Datensatz zu groß für eine Seite
  kJetCorrupt = 3049,                // Datenbank beschädigt
  kJetNoPermission = 3051,           // Datei gesperrt oder keine Berechtigung
  kJetNullInIndex = 3058,            // Null in einem Index, der keine zulässt
  kJetTooFewParameters = 3061,       // Name in einer Bedingung, der kein Feld ist
  kJetSyntaxInExpression = 3075,     // Syntaxfehler im Ausdruck (Feldliste außer *)
  kJetInputTableNotFound = 3078,     // Eingabetabelle oder Abfrage nicht gefunden
  kJetInvalidName = 3125,            // kein gültiger Name
  kJetInvalidSql = 3129,             // keine Anweisung, die die Engine kennt
  kJetSyntaxInFrom = 3131,           // Syntaxfehler in der FROM-Klausel
  kJetFieldTooSmall = 3163,          // Text oder Binärwert länger als das Feld
  kJetTooManyFields = 3190,          // zu viele Felder
  kJetFieldDefinedTwice = 3191,      // Feld zweimal genannt
  kJetRelatedRecordsExist = 3200,    // abhängige Datensätze vorhanden
  kJetRelatedRecordRequired = 3201,  // Datensatz der Mastertabelle fehlt
  kJetDatabaseExists = 3204,         // Datenbank existiert bereits
  kJetInvalidOperation = 3219,       // unzulässige Operation
  kJetNotSupported = 3251,           // Operation für diesen Objekttyp nicht unterstützt
  kJetInvalidFieldType = 3259,       // Felddatentyp nicht speicher- oder indizierbar
  kJetNoFields = 3264,               // keine Felder definiert
  kJetItemNotFound = 3265,           // Element nicht in der Auflistung
  kJetPrimaryKeyExists = 3283,       // Primärschlüssel existiert bereits
  kJetIndexExists = 3284,            // Index existiert bereits
  kJetPartOfRelationship = 3303,     // Teil einer Beziehung
  kJetNullNotAllowed = 3314,         // Eingabe erforderlich (Required)
  kJetZeroLengthNotAllowed = 3315,   // leere Zeichenfolge nicht zulässig
  kJetUnrecognizedFormat = 3343,     // nicht erkanntes Datenbankformat
  kJetNumericOverflow = 3349,        // Zahl oder Datum außerhalb des Bereichs
  kJetPropertyExists = 3367,         // Eigenschaft existiert bereits
  kJetNoUniqueIndex = 3368,          // kein eindeutiger Index für die Beziehung
  kJetTableDoesNotExist = 3376,      // Tabelle existiert nicht (DROP TABLE)
  kJetObjectClosed = 3420,           // Objekt ungültig oder nicht mehr gesetzt
  kJetDataTypeConversion = 3421,     // Wert passt nicht zum Datentyp
  kJetCriteriaTypeMismatch = 3464,   // Datentypen im Kriterienausdruck unverträglich
  kJetTooManyIndexes = 3626,         // zu viele Indizes
};

}  // namespace tabfix::jet
