/*
 * Reads the print log to list the jobs a user's filter takes, and carries printed state back into
 * a temporary documents file. ListJobs opens the log read-only, builds one SELECT from the parts
 * of the filter that are set, binds only the placeholders it added, and turns each row into a
 * LoggedJob without its records. MarkPrintedDocuments opens the log read-only and the documents
 * file for writing. For each document header it looks up the newest job that handed off or printed
 * a record of that document, then updates the header, all inside one transaction. A missing log
 * file gives an empty result with no error in both functions.
 */
#include "localdb/printhistory.h"

#include "localdb/database.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace tagora {

std::vector<LoggedJob> ListJobs(const QString& logPath, const HistoryFilter& filter, DbError* error)
{
    std::vector<LoggedJob> jobs;
    DbError e;
    // done copies the last error into the caller's slot, if one was given, and returns the jobs
    // gathered so far. Every exit reports the same way, so after a failed step the rows read
    // before it still come back.
    auto done = [&] {
        if (error)
            *error = e;
        return jobs;
    };
    // No log file means nothing was printed, so this returns an empty list with no error before
    // any open is tried.
    if (!QFileInfo::exists(logPath))
        return done();
    Database db;
    if ((e = db.open(logPath, Database::OpenMode::ReadOnly))) {
        e.message = QStringLiteral("לא ניתן לקרוא את יומן ההדפסות '%1': %2").arg(QDir::toNativeSeparators(logPath), e.message);
        return done();
    }
    // The times are local ISO texts: a day's jobs sort between the day and the next one.
    QString sql = QStringLiteral("SELECT * FROM tLogJobs j WHERE 1 = 1");
    if (filter.from.isValid())
        sql += QStringLiteral(" AND j.PrintedAt >= :from");
    // The upper bound is exclusive and is bound to the day after filter.to, so every job on
    // filter.to itself is kept whatever its time.
    if (filter.to.isValid())
        sql += QStringLiteral(" AND j.PrintedAt < :to");
    // The document and item filters use EXISTS over the job's records, so a job with several
    // matching records still appears once.
    if (filter.docNumber != 0)
        sql += QStringLiteral(" AND EXISTS (SELECT 1 FROM tLogRecords r WHERE r.JobID = j.JobID AND r.DocNumber = :doc)");
    if (!filter.itemKey.isEmpty())
        sql += QStringLiteral(" AND EXISTS (SELECT 1 FROM tLogRecords r WHERE r.JobID = j.JobID AND r.ItemKey = :item)");
    sql += QStringLiteral(" ORDER BY j.JobID DESC");
    Statement s = db.prepare(sql, &e);
    if (e)
        return done();
    // Each bind repeats the test that added its placeholder; the two groups of tests must stay in
    // step so every placeholder gets a value.
    if (filter.from.isValid())
        s.bind(QStringLiteral(":from"), filter.from.toString(Qt::ISODate));
    if (filter.to.isValid())
        s.bind(QStringLiteral(":to"), filter.to.addDays(1).toString(Qt::ISODate));
    if (filter.docNumber != 0)
        s.bind(QStringLiteral(":doc"), filter.docNumber);
    if (!filter.itemKey.isEmpty())
        s.bind(QStringLiteral(":item"), filter.itemKey);
    // list reads a column as text and splits it. NULL or empty text gives an empty list, and empty
    // pieces from doubled separators are dropped.
    const auto list = [&](const QString& column, QChar separator) {
        const QString t = s.value(column).toString();
        return t.isEmpty() ? QStringList() : t.split(separator, Qt::SkipEmptyParts);
    };
    Statement::Step step;
    while ((step = s.step()) == Statement::Step::Row) {
        LoggedJob j;
        j.id = s.value(QStringLiteral("JobID")).toLongLong();
        // PrintedAt is parsed with milliseconds, the form PrintLog writes; a text that does not
        // parse leaves an invalid QDateTime.
        j.when = QDateTime::fromString(s.value(QStringLiteral("PrintedAt")).toString(), Qt::ISODateWithMs);
        j.user = s.value(QStringLiteral("UserName")).toString();
        j.road = s.value(QStringLiteral("Road")).toString();
        j.labelFiles = list(QStringLiteral("LabelFiles"), QLatin1Char('\n'));
        j.printer = s.value(QStringLiteral("Printer")).toString();
        j.host = s.value(QStringLiteral("Host")).toString();
        j.files = list(QStringLiteral("Files"), QLatin1Char('\n'));
        j.journal = s.value(QStringLiteral("Journal")).toString();
        j.page = s.value(QStringLiteral("Page")).toString();
        // CupsJobs holds numbers separated by spaces; a piece that is not a number reads as 0
        // through toInt.
        for (const QString& n : list(QStringLiteral("CupsJobs"), QLatin1Char(' ')))
            j.cupsJobs << n.toInt();
        j.outcome = JobOutcome(s.value(QStringLiteral("Outcome")).toInt());
        j.reached = s.value(QStringLiteral("Reached")).toLongLong();
        j.recordCount = s.value(QStringLiteral("Records")).toLongLong();
        j.labelCount = s.value(QStringLiteral("Labels")).toLongLong();
        j.message = s.value(QStringLiteral("Message")).toString();
        j.reprintOf = s.value(QStringLiteral("ReprintOf")).toLongLong();
        jobs.push_back(std::move(j));
    }
    // Only an Error step replaces e; Done ends the loop with no error.
    if (step == Statement::Step::Error)
        e = s.error();
    return done();
}

DbError MarkPrintedDocuments(const QString& tempDocsPath, const QString& logPath)
{
    // Without a log there is nothing to mark, so this returns no error and never opens the
    // documents file.
    if (!QFileInfo::exists(logPath))
        return {};
    Database log;
    DbError e = log.open(logPath, Database::OpenMode::ReadOnly);
    Statement last;
    // The lookup is prepared once and reused for every header. ?3 and ?4 take HandingOff and
    // Printed, so jobs with any other outcome are ignored, and the highest JobID is the newest
    // job.
    if (!e)
        last = log.prepare(QStringLiteral("SELECT j.Outcome, j.PrintedAt FROM tLogRecords r JOIN tLogJobs j ON j.JobID = r.JobID"
                                          " WHERE r.DocNumber = ?1 AND r.WizFileID = ?2 AND j.Outcome IN (?3, ?4)"
                                          " ORDER BY j.JobID DESC LIMIT 1"),
                           &e);
    // A failed open and a failed prepare on the log share one message that names the log file.
    if (e) {
        e.message = QStringLiteral("לא ניתן לקרוא את יומן ההדפסות '%1': %2").arg(QDir::toNativeSeparators(logPath), e.message);
        return e;
    }
    Database docs;
    if ((e = docs.open(tempDocsPath)))
        return e;
    // All header updates run in one transaction: any early return destroys tx, which rolls back
    // the marks made so far.
    Transaction tx(docs);
    if ((e = tx.error()))
        return e;
    Statement headers = docs.prepare(QStringLiteral("SELECT WizFileID, Number FROM tTempDocHeaders"), &e);
    Statement mark;
    if (!e)
        mark = docs.prepare(QStringLiteral("UPDATE tTempDocHeaders SET LastPrinted = ?1, Include = 0"
                                           " WHERE WizFileID = ?2 AND Number = ?3"),
                            &e);
    if (e)
        return e;
    Statement::Step step;
    while ((step = headers.step()) == Statement::Step::Row) {
        const qlonglong wiz = headers.value(0).toLongLong();
        const qlonglong number = headers.value(1).toLongLong();
        // last was stepped to a row for the previous header, so it is reset before it is bound
        // again.
        last.reset();
        last.bind(1, number);
        last.bind(2, wiz);
        last.bind(3, int(JobOutcome::HandingOff));
        last.bind(4, int(JobOutcome::Printed));
        // Only one step is taken, since LIMIT 1 leaves at most the newest qualifying job.
        const Statement::Step found = last.step();
        if (found == Statement::Step::Error)
            return last.error();
        // A document with no handed-off or printed job is left as it is.
        if (found != Statement::Step::Row)
            continue;
        // A Printed job gives its time as "dd/MM/yyyy HH:mm". A job still at HandingOff gets the
        // fixed text instead, because its hand-off is uncertain.
        const QString when = last.value(0).toInt() == int(JobOutcome::Printed)
            ? QDateTime::fromString(last.value(1).toString(), Qt::ISODateWithMs).toString(QStringLiteral("dd/MM/yyyy HH:mm"))
            : QStringLiteral("לא ידוע אם נמסר");
        mark.reset();
        mark.bind(1, when);
        mark.bind(2, wiz);
        mark.bind(3, number);
        // Setting Include to 0 along with LastPrinted takes the document out of the next print
        // selection.
        if ((e = mark.run()))
            return e;
    }
    if (step == Statement::Step::Error)
        return headers.error();
    // The commit comes only after every header has been read with no error.
    return tx.commit();
}

} // namespace tagora
