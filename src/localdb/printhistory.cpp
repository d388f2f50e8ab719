#include "localdb/printhistory.h"

#include "localdb/database.h"

#include <QDir>
#include <QFileInfo>

namespace tagora {

std::vector<LoggedJob> ListJobs(const QString& logPath, const HistoryFilter& filter, DbError* error)
{
    std::vector<LoggedJob> jobs;
    DbError e;
    auto done = [&] {
        if (error)
            *error = e;
        return jobs;
    };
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
    if (filter.to.isValid())
        sql += QStringLiteral(" AND j.PrintedAt < :to");
    if (filter.docNumber != 0)
        sql += QStringLiteral(" AND EXISTS (SELECT 1 FROM tLogRecords r WHERE r.JobID = j.JobID AND r.DocNumber = :doc)");
    if (!filter.itemKey.isEmpty())
        sql += QStringLiteral(" AND EXISTS (SELECT 1 FROM tLogRecords r WHERE r.JobID = j.JobID AND r.ItemKey = :item)");
    sql += QStringLiteral(" ORDER BY j.JobID DESC");
    Statement s = db.prepare(sql, &e);
    if (e)
        return done();
    if (filter.from.isValid())
        s.bind(QStringLiteral(":from"), filter.from.toString(Qt::ISODate));
    if (filter.to.isValid())
        s.bind(QStringLiteral(":to"), filter.to.addDays(1).toString(Qt::ISODate));
    if (filter.docNumber != 0)
        s.bind(QStringLiteral(":doc"), filter.docNumber);
    if (!filter.itemKey.isEmpty())
        s.bind(QStringLiteral(":item"), filter.itemKey);
    const auto list = [&](const QString& column, QChar separator) {
        const QString t = s.value(column).toString();
        return t.isEmpty() ? QStringList() : t.split(separator, Qt::SkipEmptyParts);
    };
    Statement::Step step;
    while ((step = s.step()) == Statement::Step::Row) {
        LoggedJob j;
        j.id = s.value(QStringLiteral("JobID")).toLongLong();
        j.when = QDateTime::fromString(s.value(QStringLiteral("PrintedAt")).toString(), Qt::ISODateWithMs);
        j.user = s.value(QStringLiteral("UserName")).toString();
        j.road = s.value(QStringLiteral("Road")).toString();
        j.labelFiles = list(QStringLiteral("LabelFiles"), QLatin1Char('\n'));
        j.printer = s.value(QStringLiteral("Printer")).toString();
        j.host = s.value(QStringLiteral("Host")).toString();
        j.files = list(QStringLiteral("Files"), QLatin1Char('\n'));
        j.journal = s.value(QStringLiteral("Journal")).toString();
        j.page = s.value(QStringLiteral("Page")).toString();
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
    if (step == Statement::Step::Error)
        e = s.error();
    return done();
}

} // namespace tagora
