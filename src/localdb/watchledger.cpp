/*
 * Tracks, inside the print log file, which watched documents are being printed and how far
 * numbering of each document type has come. Per type, tWatchTypes holds the next index; per
 * document, keyed by WizFileID and DocID, tWatchDocs holds its state, printer, message and times.
 * takeUp records the highest job already logged, and jobOf later finds the first non-reprint job
 * after that mark whose records name the document. settle stores the result, and release drops the
 * row so the document can be taken up afresh.
 */
#include "localdb/watchledger.h"

#include "localdb/printlog.h"

#include <QDateTime>

namespace tagora {

namespace {
// The order here is the index order docFrom reads, so the two must change together.
const char kDocColumns[] = "WizFileID, DocID, DocType, Reference, State, AfterJob, JobID, Printer, Message, TakenAt";

WatchDoc docFrom(const Statement& s)
{
    WatchDoc d;
    d.wizFileId = s.value(0).toLongLong();
    d.docId = s.value(1).toLongLong();
    d.docType = s.value(2).toInt();
    d.reference = s.text(3);
    d.state = WatchDocState(s.value(4).toInt());
    d.afterJob = s.value(5).toLongLong();
    d.jobId = s.value(6).toLongLong();
    d.printer = s.text(7);
    d.message = s.text(8);
    d.takenAt = s.value(9).toLongLong();
    return d;
}

// Local time as ISO text with milliseconds, stored in ChangedAt, unlike TakenAt, which holds
// seconds since the epoch.
QString now()
{
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
}
} // namespace

// The log is closed again before the ledger's own connection opens the same path; a failure from
// the log returns before m_db is touched.
DbError WatchLedger::open(const QString& logPath)
{
    // The log makes the file (aside, renamed into place) and checks its version.
    PrintLog log;
    if (DbError e = log.open(logPath))
        return e;
    log.close();
    return m_db.open(logPath);
}

// A missing type and a failed query both give nullopt; only the latter sets error, and only when
// the caller passes one.
std::optional<long long> WatchLedger::nextIndex(int docType, DbError* error) const
{
    Statement s = m_db.prepare(QStringLiteral("SELECT NextIndx FROM tWatchTypes WHERE DocType = ?1"), error);
    if (error && *error)
        return std::nullopt;
    s.bind(1, docType);
    const Statement::Step step = s.step();
    if (step == Statement::Step::Error && error)
        *error = s.error();
    if (step != Statement::Step::Row)
        return std::nullopt;
    return s.value(0).toLongLong();
}

// An upsert that keeps the larger value, so the index never moves back: with 40 stored, advance to
// 35 leaves 40, and advance to 50 stores 50.
DbError WatchLedger::advance(int docType, long long next)
{
    DbError e;
    Statement s = m_db.prepare(QStringLiteral("INSERT INTO tWatchTypes (DocType, NextIndx) VALUES (?1, ?2)"
                                              " ON CONFLICT (DocType) DO UPDATE SET NextIndx = max(NextIndx, excluded.NextIndx)"),
                               &e);
    if (e)
        return e;
    s.bind(1, docType);
    s.bind(2, next);
    return s.run();
}

std::optional<WatchDoc> WatchLedger::document(long long wizFileId, long long docId, DbError* error) const
{
    Statement s = m_db.prepare(QStringLiteral("SELECT %1 FROM tWatchDocs WHERE WizFileID = ?1 AND DocID = ?2")
                                   .arg(QLatin1String(kDocColumns)),
                               error);
    if (error && *error)
        return std::nullopt;
    s.bind(1, wizFileId);
    s.bind(2, docId);
    const Statement::Step step = s.step();
    if (step == Statement::Step::Error && error)
        *error = s.error();
    if (step != Statement::Step::Row)
        return std::nullopt;
    return docFrom(s);
}

// Rows still in the state takeUp writes (0), oldest take-up mark first, so documents queued
// earlier are handled before later ones.
std::vector<WatchDoc> WatchLedger::unsettled(DbError* error) const
{
    std::vector<WatchDoc> docs;
    Statement s = m_db.prepare(QStringLiteral("SELECT %1 FROM tWatchDocs WHERE State = 0 ORDER BY AfterJob, DocType, DocID")
                                   .arg(QLatin1String(kDocColumns)),
                               error);
    if (error && *error)
        return docs;
    Statement::Step step;
    while ((step = s.step()) == Statement::Step::Row)
        docs.push_back(docFrom(s));
    if (step == Statement::Step::Error && error)
        *error = s.error();
    return docs;
}

// afterJob becomes the highest job id logged so far (0 on an empty log); a job that prints this
// document must have a larger id.
DbError WatchLedger::takeUp(WatchDoc& doc)
{
    DbError e;
    doc.afterJob = m_db.scalar(QStringLiteral("SELECT coalesce(max(JobID), 0) FROM tLogJobs"), &e).toLongLong();
    if (e)
        return e;
    doc.state = WatchDocState::Printing;
    doc.jobId = 0;
    doc.takenAt = QDateTime::currentSecsSinceEpoch();
    // REPLACE overwrites an earlier row of the same document, clearing its JobID and Message.
    // TakenAt takes ?8 and ChangedAt ?7.
    Statement s = m_db.prepare(
        QStringLiteral("INSERT OR REPLACE INTO tWatchDocs (WizFileID, DocID, DocType, Reference, State, AfterJob, JobID,"
                       " Printer, Message, TakenAt, ChangedAt) VALUES (?1, ?2, ?3, ?4, 0, ?5, NULL, ?6, NULL, ?8, ?7)"),
        &e);
    if (e)
        return e;
    s.bind(1, doc.wizFileId);
    s.bind(2, doc.docId);
    s.bind(3, doc.docType);
    s.bind(4, doc.reference);
    s.bind(5, doc.afterJob);
    s.bind(6, doc.printer);
    s.bind(7, now());
    s.bind(8, doc.takenAt);
    return s.run();
}

// A jobId of 0 or less and an empty message are stored as NULL. A document with no row changes
// nothing and still returns no error.
DbError WatchLedger::settle(const WatchDoc& doc, WatchDocState state, long long jobId, const QString& message)
{
    DbError e;
    Statement s = m_db.prepare(QStringLiteral("UPDATE tWatchDocs SET State = ?3, JobID = ?4, Message = ?5, ChangedAt = ?6"
                                              " WHERE WizFileID = ?1 AND DocID = ?2"),
                               &e);
    if (e)
        return e;
    s.bind(1, doc.wizFileId);
    s.bind(2, doc.docId);
    s.bind(3, int(state));
    s.bind(4, jobId > 0 ? QVariant(jobId) : QVariant());
    s.bind(5, message.isEmpty() ? QVariant() : QVariant(message));
    s.bind(6, now());
    return s.run();
}

DbError WatchLedger::release(const WatchDoc& doc)
{
    DbError e;
    Statement s = m_db.prepare(QStringLiteral("DELETE FROM tWatchDocs WHERE WizFileID = ?1 AND DocID = ?2"), &e);
    if (e)
        return e;
    s.bind(1, doc.wizFileId);
    s.bind(2, doc.docId);
    return s.run();
}

// Reprints (ReprintOf set and non-zero) are skipped, and LIMIT 1 with the order by JobID picks the
// earliest matching job.
std::optional<WatchJob> WatchLedger::jobOf(const WatchDoc& doc, DbError* error) const
{
    Statement s = m_db.prepare(
        QStringLiteral("SELECT j.JobID, j.Outcome, j.Reached, j.Road, j.Message FROM tLogJobs j"
                       " WHERE j.JobID > ?1 AND coalesce(j.ReprintOf, 0) = 0 AND EXISTS (SELECT 1 FROM tLogRecords r"
                       " WHERE r.JobID = j.JobID AND r.DocNumber = ?2 AND r.WizFileID = ?3)"
                       " ORDER BY j.JobID LIMIT 1"),
        error);
    if (error && *error)
        return std::nullopt;
    s.bind(1, doc.afterJob);
    s.bind(2, doc.docId);
    s.bind(3, doc.wizFileId);
    const Statement::Step step = s.step();
    if (step == Statement::Step::Error && error)
        *error = s.error();
    if (step != Statement::Step::Row)
        return std::nullopt;
    WatchJob job;
    job.id = s.value(0).toLongLong();
    job.outcome = s.value(1).toInt();
    job.reached = s.value(2).toLongLong();
    job.road = s.text(3);
    job.message = s.text(4);

    Statement files = m_db.prepare(QStringLiteral("SELECT LabelFile FROM tLogRecords WHERE JobID = ?1 ORDER BY RecordNo"),
                                   error);
    if (error && *error)
        return std::nullopt;
    files.bind(1, job.id);
    // handOffs rises once for the first record and again each time LabelFile differs from the
    // record before it: files A, A, B, A add 3.
    QString current;
    bool first = true;
    Statement::Step row;
    while ((row = files.step()) == Statement::Step::Row) {
        const QString file = files.text(0);
        if (first || file != current)
            ++job.handOffs;
        current = file;
        first = false;
    }
    // A step error ends the count early; the job is still returned, with error set for the caller.
    if (row == Statement::Step::Error && error)
        *error = files.error();
    return job;
}

} // namespace tagora
