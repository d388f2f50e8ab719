#pragma once

#include "localdb/database.h"

#include <QString>
#include <optional>
#include <vector>

namespace tagora {

// What became of a document that the unattended printing took up.
enum class WatchDocState : int {
    Printing = 0,  // about to be handed on, or handed on without an outcome yet
    Printed = 1,
    Uncertain = 2, // handed on, perhaps: reported, never sent again by itself
    PartlyOut = 3, // failed after some of its labels went out: reported
    NothingToPrint = 4,
};

struct WatchDoc {
    long long wizFileId = 0;
    long long docId = 0; // the ERP's internal number of the document
    int docType = 0;
    QString reference;   // the document number a person knows it by
    WatchDocState state = WatchDocState::Printing;
    long long afterJob = 0; // the log's last job when the document was taken up
    long long takenAt = 0;  // when, in seconds since 1970
    long long jobId = 0;
    QString printer;        // the CUPS queue its labels went to; empty: none CUPS can tell of
    QString message;
};

// The job the log holds for a document taken up, as far as deciding goes.
struct WatchJob {
    long long id = 0;
    int outcome = 0; // JobOutcome
    long long reached = 0;
    QString road;
    QString message;
    // Files the job's records went to, one each time the label file
    // changes: each is one job handed to the printer.
    int handOffs = 0;
};

// The state of the unattended printing, in the print log's file. Every
// change is a transaction of its own, made in the order of the job it is
// about: taken up before the job is written, settled after its outcome.
class WatchLedger {
public:
    // Opens the tables in the log at path (made when missing).
    DbError open(const QString& logPath);
    void close() { m_db.close(); }

    // Where the type's next reading starts; none before the first.
    std::optional<long long> nextIndex(int docType, DbError* error) const;
    // Moves it on; never back.
    DbError advance(int docType, long long next);

    std::optional<WatchDoc> document(long long wizFileId, long long docId, DbError* error) const;
    // Documents taken up and not settled, oldest first.
    std::vector<WatchDoc> unsettled(DbError* error) const;

    // Takes the document up before its job: state Printing, after the
    // log's last job.
    DbError takeUp(WatchDoc& doc);
    DbError settle(const WatchDoc& doc, WatchDocState state, long long jobId, const QString& message);
    // The document goes back to not taken up: the next round prints it.
    DbError release(const WatchDoc& doc);

    // The first job after the document was taken up that printed it (not a
    // reprint); nullopt when no job of it reached the log.
    std::optional<WatchJob> jobOf(const WatchDoc& doc, DbError* error) const;

private:
    Database m_db;
};

} // namespace tagora
