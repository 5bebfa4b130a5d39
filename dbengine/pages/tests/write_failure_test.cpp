/*
 * Checks that WriteFailure sorts errno values into its two Jet numbers and builds the exact German
 * text for each.
 */
#include "dbengine/pages/write_failure.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "dbengine/pages/result.h"

namespace tabfix::jet {
namespace {

TEST(WriteFailure, NoRoomIs3026AnyOtherErrorIs3043WithItsCauseInGerman) {
  const std::string full = "Nicht genügend Speicherplatz auf dem Datenträger: '/d/ziel.mdb' kann nicht geschrieben werden.";
  struct Case {
    int error;
    int number;
    std::string text;
  };
  // The three no-room errors share one text without a cause; EIO and EACCES differ only in the
  // ending after the last colon, which comes from SystemErrorText.
  for (const Case& c : {Case{ENOSPC, kJetDiskFull, full}, Case{EDQUOT, kJetDiskFull, full},
                        Case{EFBIG, kJetDiskFull, full},
                        Case{EIO, kJetDiskIo, std::string("Datenträger- oder Netzwerkfehler beim Schreiben von "
                                                          "'/d/ziel.mdb': Ein-/Ausgabefehler des Datenträgers")},
                        Case{EACCES, kJetDiskIo, std::string("Datenträger- oder Netzwerkfehler beim Schreiben von "
                                                             "'/d/ziel.mdb': Zugriff verweigert")}}) {
    // Adds the errno to a failed expectation, which would otherwise not tell which case it belongs
    // to.
    SCOPED_TRACE(c.error);
    const Failure failure = WriteFailure("/d/ziel.mdb", c.error);
    EXPECT_EQ(failure.Number(), c.number);
    EXPECT_EQ(failure.Text(), c.text);
  }
}

}  // namespace
}  // namespace tabfix::jet
