/*
 * Reprints a job already in the log. ReprintRefusal says whether a job can be reprinted at all.
 * ReprintJob runs a Reprint, which records a new job marked as a reprint of the first, keeps the
 * records chosen with their new copies, and sends them through the shared StartProgram, SendRecord
 * and EndSending steps. WriteReprintTable instead writes the chosen records as rows of a new
 * tReprint table in a database file, one column per value name plus bookkeeping columns, with
 * price fields of the layout made numeric.
 */
#include "labels/reprint.h"

#include "labels/directlayout.h"
#include "localdb/database.h"

#include "labels/labelprograms.h"
#include "labels/programautomation.h"
#include "labels/recordsend.h"
#include "platform/progress.h"
#include "platform/prompt.h"

#include <algorithm>

namespace tagora {

QString ReprintRefusal(const LoggedJob& first)
{
    // A direct job is reprinted from its stored layout, so without one there is nothing to print
    // from.
    if (first.road.startsWith(QLatin1String("direct")) && first.layout.isEmpty())
        return QStringLiteral("עבודה זו של מדבקות ישירות נרשמה בלי עיצוב המדבקה, ולכן אינה ניתנת להדפסה חוזרת");
    if (first.records.empty())
        return QStringLiteral("בעבודה %1 אין רשומות להדפסה חוזרת").arg(first.id);
    return {};
}

namespace {

// Holds references to the first job, the request and the registry, so it lives only for the single
// exec call ReprintJob makes on a temporary.
class Reprint {
public:
    Reprint(const LoggedJob& first, const ReprintRequest& r, const AutomationRegistry& registry, ProgressSink* progress)
        : m_first(first)
        , m_r(r)
        , m_registry(registry)
        , m_progress(progress)
        , m_log(withFirst(r.log, first.id), r.road)
    {
    }

    LabelRunResult exec()
    {
        LabelRunResult result;
        const bool done = go(result);
        // The trace is appended only to a Failed run that reached a program step; refusals and a
        // NoRecords run keep the bare error, empty in the NoRecords case.
        if (!done && result.status == LabelRunResult::Status::Failed && m_trace.step > 0)
            result.message = TracedFailure(m_error, m_trace);
        else if (!done)
            result.message = m_error;
        // Released before the outcome is written: what the program held has gone out.
        m_program.reset();
        // Logged after the release above, so state.out already covers what the program held.
        LogOutcome(m_log, done, m_r.receipt, m_sending, result);
        return result;
    }

private:
    static JobLogTarget withFirst(JobLogTarget t, long long id)
    {
        t.reprintOf = id;
        return t;
    }

    bool fail(const QString& error)
    {
        m_error = error;
        return false;
    }

    bool go(LabelRunResult& result)
    {
        if (const QString refusal = ReprintRefusal(m_first); !refusal.isEmpty())
            return fail(refusal);
        // copies is either empty, keeping every record with its logged copies, or holds exactly
        // one entry per logged record.
        if (!m_r.copies.empty() && m_r.copies.size() != m_first.records.size())
            return fail(QStringLiteral("הבחירה אינה תואמת את רשומות העבודה %1").arg(m_first.id));
        // The chosen records, with the copies asked for, as the job now sent.
        for (size_t i = 0; i < m_first.records.size(); ++i) {
            LoggedRecord rec = m_first.records[i];
            if (!m_r.copies.empty()) {
                // A zero or negative choice drops the record: copies {2, 0, 1} keeps records 0 and
                // 2 with 2 and 1 copies.
                if (m_r.copies[i] <= 0)
                    continue;
                rec.copies = m_r.copies[i];
            }
            m_log.add(std::move(rec));
        }
        // When every choice was zero, no program is started.
        if (m_log.job().records.empty()) {
            result.status = LabelRunResult::Status::NoRecords;
            return false;
        }
        if (const QString problem = m_log.handingOff(); !problem.isEmpty())
            return fail(problem);

        m_program = StartProgram(m_r.programCode, m_r.sheets, m_registry, m_trace, &m_error);
        if (!m_program)
            return false;
        if (m_progress)
            m_progress->setMessage(QStringLiteral("שולח מדבקות להדפסה חוזרת..."));

        // The same calls, in the same order, as the run that sent them first.
        const auto& records = m_log.job().records;
        for (const LoggedRecord& rec : records) {
            // Copies are capped to fit the program's int: 100000 becomes 32767.
            if (!SendRecord(*m_program, m_trace, &m_error, m_sending, rec, int(std::min<long long>(rec.copies, 32767)),
                            [this, &rec] { return sendVariables(rec); }))
                return false;
            // taken counts header labels too, as do the records, so the fraction reaches 1 after
            // the last one.
            if (m_progress)
                m_progress->setProgress(double(m_sending.taken) / double(records.size()));
        }
        return EndSending(m_program, m_trace, &m_error, m_sending, m_r.receipt, result);
    }

    bool sendVariables(const LoggedRecord& rec)
    {
        for (const auto& [name, value] : rec.values) {
            // Set before the call so a failing variable and its value appear in the trace.
            m_trace.lastVar = name;
            m_trace.lastValue = value;
            if (!m_program->setVariable(name, value, m_trace, &m_error))
                return false;
        }
        return true;
    }

    const LoggedJob& m_first;
    const ReprintRequest& m_r;
    const AutomationRegistry& m_registry;
    ProgressSink* m_progress;
    JobRecorder m_log;
    std::unique_ptr<LabelProgram> m_program;
    RunTrace m_trace;
    QString m_error;
    SendState m_sending;
};

} // namespace

LabelRunResult ReprintJob(const LoggedJob& first, const ReprintRequest& request, const AutomationRegistry& registry,
                          ProgressSink* progress)
{
    return Reprint(first, request, registry, progress).exec();
}

QString WriteReprintTable(const LoggedJob& first, const std::vector<long long>& copies, const DirectLabelLayout& layout,
                          const QString& dbPath, long long* rows)
{
    *rows = 0;
    // Bookkeeping columns added to every row unless a value of the same name already took the
    // column.
    const QStringList meta{QStringLiteral("Copies"),  QStringLiteral("WizFileID"), QStringLiteral("Number"),
                           QStringLiteral("LineNum"), QStringLiteral("ItemKey"),   QStringLiteral("RecordNo")};
    // Every name once, as the local files compare them; the reprint's own
    // columns win over a value of the same name, save the item's key.
    QStringList names;
    // Names compare case-insensitively, first spelling kept; a value named like a bookkeeping
    // column is dropped, except ItemKey, which stays as a value column.
    for (const LoggedRecord& r : first.records)
        for (const auto& v : r.values)
            if (!names.contains(v.first, Qt::CaseInsensitive)
                && (!meta.contains(v.first, Qt::CaseInsensitive) || v.first.compare(QLatin1String("ItemKey"), Qt::CaseInsensitive) == 0))
                names << v.first;
    const auto isPrice = [&layout](const QString& name) {
        for (const LabelLineDef& l : layout.lines)
            if (l.IsPrice && l.FieldName.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    // Inner quotes are doubled: a"b becomes "a""b".
    const auto quoted = [](QString n) { return QLatin1Char('"') + n.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"'); };
    QStringList columns, marks;
    for (const QString& n : names) {
        columns << quoted(n) + (isPrice(n) ? QStringLiteral(" NUMERIC") : QStringLiteral(" TEXT"));
        marks << QStringLiteral("?");
    }
    for (const QString& m : meta) {
        if (names.contains(m, Qt::CaseInsensitive))
            continue;
        columns << quoted(m) + (m == QLatin1String("ItemKey") ? QStringLiteral(" TEXT") : QStringLiteral(" INTEGER"));
        marks << QStringLiteral("?");
    }
    Database db;
    // Each step runs only if the ones before it succeeded; the first error's message is returned.
    DbError e = db.open(dbPath, Database::OpenMode::Create);
    if (!e)
        e = db.exec(QStringLiteral("CREATE TABLE tReprint (%1)").arg(columns.join(QStringLiteral(", "))));
    Statement insert;
    if (!e)
        insert = db.prepare(QStringLiteral("INSERT INTO tReprint VALUES (%1)").arg(marks.join(QStringLiteral(", "))), &e);
    if (e)
        return e.message;
    Transaction tx(db);
    if ((e = tx.error()))
        return e.message;
    for (size_t i = 0; i < first.records.size(); ++i) {
        const LoggedRecord& r = first.records[i];
        // With copies shorter than the records, the records past its end get 0 and are skipped.
        const long long n = copies.empty() ? r.copies : (i < copies.size() ? copies[i] : 0);
        if (n <= 0)
            continue;
        insert.reset();
        int at = 1;
        // A name the record lacks binds null; with several case-insensitive matches the last one
        // wins.
        for (const QString& name : std::as_const(names)) {
            QVariant value;
            for (const auto& v : r.values)
                if (v.first.compare(name, Qt::CaseInsensitive) == 0)
                    value = v.second;
            insert.bind(at++, value);
        }
        for (const QString& m : meta) {
            if (names.contains(m, Qt::CaseInsensitive))
                continue;
            if (m == QLatin1String("Copies"))
                insert.bind(at++, n);
            else if (m == QLatin1String("WizFileID"))
                insert.bind(at++, r.wizFileId ? QVariant(r.wizFileId) : QVariant());
            else if (m == QLatin1String("Number"))
                insert.bind(at++, r.docNumber ? QVariant(r.docNumber) : QVariant());
            else if (m == QLatin1String("LineNum"))
                insert.bind(at++, r.lineNum >= 0 ? QVariant(r.lineNum) : QVariant());
            else if (m == QLatin1String("ItemKey"))
                insert.bind(at++, r.itemKey.isEmpty() ? QVariant() : QVariant(r.itemKey));
            else
                insert.bind(at++, qlonglong(i));
        }
        if ((e = insert.run()))
            return e.message;
        // rows counts only inserted records, and is left at the count reached when an insert
        // fails.
        ++*rows;
    }
    if ((e = tx.commit()))
        return e.message;
    return {};
}

} // namespace tagora
