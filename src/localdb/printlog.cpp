/*
 * Writes and reads the print log, a file of jobs (tLogJobs) and their records (tLogRecords). List
 * fields are stored as one item per line, with backslash escapes where values may hold line ends.
 * PrintLog::open creates the file if it is missing, checks its version, turns on write-ahead
 * logging and prepares the four statements that writing reuses. A job is written by start, then
 * add for each record, then commit, which stores the record count and label files and commits; an
 * add after a commit opens a fresh transaction. finish then stores the outcome in its own
 * transaction, and read returns a job whole, giving each record its own names or the job's shared
 * ones.
 */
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
    // An empty text is an empty list, not one empty item, so an empty LabelFiles or Files column
    // reads back as no items.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// The numbers are joined with single spaces, the form read back by splitting on ' ' with empty
// parts skipped.
QString jobNumbers(const QList<int>& jobs)
{
    QStringList n;
    for (int j : jobs)
        n << QString::number(j);
    return n.join(QLatin1Char(' '));
}

// The sentinel value is stored as NULL; for example, a reprintOf of 0 leaves ReprintOf NULL.
QVariant orNull(long long v, long long none)
{
    return v == none ? QVariant() : QVariant(v);
}

QVariant textOrNull(const QString& s)
{
    return s.isEmpty() ? QVariant() : QVariant(s);
}

// Calls NextLogValue until it returns -1. The do-while always yields at least one value, so an
// empty text reads as one empty value, and a trailing line end adds a final empty value.
QStringList unescapedLines(const QString& text)
{
    QStringList out;
    QString value;
    qsizetype at = 0;
    do {
        at = NextLogValue(text, at, &value);
        out << value;
    } while (at >= 0);
    return out;
}

// The names go into the same escaped form as the values, one per line and in the same order.
QString namesOf(const LoggedRecord& r)
{
    QString names;
    for (size_t i = 0; i < r.values.size(); ++i)
        AppendLogValue(names, r.values[i].first, i == 0);
    return names;
}

} // namespace

// Puts a value on one line: a backslash becomes two backslashes and a line end becomes
// backslash-n, so values can be separated by bare line ends. The separator goes before every value
// except the first; for example, x, line end, y is appended as the four characters x, \, n, y.
void AppendLogValue(QString& lines, QStringView value, bool first)
{
    if (!first)
        lines += QLatin1Char('\n');
    const QChar* begin = value.data();
    const QChar* end = begin + value.size();
    // Most values hold neither: one look, then one copy.
    const QChar* special = std::find_if(begin, end, [](QChar c) { return c == u'\n' || c == u'\\'; });
    // The run before the first special character is copied in one piece; the loop escapes the rest
    // character by character.
    lines.append(begin, special - begin);
    for (const QChar* c = special; c != end; ++c) {
        if (*c == u'\\')
            lines += QLatin1String("\\\\");
        else if (*c == u'\n')
            lines += QLatin1String("\\n");
        else
            lines += *c;
    }
}

// The same escaping on UTF-8 bytes, for values that are already encoded.
void AppendLogValue(QByteArray& lines, QByteArrayView value, bool first)
{
    if (!first)
        lines += '\n';
    const char* begin = value.data();
    const char* end = begin + value.size();
    // A line end and a backslash are single bytes in UTF-8, never inside a
    // character's sequence.
    const char* special = std::find_if(begin, end, [](char c) { return c == '\n' || c == '\\'; });
    lines.append(begin, special - begin);
    for (const char* c = special; c != end; ++c) {
        if (*c == '\\')
            lines += "\\\\";
        else if (*c == '\n')
            lines += "\\n";
        else
            lines += *c;
    }
}

// Decodes one value starting at from into *value. It returns the index just past that value's line
// end, or -1 when the value ran to the end of the text. For example, with a, \, n, b, line end, c,
// a call from 0 yields a, line end, b and returns 5; a call from 5 yields c and returns -1.
qsizetype NextLogValue(QStringView lines, qsizetype from, QString* value)
{
    value->clear();
    const qsizetype n = lines.size();
    qsizetype i = from;
    while (i < n) {
        const QChar* at = lines.data() + i;
        const QChar* end = lines.data() + n;
        const QChar* stop = std::find_if(at, end, [](QChar c) { return c == u'\n' || c == u'\\'; });
        value->append(at, stop - at);
        i += stop - at;
        if (i >= n)
            break;
        if (lines[i] == u'\n')
            return i + 1;
        // A backslash: the next character stands for itself, "n" for a line end.
        if (i + 1 < n)
            *value += lines[i + 1] == u'n' ? QChar(u'\n') : lines[i + 1];
        i += 2;
    }
    return -1;
}

namespace {

// Keeps the cause's kind and code, and only wraps its message with the log's path.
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
    // The file is created when it is missing. An empty result from CreatePrintLogDB counts as
    // failure, unless the file exists by then.
    if (!QFileInfo::exists(path)) {
        DbError e;
        // Two programs may make it at once: the second finds the first's file.
        if (CreatePrintLogDB(path, &e).isEmpty() && !QFileInfo::exists(path))
            return logError(path, e);
    }
    if (DbError e = m_db.open(path))
        return logError(path, e);
    DbError e;
    // The version lives in the engine's user_version. Any value other than kPrintLogVersion closes
    // the file and fails; no upgrade is tried.
    const int version = m_db.scalar(QStringLiteral("PRAGMA user_version"), &e).toInt();
    if (e)
        return logError(path, e);
    if (version != kPrintLogVersion) {
        m_db.close();
        return logError(path, DbError::other(QStringLiteral("גרסת הקובץ %1 אינה הגרסה %2 של תוכנה זו").arg(version).arg(kPrintLogVersion)));
    }
    // A job is committed before each part of it goes out: with a write-ahead
    // log a commit waits for the disk once, not three times, and the history
    // can be read while another program writes a job.
    m_db.scalar(QStringLiteral("PRAGMA journal_mode = WAL"), &e);
    if (e) {
        m_db.close();
        return logError(path, e);
    }
    // The four statements are prepared once per open and reused by every job. If any of them
    // fails, close releases the ones already made.
    m_insertJob = m_db.prepare(
        QStringLiteral("INSERT INTO tLogJobs (PrintedAt, UserName, Road, LabelFiles, Outcome, Reached, Records, Labels, ReprintOf,"
                       " VarNames, Layout) VALUES (?1, ?2, ?3, ?4, 0, 0, ?5, 0, ?6, ?7, ?8)"),
        &e);
    if (!e)
        m_insertRecord = m_db.prepare(
            QStringLiteral("INSERT INTO tLogRecords (JobID, RecordNo, LabelFile, Header, Copies, WizFileID, DocNumber, LineNum,"
                           " ItemKey, VarNames, VarValues) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"),
            &e);
    if (!e)
        m_close = m_db.prepare(
            QStringLiteral("UPDATE tLogJobs SET LabelFiles = ?2, Records = ?3, VarNames = ?4 WHERE JobID = ?1"), &e);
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
    // The transaction is dropped first, so an uncommitted one rolls back while the connection is
    // still open.
    m_tx.reset();
    m_insertJob = Statement();
    m_insertRecord = Statement();
    m_finish = Statement();
    m_close = Statement();
    m_db.close();
}

DbError PrintLog::begin(LoggedJob& job)
{
    // Writes a whole job in one call and returns the first error as it is; a failed add has
    // already rolled back its transaction.
    if (DbError e = start(job))
        return e;
    for (const LoggedRecord& r : job.records)
        if (DbError e = add(r))
            return e;
    return commit(job);
}

DbError PrintLog::start(LoggedJob& job)
{
    // Clears any previous job's state first: its uncommitted transaction rolls back, and m_jobId
    // stays 0 until the insert succeeds, which add and commit rely on.
    m_tx.reset();
    m_jobId = 0;
    m_added = 0;
    if (!m_db.isOpen())
        return DbError::other(QStringLiteral("יומן ההדפסות אינו פתוח"));
    // A job with no time gets the current one, written back into the caller's job.
    if (!job.when.isValid())
        job.when = QDateTime::currentDateTime();
    m_tx.emplace(m_db);
    if (DbError e = m_tx->error()) {
        m_tx.reset();
        return logError(m_db.path(), e);
    }
    // The names most records share are kept once, with the job: the job's
    // own, or else the first record's.
    m_ownNames = !job.names.isEmpty();
    m_jobNames.clear();
    m_sharedNames.clear();
    for (qsizetype i = 0; i < job.names.size(); ++i)
        AppendLogValue(m_jobNames, job.names[i], i == 0);
    m_labelFiles.clear();
    m_insertJob.reset();
    m_insertJob.bind(1, job.when.toString(Qt::ISODateWithMs));
    m_insertJob.bind(2, job.user);
    m_insertJob.bind(3, job.road);
    m_insertJob.bind(4, joined(job.labelFiles));
    // Records starts at 0 and is set by commit; Outcome, Reached and Labels are literal zeros in
    // the SQL.
    m_insertJob.bind(5, 0);
    m_insertJob.bind(6, orNull(job.reprintOf, 0));
    m_insertJob.bind(7, m_jobNames);
    m_insertJob.bind(8, textOrNull(job.layout));
    if (DbError e = m_insertJob.run()) {
        m_tx.reset();
        return logError(m_db.path(), e);
    }
    // The new row's id ties every record, and the later commit, to this job.
    m_jobId = m_db.lastInsertId();
    return {};
}

DbError PrintLog::add(const LoggedRecord& r)
{
    // After a commit, the job's next records go into a transaction of their own.
    if (!m_tx && m_jobId != 0 && m_db.isOpen()) {
        m_tx.emplace(m_db);
        if (DbError e = m_tx->error()) {
            m_tx.reset();
            return logError(m_db.path(), e);
        }
    }
    if (!m_tx)
        return DbError::other(QStringLiteral("יומן ההדפסות אינו פתוח"));
    // Each distinct label file is kept once, in first-seen order. The check against the last entry
    // skips the search for the usual run of records that share one file.
    if (!r.labelFile.isEmpty() && (m_labelFiles.isEmpty() || m_labelFiles.constLast() != r.labelFile)
        && !m_labelFiles.contains(r.labelFile))
        m_labelFiles << r.labelFile;
    // Only the first record of a job without its own names supplies the shared names, and only
    // when that record is not already encoded.
    if (m_added == 0 && !m_ownNames && !r.encoded) {
        for (const auto& v : r.values)
            m_sharedNames.push_back(v.first);
        m_jobNames = namesOf(r);
    }
    m_text.clear();
    // sameNames is true when a record's names match the shared ones position by position; such a
    // record stores NULL in VarNames and read uses the job's names. Encoded records always count
    // as the same. When the job has its own names, a plain record always stores its names.
    bool sameNames = r.encoded || (!m_ownNames && r.values.size() == m_sharedNames.size());
    for (size_t i = 0; i < r.values.size() && !r.encoded; ++i) {
        AppendLogValue(m_text, r.values[i].second, i == 0);
        sameNames = sameNames && r.values[i].first == m_sharedNames[i];
    }
    // Bound as the engine stores them, with no QVariant made per value:
    // a job of many records spends its time here.
    BindValue* b = m_bound;
    b[0].setInteger(m_jobId);
    b[1].setInteger(m_added + 1);
    b[2].setText(r.labelFile);
    b[3].setInteger(r.header ? 1 : 0);
    b[4].setInteger(r.copies);
    // Zero ids and document numbers, and a negative line number, are stored as NULL; read turns a
    // NULL LineNum back into -1.
    if (r.wizFileId == 0)
        b[5].setNull();
    else
        b[5].setInteger(r.wizFileId);
    if (r.docNumber == 0)
        b[6].setNull();
    else
        b[6].setInteger(r.docNumber);
    if (r.lineNum < 0)
        b[7].setNull();
    else
        b[7].setInteger(r.lineNum);
    b[8].setTextOrNull(r.itemKey);
    if (sameNames)
        b[9].setNull();
    else
        b[9].setText(namesOf(r));
    // No values is not one empty value.
    if (r.encoded ? !m_ownNames : r.values.empty())
        b[10].setNull();
    else if (r.encoded && r.utf8) {
        // Ready UTF-8 bytes are handed over as they are, with no conversion.
        b[10].kind = BindValue::Kind::Text;
        b[10].text = r.valueUtf8;
    } else
        b[10].setText(r.encoded ? r.valueLines : m_text);
    m_insertRecord.reset();
    for (int i = 0; i < 11; ++i)
        m_insertRecord.bind(i + 1, b[i]);
    // A failed insert rolls back everything since start or the last commit.
    if (DbError e = m_insertRecord.run()) {
        m_tx.reset();
        return logError(m_db.path(), e);
    }
    // m_added counts the records of the whole job, not only those since the last commit. It sets
    // RecordNo and becomes Records at commit.
    ++m_added;
    return {};
}

DbError PrintLog::commit(LoggedJob& job)
{
    // Nothing added since the last commit: the log already holds it all.
    if (!m_tx && m_jobId != 0 && job.id == m_jobId)
        return {};
    if (!m_tx)
        return DbError::other(QStringLiteral("יומן ההדפסות אינו פתוח"));
    // Label files seen in records are added after the job's own, with no duplicates, and the full
    // list goes back to the caller.
    for (const QString& f : std::as_const(m_labelFiles))
        if (!job.labelFiles.contains(f))
            job.labelFiles << f;
    m_close.reset();
    m_close.bind(1, m_jobId);
    m_close.bind(2, joined(job.labelFiles));
    m_close.bind(3, m_added);
    m_close.bind(4, m_jobNames);
    // The row update and the commit share one error path, and the transaction is dropped either
    // way, so a failure rolls back.
    DbError e = m_close.run();
    if (!e)
        e = m_tx->commit();
    m_tx.reset();
    if (e)
        return logError(m_db.path(), e);
    job.id = m_jobId;
    // On success the caller's job gets its id and HandingOff, while the row still holds Outcome 0
    // until finish.
    job.outcome = JobOutcome::HandingOff;
    return {};
}

DbError PrintLog::finish(const LoggedJob& job)
{
    if (!m_db.isOpen())
        return DbError::other(QStringLiteral("יומן ההדפסות אינו פתוח"));
    // Records added after the last commit never went out: they go.
    m_tx.reset();
    // The outcome is written in a transaction of its own.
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
    // An id with no row updates nothing; that is reported as NotFound, and tx rolls back when it
    // goes out of scope.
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
    // No row for the id is NotFound. *job is written only after the job and all its records have
    // been read.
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
    out.layout = j.value(QStringLiteral("Layout")).toString();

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
            // A record's own VarNames take the place of the job's. Names match values by position,
            // and a value beyond the last name gets an empty name.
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
    // Newest first. After a failed step, the ids read so far are returned along with the error.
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
