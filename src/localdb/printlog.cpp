#include "localdb/printlog.h"

#include "localdb/schema.h"
#include "platform/platformdefaults.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace tagora {

namespace {
// Lists are kept one item a line: paths and queue names hold no line ends.
QString joined(const QStringList& list)
{
    return list.join(QLatin1Char('\n'));
}

QStringList split(const QString& text)
{
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

QString jobNumbers(const QList<int>& jobs)
{
    QStringList n;
    for (int j : jobs)
        n << QString::number(j);
    return n.join(QLatin1Char(' '));
}

QVariant orNull(long long v, long long none)
{
    return v == none ? QVariant() : QVariant(v);
}

QVariant textOrNull(const QString& s)
{
    return s.isEmpty() ? QVariant() : QVariant(s);
}

// Values one a line: a line end or a backslash inside a value is escaped.
void appendEscaped(QString& out, const QString& value)
{
    // Most values hold neither: one look, then one copy.
    const QChar* begin = value.constData();
    const QChar* end = begin + value.size();
    const QChar* special = std::find_if(begin, end, [](QChar c) { return c == u'\n' || c == u'\\'; });
    out.append(begin, special - begin);
    for (const QChar* c = special; c != end; ++c) {
        if (*c == u'\\')
            out += QLatin1String("\\\\");
        else if (*c == u'\n')
            out += QLatin1String("\\n");
        else
            out += *c;
    }
}

QStringList unescapedLines(const QString& text)
{
    QStringList out;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            current += text[++i] == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : text[i];
        } else if (c == QLatin1Char('\n')) {
            out << current;
            current.clear();
        } else {
            current += c;
        }
    }
    out << current;
    return out;
}

QString namesOf(const LoggedRecord& r)
{
    QString names;
    for (size_t i = 0; i < r.values.size(); ++i) {
        if (i > 0)
            names += QLatin1Char('\n');
        appendEscaped(names, r.values[i].first);
    }
    return names;
}

DbError logError(const QString& path, const DbError& cause)
{
    DbError e = cause;
    e.message = QStringLiteral("לא ניתן לרשום את העבודה ביומן ההדפסות '%1': %2").arg(QDir::toNativeSeparators(path), cause.message);
    return e;
}
} // namespace

QString PrintLog::pathIn(const QString& folder)
{
    return joinDataPath(folder, dbfiles::PrintLog);
}

DbError PrintLog::open(const QString& path)
{
    close();
    if (!QFileInfo::exists(path)) {
        DbError e;
        // Two programs may make it at once: the second finds the first's file.
        if (CreatePrintLogDB(path, &e).isEmpty() && !QFileInfo::exists(path))
            return logError(path, e);
    }
    if (DbError e = m_db.open(path))
        return logError(path, e);
    DbError e;
    const int version = m_db.scalar(QStringLiteral("PRAGMA user_version"), &e).toInt();
    if (e)
        return logError(path, e);
    if (version != kPrintLogVersion) {
        m_db.close();
        return logError(path, DbError::other(QStringLiteral("גרסת הקובץ %1 אינה הגרסה %2 של תוכנה זו").arg(version).arg(kPrintLogVersion)));
    }
    m_insertJob = m_db.prepare(
        QStringLiteral("INSERT INTO tLogJobs (PrintedAt, UserName, Road, LabelFiles, Outcome, Reached, Records, Labels, ReprintOf,"
                       " VarNames) VALUES (?1, ?2, ?3, ?4, 0, 0, ?5, 0, ?6, ?7)"),
        &e);
    if (!e)
        m_insertRecord = m_db.prepare(
            QStringLiteral("INSERT INTO tLogRecords (JobID, RecordNo, LabelFile, Header, Copies, WizFileID, DocNumber, LineNum,"
                           " ItemKey, VarNames, VarValues) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"),
            &e);
    if (!e)
        m_finish = m_db.prepare(
            QStringLiteral("UPDATE tLogJobs SET Printer = ?2, Host = ?3, Files = ?4, Journal = ?5, Page = ?6, CupsJobs = ?7,"
                           " Outcome = ?8, Reached = ?9, Records = ?10, Labels = ?11, Message = ?12 WHERE JobID = ?1"),
            &e);
    if (e) {
        close();
        return logError(path, e);
    }
    return {};
}

void PrintLog::close()
{
    m_insertJob = Statement();
    m_insertRecord = Statement();
    m_finish = Statement();
    m_db.close();
}

DbError PrintLog::begin(LoggedJob& job)
{
    if (!m_db.isOpen())
        return DbError::other(QStringLiteral("יומן ההדפסות אינו פתוח"));
    if (!job.when.isValid())
        job.when = QDateTime::currentDateTime();
    Transaction tx(m_db);
    if (DbError e = tx.error())
        return logError(m_db.path(), e);
    auto fail = [&](const DbError& e) { return logError(m_db.path(), e); };
    // The names most records share are kept once, with the job.
    const QString jobNames = job.records.empty() ? QString() : namesOf(job.records.front());
    m_insertJob.reset();
    m_insertJob.bind(1, job.when.toString(Qt::ISODateWithMs));
    m_insertJob.bind(2, job.user);
    m_insertJob.bind(3, job.road);
    m_insertJob.bind(4, joined(job.labelFiles));
    m_insertJob.bind(5, qlonglong(job.records.size()));
    m_insertJob.bind(6, orNull(job.reprintOf, 0));
    m_insertJob.bind(7, jobNames);
    if (DbError e = m_insertJob.run())
        return fail(e);
    const long long id = m_db.lastInsertId();
    long long number = 0;
    QString text;
    BindValue values, label;
    const auto& shared = job.records.empty() ? std::vector<std::pair<QString, QString>>() : job.records.front().values;
    for (const LoggedRecord& r : job.records) {
        ++number;
        text.clear();
        bool sameNames = r.values.size() == shared.size();
        for (size_t i = 0; i < r.values.size(); ++i) {
            if (i > 0)
                text += QLatin1Char('\n');
            appendEscaped(text, r.values[i].second);
            sameNames = sameNames && r.values[i].first == shared[i].first;
        }
        // No values is not one empty value.
        if (r.values.empty())
            values.setNull();
        else
            values.setText(text);
        label.setText(r.labelFile);
        m_insertRecord.reset();
        m_insertRecord.bind(1, id);
        m_insertRecord.bind(2, number);
        m_insertRecord.bind(3, label);
        m_insertRecord.bind(4, r.header);
        m_insertRecord.bind(5, r.copies);
        m_insertRecord.bind(6, orNull(r.wizFileId, 0));
        m_insertRecord.bind(7, orNull(r.docNumber, 0));
        m_insertRecord.bind(8, orNull(r.lineNum, -1));
        m_insertRecord.bind(9, textOrNull(r.itemKey));
        m_insertRecord.bind(10, sameNames ? QVariant() : QVariant(namesOf(r)));
        m_insertRecord.bind(11, values);
        if (DbError e = m_insertRecord.run())
            return fail(e);
    }
    if (DbError e = tx.commit())
        return fail(e);
    job.id = id;
    job.outcome = JobOutcome::HandingOff;
    return {};
}

DbError PrintLog::finish(const LoggedJob& job)
{
    if (!m_db.isOpen())
        return DbError::other(QStringLiteral("יומן ההדפסות אינו פתוח"));
    Transaction tx(m_db);
    if (DbError e = tx.error())
        return logError(m_db.path(), e);
    m_finish.reset();
    m_finish.bind(1, job.id);
    m_finish.bind(2, textOrNull(job.printer));
    m_finish.bind(3, textOrNull(job.host));
    m_finish.bind(4, textOrNull(joined(job.files)));
    m_finish.bind(5, textOrNull(job.journal));
    m_finish.bind(6, textOrNull(job.page));
    m_finish.bind(7, textOrNull(jobNumbers(job.cupsJobs)));
    m_finish.bind(8, int(job.outcome));
    m_finish.bind(9, job.reached);
    m_finish.bind(10, job.recordCount);
    m_finish.bind(11, job.labelCount);
    m_finish.bind(12, textOrNull(job.message));
    if (DbError e = m_finish.run())
        return logError(m_db.path(), e);
    if (m_db.changes() != 1)
        return DbError::notFound(QStringLiteral("העבודה %1 אינה ביומן ההדפסות").arg(job.id));
    if (DbError e = tx.commit())
        return logError(m_db.path(), e);
    return {};
}

DbError PrintLog::read(long long id, LoggedJob* job) const
{
    DbError e;
    Statement j = m_db.prepare(QStringLiteral("SELECT * FROM tLogJobs WHERE JobID = ?1"), &e);
    if (e)
        return e;
    j.bind(1, id);
    const Statement::Step s = j.step();
    if (s == Statement::Step::Error)
        return j.error();
    if (s == Statement::Step::Done)
        return DbError::notFound(QStringLiteral("העבודה %1 אינה ביומן ההדפסות").arg(id));
    LoggedJob out;
    out.id = id;
    out.when = QDateTime::fromString(j.text(j.columnIndex(QStringLiteral("PrintedAt"))), Qt::ISODateWithMs);
    out.user = j.value(QStringLiteral("UserName")).toString();
    out.road = j.value(QStringLiteral("Road")).toString();
    out.labelFiles = split(j.value(QStringLiteral("LabelFiles")).toString());
    out.printer = j.value(QStringLiteral("Printer")).toString();
    out.host = j.value(QStringLiteral("Host")).toString();
    out.files = split(j.value(QStringLiteral("Files")).toString());
    out.journal = j.value(QStringLiteral("Journal")).toString();
    out.page = j.value(QStringLiteral("Page")).toString();
    for (const QString& n : j.value(QStringLiteral("CupsJobs")).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.cupsJobs << n.toInt();
    out.outcome = JobOutcome(j.value(QStringLiteral("Outcome")).toInt());
    out.reached = j.value(QStringLiteral("Reached")).toLongLong();
    out.recordCount = j.value(QStringLiteral("Records")).toLongLong();
    out.labelCount = j.value(QStringLiteral("Labels")).toLongLong();
    out.message = j.value(QStringLiteral("Message")).toString();
    out.reprintOf = j.value(QStringLiteral("ReprintOf")).toLongLong();

    const QString jobNames = j.value(QStringLiteral("VarNames")).toString();
    Statement r = m_db.prepare(QStringLiteral("SELECT * FROM tLogRecords WHERE JobID = ?1 ORDER BY RecordNo"), &e);
    if (e)
        return e;
    r.bind(1, id);
    Statement::Step rs;
    while ((rs = r.step()) == Statement::Step::Row) {
        LoggedRecord rec;
        rec.labelFile = r.value(QStringLiteral("LabelFile")).toString();
        rec.header = r.value(QStringLiteral("Header")).toBool();
        rec.copies = r.value(QStringLiteral("Copies")).toLongLong();
        rec.wizFileId = r.value(QStringLiteral("WizFileID")).toLongLong();
        rec.docNumber = r.value(QStringLiteral("DocNumber")).toLongLong();
        const QVariant line = r.value(QStringLiteral("LineNum"));
        rec.lineNum = line.isNull() ? -1 : line.toLongLong();
        rec.itemKey = r.value(QStringLiteral("ItemKey")).toString();
        const QVariant values = r.value(QStringLiteral("VarValues"));
        if (!values.isNull()) {
            const QVariant own = r.value(QStringLiteral("VarNames"));
            const QStringList names = unescapedLines(own.isNull() ? jobNames : own.toString());
            const QStringList texts = unescapedLines(values.toString());
            for (qsizetype i = 0; i < texts.size(); ++i)
                rec.values.emplace_back(names.value(i), texts[i]);
        }
        out.records.push_back(std::move(rec));
    }
    if (rs == Statement::Step::Error)
        return r.error();
    *job = std::move(out);
    return {};
}

std::vector<long long> PrintLog::jobIds(DbError* error) const
{
    std::vector<long long> ids;
    DbError e;
    Statement s = m_db.prepare(QStringLiteral("SELECT JobID FROM tLogJobs ORDER BY JobID DESC"), &e);
    Statement::Step st = Statement::Step::Done;
    if (!e) {
        while ((st = s.step()) == Statement::Step::Row)
            ids.push_back(s.value(0).toLongLong());
        if (st == Statement::Step::Error)
            e = s.error();
    }
    if (error)
        *error = e;
    return ids;
}

} // namespace tagora
