// Every file through which the engine and the front end talk, and every file
// a repair leaves beside its target. Nothing else in either program spells
// one of these names.
//
// | file            | folder  | written by                 | read by              | meaning                                          | removed when                          |
// |-----------------|---------|----------------------------|----------------------|--------------------------------------------------|---------------------------------------|
// | logok.txt       | target  | definition pass            | next normal run      | tables whose definition step was carried out     | completion; front end before a repair |
// | lognok.txt      | target  | definition pass            | next normal run      | tables whose definition step began, not ended    | completion; front end before a repair |
// | logtbl.txt      | target  | definition pass            | a person             | the table the definition pass works on           | end of the definition pass            |
// | logTE.TXT       | target  | end of the definition pass | front end            | restarts are data-only runs                      | completion; front end before a repair |
// | logdnok.txt     | target  | data pass                  | next run             | tables whose row copy began and did not return   | completion; front end before a repair |
// | logdok.txt      | target  | data pass                  | next run             | tables whose rows are copied                     | completion; front end before a repair |
// | ERROR.TXT       | target  | row copy, passes           | the user             | one line per row or table not taken over         | never: it grows over repairs          |
// | REPAOK.TXT      | target  | completion                 | front end            | the repair completed                             | front end after the end; before one   |
// | REPASTAND.TXT   | target  | every run                  | every run            | what the repair achieved so far (run_record.h)   | completion; front end before a repair |
// | REPAZEILE.BIN   | target  | row copy                   | next run             | the source row being read (row_position.h)       | completion; front end before a repair; data pass once it counted the death there |
// | REPAFORTSCHRITT.TXT | target | each table of both passes | front end       | step, table, tables done (progress_record.h)     | completion; front end before a repair |
// | REPAANGEHALTEN.TXT | target | front end: the user stopped | front end     | that repair's source, target, flag: resumed     | completion; front end before a repair |
// | REPAQUELLE.MDB  | target  | opening of a normal run    | every later run      | repaired working copy of a source that did not open | completion; front end before a repair |
// | BERICHT.TXT     | target  | completion                 | front end, the user  | the recovery report; its first line is the end message | front end before a repair        |
// | logndb.txt      | program | salvage                    | salvage              | an earlier salvage died                          | when the salvaged target is open      |
// | repasize.txt    | program | heartbeat                  | front end            | grows while the engine works                     | never                                 |
// | CPFILE          | program | opening of a normal run    | front end            | a long file operation is under way               | when the source is open               |
// | TEMP.MDB        | program | salvage                    | salvage              | the salvage copy                                 | after its compaction                  |
// | TEMP4.MDB       | program | salvage                    | salvage              | Jet 4 form of a Jet 3 salvage copy               | when it takes TEMP.MDB's place        |
//
// Journals and ERROR.TXT are Windows-1252 text with CR LF line ends; a line
// Windows-1252 cannot hold is UTF-8 behind a byte order mark of its own.
// REPASTAND.TXT, REPAFORTSCHRITT.TXT, REPAANGEHALTEN.TXT and BERICHT.TXT
// are UTF-8.
#pragma once

namespace tabfix::files {

// Target folder.
inline constexpr char kOkJournal[] = "logok.txt";
inline constexpr char kNokJournal[] = "lognok.txt";
inline constexpr char kCurrentTableFile[] = "logtbl.txt";
inline constexpr char kSchemaDoneMarker[] = "logTE.TXT";
inline constexpr char kDataNokJournal[] = "logdnok.txt";
inline constexpr char kDataOkJournal[] = "logdok.txt";
inline constexpr char kErrorJournal[] = "ERROR.TXT";
inline constexpr char kDoneMarker[] = "REPAOK.TXT";
inline constexpr char kRunRecord[] = "REPASTAND.TXT";
inline constexpr char kRowPosition[] = "REPAZEILE.BIN";
inline constexpr char kProgressRecord[] = "REPAFORTSCHRITT.TXT";
inline constexpr char kStoppedRepair[] = "REPAANGEHALTEN.TXT";
inline constexpr char kWorkingCopy[] = "REPAQUELLE.MDB";
inline constexpr char kWorkingCopyInProgress[] = "REPAQUELLE.NEU";  // until it is repaired
inline constexpr char kReport[] = "BERICHT.TXT";

// The journals: what the completion and the front end's clean-ups delete,
// and nothing else of the target folder.
inline constexpr const char* kJournals[] = {kOkJournal,     kNokJournal,  kCurrentTableFile, kSchemaDoneMarker,
                                            kDataNokJournal, kDataOkJournal, kRunRecord,       kRowPosition,
                                            kProgressRecord, kStoppedRepair};

// Program folder.
inline constexpr char kSalvageMarker[] = "logndb.txt";
inline constexpr char kHeartbeatFile[] = "repasize.txt";
inline constexpr char kCopyMarker[] = "CPFILE";
inline constexpr char kSalvageCopy[] = "TEMP.MDB";
inline constexpr char kJet4SalvageCopy[] = "TEMP4.MDB";
inline constexpr char kEngineProgram[] = "tabfixer";

// Exit statuses of the engine process.
inline constexpr int kEngineCompleted = 0;
inline constexpr int kEngineRuntimeError = 1;  // the next run may get further
inline constexpr int kEngineGaveUp = 2;        // no further run can help: its last line says why
inline constexpr int kEngineStop = 3;          // the run stopped on a load order it cannot follow
inline constexpr int kEngineEnd = 4;           // the run ended the program at once
inline constexpr int kEngineWrongPassword = 5;  // the source refused the password; nothing was written

// The second line of BERICHT.TXT.
inline constexpr char kReportComplete[] = "Ergebnis: vollständig";
inline constexpr char kReportIncomplete[] = "Ergebnis: unvollständig";

}  // namespace tabfix::files
