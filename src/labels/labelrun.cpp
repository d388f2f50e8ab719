#include "labels/labelrun.h"

#include "labels/labelprograms.h"
#include "labels/numberformat.h"
#include "labels/programautomation.h"
#include "localdb/conversions.h"
#include "localdb/database.h"
#include "platform/progress.h"
#include "platform/prompt.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QThread>
#include <algorithm>
#include <cmath>

namespace tagora {

namespace {

// A per-account label definition.
struct AccountLabel {
    QString account;
    QString labelName;
    int fieldId = 0;
    int maxLength = 0;
    QVariant label2;
};

int wholeNumber(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return 0;
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? int(std::nearbyint(d)) : 0;
}

QString text(const QVariant& v)
{
    return ValueToText(v);
}

const char* secondLabelColumn(int fieldId)
{
    switch (fieldId) {
    case 1: return "ItemKey";
    case 2: return "BarCode";
    case 3: return "AlterKey";
    case 4: return "AlterBar";
    case 5: return "AlterNum";
    default: return nullptr;
    }
}

class Run {
public:
    Run(const LabelRunRequest& r, const AutomationRegistry& registry, ProgressSink* progress,
        const std::function<void()>& pump)
        : m_r(r)
        , m_registry(registry)
        , m_progress(progress)
        , m_pump(pump)
        , m_log(r.log, r.road)
    {
    }

    LabelRunResult exec()
    {
        LabelRunResult result;
        const bool done = go(result);
        if (!done && result.status == LabelRunResult::Status::Failed && m_untraced)
            result.message = m_error;
        else if (!done && result.status == LabelRunResult::Status::Failed) {
            // The trace is the program's own English words: isolated after the
            // Hebrew sentence, or the right-to-left line scrambles its order.
            result.message = WithOriginal(m_error, QStringLiteral("In Line ") + QString::number(m_trace.step)
                + QStringLiteral(", LabelID = ") + QString::number(m_trace.labelId) + QStringLiteral(", Var = ")
                + ShownValue(m_trace.lastVar) + QStringLiteral(", Value = ") + ShownValue(m_trace.lastValue));
        }
        // The program's objects and the database go before the result does:
        // what the program still held has gone out when its outcome is written.
        m_program.reset();
        m_records = Statement();
        m_db.close();
        result.jobId = m_log.job().id;
        if (done)
            result.logProblem = m_log.printed(result.receipt);
        else if (result.status == LabelRunResult::Status::Failed)
            result.logProblem = m_log.failed(m_r.receipt ? *m_r.receipt : PrintReceipt(), m_out, result.message);
        return result;
    }

private:
    bool fail(const QString& error)
    {
        m_error = error;
        return false;
    }

    bool dbFail(const DbError& e) { return fail(e.message); }

    bool go(LabelRunResult& result)
    {
        if (!m_r.delayText.isEmpty()) {
            bool ok = false;
            const double d = m_r.delayText.trimmed().toDouble(&ok);
            if (!ok || !std::isfinite(d) || d < 0 || d > 86400)
                return fail(QStringLiteral("ההשהיה בשניות אינה מספר: '%1'").arg(m_r.delayText));
            m_delay = int(std::nearbyint(d));
        }
        const QString priceFormat = m_r.priceFormat.trimmed().isEmpty() ? QStringLiteral("0.00") : m_r.priceFormat.trimmed();

        if (DbError e = m_db.open(m_r.dbPath, Database::OpenMode::ReadOnly))
            return dbFail(e);
        DbError e;
        m_count = m_db.scalar(QStringLiteral("SELECT count(*) FROM (%1)").arg(m_r.sql), &e).toLongLong();
        if (e)
            return dbFail(e);
        m_records = m_db.prepare(m_r.sql, &e);
        if (e)
            return dbFail(e);
        if (m_count == 0) {
            result.status = LabelRunResult::Status::NoRecords;
            return false;
        }
        if (!readDefinitions())
            return false;

        // Every record is in the log before anything goes out: the query is
        // read through once to write them, then again to send them. The run
        // holds the database, so the second reading finds the same rows.
        const bool logging = m_log.recording();
        if (logging && !record(priceFormat))
            return false;

        m_trace = RunTrace();
        m_trace.step = 1;
        report(0);
        m_program = LabelProgram::forCode(m_r.programCode, m_r.sheets);
        if (!m_program) {
            m_trace.step = 2;
            return fail(QStringLiteral("לא ניתן ליצור את האובייקט: קוד תוכנת המדבקות %1 אינו של תוכנה נתמכת")
                            .arg(m_r.programCode));
        }
        if (!m_program->start(m_registry, m_trace, &m_error))
            return false;
        if (m_progress)
            m_progress->setMessage(QStringLiteral("שולח מדבקות להדפסה..."));

        QString current;
        long long counter = 0;
        long long labels = 0;
        QElapsedTimer sincePump;
        qlonglong lastWiz = -1, lastNumber = -1;
        int wizColumn = Unresolved, numberColumn = Unresolved;
        Statement::Step step;
        while ((step = m_records.step()) == Statement::Step::Row) {
            if (logging && counter == m_loggedRows)
                return changed();
            if (m_r.printHeader) {
                if (!resolve(QStringLiteral("WizFileID"), &wizColumn) || !resolve(QStringLiteral("Number"), &numberColumn))
                    return false;
                const qlonglong wiz = m_records.value(wizColumn).toLongLong();
                const qlonglong number = m_records.value(numberColumn).toLongLong();
                if (wiz != lastWiz || number != lastNumber) {
                    lastWiz = wiz;
                    lastNumber = number;
                    if (!current.isEmpty() && !switchOut(true))
                        return false;
                    if (!m_program->switchIn(m_r.headerLabel, true, m_trace, &m_error))
                        return false;
                    m_trace.step = 17;
                    if (!sendVariables(priceFormat))
                        return false;
                    if (!m_program->printHeader(m_trace, &m_error))
                        return false;
                    current = m_r.headerLabel;
                    ++m_taken;
                }
            }
            QString file;
            if (!labelFor(&file))
                return false;
            if (file != current) {
                if (!current.isEmpty() && !switchOut(false))
                    return false;
                if (!m_program->switchIn(file, false, m_trace, &m_error))
                    return false;
                current = file;
            }
            if (!m_program->beforeRecord(m_trace, &m_error))
                return false;
            m_trace.step = 7;
            if (!sendVariables(priceFormat))
                return false;
            // Often enough for the window to stay responsive, rarely enough
            // that a fast program is not held up by an empty event queue.
            if (m_pump && (!sincePump.isValid() || sincePump.elapsed() >= PumpIntervalMs)) {
                m_pump();
                sincePump.start();
            }
            QVariant copies;
            if (!column(QStringLiteral("Copies"), &copies, &m_copiesColumn))
                return false;
            // A record without copies prints none rather than stopping the run.
            const int n = wholeNumber(copies);
            if (!m_program->printRecord(n, m_trace, &m_error))
                return false;
            ++m_taken;
            ++counter;
            labels += std::max(0, n);
            report(double(counter) / double(m_count));
            if (m_delay > 0)
                WaitSeconds(m_delay);
        }
        if (step == Statement::Step::Error)
            return dbFail(m_records.error());
        // Fewer rows than logged: the log would claim records never sent.
        if (logging && counter != m_loggedRows)
            return changed();
        if (!m_program->end(m_trace, &m_error))
            return false;
        m_out = m_taken;
        if (m_progress)
            m_progress->setMessage(QStringLiteral("הכנת המדבקות הסתיימה"));
        // The program is released first: what it still held goes out then.
        m_program.reset();
        if (m_r.receipt)
            result.receipt = *m_r.receipt;
        result.receipt.labels = labels;
        result.receipt.records = counter;
        result.status = LabelRunResult::Status::Done;
        return true;
    }

    // The query gave other rows to send than to the log: what is left is not
    // sent, since the log would not hold it.
    bool changed()
    {
        m_untraced = true;
        return fail(QStringLiteral("רשומות המדבקות השתנו בזמן ההדפסה: נרשמו ביומן ההדפסות %1 רשומות ונמצאו אחרות."
                                   " העבודה הופסקה")
                        .arg(m_loggedRows));
    }

    // A closed file's labels have gone out (a bridge sends them then).
    bool switchOut(bool beforeHeader)
    {
        if (!m_program->switchOut(beforeHeader, m_trace, &m_error))
            return false;
        m_out = m_taken;
        return true;
    }

    // Writes every record of the query to the log as the run will send it,
    // a header label before the first record of each document, one record
    // held at a time; the query is then ready to be read again.
    bool record(const QString& priceFormat)
    {
        for (const SentField& f : m_r.fields)
            m_log.job().names << f.name;
        if (const QString problem = m_log.start(); !problem.isEmpty())
            return logFail(problem);
        int wizColumn = Unresolved, numberColumn = Unresolved;
        const int lineColumn = columnIndex(QStringLiteral("LineNum"));
        const int itemColumn = columnIndex(QStringLiteral("ItemKey"));
        const bool documents = columnIndex(QStringLiteral("WizFileID")) >= 0 && columnIndex(QStringLiteral("Number")) >= 0;
        qlonglong lastWiz = -1, lastNumber = -1;
        LoggedRecord rec;
        rec.encoded = true;
        Statement::Step step;
        while ((step = m_records.step()) == Statement::Step::Row) {
            rec.wizFileId = rec.docNumber = 0;
            if (m_r.printHeader || documents) {
                if (!resolve(QStringLiteral("WizFileID"), &wizColumn) || !resolve(QStringLiteral("Number"), &numberColumn))
                    return false;
                rec.wizFileId = m_records.value(wizColumn).toLongLong();
                rec.docNumber = m_records.value(numberColumn).toLongLong();
            }
            rec.lineNum = -1;
            if (lineColumn >= 0 && !m_records.isNull(lineColumn))
                rec.lineNum = m_records.value(lineColumn).toLongLong();
            rec.itemKey = itemColumn >= 0 ? m_records.text(itemColumn) : QString();
            if (m_r.printHeader && (rec.wizFileId != lastWiz || rec.docNumber != lastNumber)) {
                lastWiz = rec.wizFileId;
                lastNumber = rec.docNumber;
                rec.header = true;
                rec.labelFile = m_r.headerLabel;
                rec.copies = 1;
                m_trace.step = 17;
                if (!readValues(priceFormat, &rec))
                    return false;
                if (const QString problem = m_log.record(rec); !problem.isEmpty())
                    return logFail(problem);
            }
            rec.header = false;
            if (!labelFor(&rec.labelFile))
                return false;
            m_trace.step = 7;
            if (!readValues(priceFormat, &rec))
                return false;
            QVariant copies;
            if (!column(QStringLiteral("Copies"), &copies, &m_copiesColumn))
                return false;
            rec.copies = wholeNumber(copies);
            if (const QString problem = m_log.record(rec); !problem.isEmpty())
                return logFail(problem);
            ++m_loggedRows;
        }
        if (step == Statement::Step::Error)
            return dbFail(m_records.error());
        if (const QString problem = m_log.handingOff(); !problem.isEmpty())
            return logFail(problem);
        m_records.reset();
        return true;
    }

    // The log could not take the job: no program was reached, so its trace
    // would say nothing.
    bool logFail(const QString& problem)
    {
        m_untraced = true;
        return fail(problem);
    }

    // As column(name), with the index kept in *slot after the first record.
    bool column(const QString& name, QVariant* value, int* slot)
    {
        if (!resolve(name, slot))
            return false;
        *value = m_records.value(*slot);
        return true;
    }

    // The column's index in *slot, looked up for the first record only.
    bool resolve(const QString& name, int* slot)
    {
        if (*slot == Unresolved)
            *slot = columnIndex(name);
        if (*slot < 0)
            return fail(QStringLiteral("העמודה %1 אינה ברשומת המדבקה").arg(name));
        return true;
    }

    int columnIndex(const QString& name)
    {
        auto it = m_columns.constFind(name);
        if (it == m_columns.constEnd())
            it = m_columns.insert(name, m_records.columnIndex(name));
        return it.value();
    }

    bool column(const QString& name, QVariant* value)
    {
        // Looked up once per name: a run sends every field of every record.
        auto it = m_columns.constFind(name);
        if (it == m_columns.constEnd())
            it = m_columns.insert(name, m_records.columnIndex(name));
        const int i = it.value();
        if (i < 0)
            return fail(QStringLiteral("העמודה %1 אינה ברשומת המדבקה").arg(name));
        *value = m_records.value(i);
        return true;
    }

    bool readDefinitions()
    {
        DbError e;
        Statement defs = m_db.prepare(QStringLiteral("Select * From tAccountDef Where LabelName > ''"), &e);
        if (e)
            return dbFail(e);
        Statement::Step s;
        while ((s = defs.step()) == Statement::Step::Row) {
            AccountLabel d;
            d.account = text(defs.value(QStringLiteral("AccountKey")));
            d.labelName = text(defs.value(QStringLiteral("LabelName")));
            d.fieldId = wholeNumber(defs.value(QStringLiteral("FldID")));
            d.maxLength = wholeNumber(defs.value(QStringLiteral("FldMaxLen")));
            d.label2 = defs.value(QStringLiteral("Label2Name"));
            m_definitions.push_back(d);
        }
        if (s == Statement::Step::Error)
            return dbFail(defs.error());
        return true;
    }

    bool labelFor(QString* file)
    {
        QVariant account;
        if (!column(QStringLiteral("AccountKey"), &account, &m_accountColumn))
            return false;
        const QString key = text(account);
        QString label;
        if (!key.isEmpty() && !m_definitions.empty()) {
            for (const AccountLabel& d : m_definitions) {
                if (d.account.compare(key, Qt::CaseInsensitive) != 0)
                    continue;
                const char* longColumn = secondLabelColumn(d.fieldId);
                if (d.fieldId > 0 && d.maxLength > 0 && d.label2.isValid() && !d.label2.isNull() && longColumn) {
                    QVariant value;
                    if (!column(QLatin1String(longColumn), &value))
                        return false;
                    label = text(value).size() > d.maxLength ? text(d.label2) : d.labelName;
                } else {
                    label = d.labelName;
                }
                break;
            }
        } else if (m_r.byPlate) {
            QVariant path;
            if (!column(QStringLiteral("LabelPath"), &path))
                return false;
            label = text(path);
        }
        *file = label.isEmpty() ? m_r.defaultLabel : label;
        return true;
    }

    // The values of the record's sent fields as the label gets them, kept
    // one a line in the UTF-8 the log stores: a stored text goes from the
    // query to the log as it is.
    bool readValues(const QString& priceFormat, LoggedRecord* rec)
    {
        if (m_fieldColumns.size() != m_r.fields.size())
            m_fieldColumns.assign(m_r.fields.size(), Unresolved);
        rec->encoded = true;
        rec->utf8 = true;
        // Emptied, not freed: one buffer serves every record.
        rec->valueUtf8.truncate(0);
        for (size_t i = 0; i < m_r.fields.size(); ++i) {
            const SentField& f = m_r.fields[i];
            int& c = m_fieldColumns[i];
            if (!resolve(f.column, &c)) {
                m_trace.lastVar = f.name;
                return false;
            }
            // Only a price needs the value itself.
            if (f.price) {
                m_scratch = FormatNumber(m_records.value(c), priceFormat).toUtf8();
                AppendLogValue(rec->valueUtf8, m_scratch, i == 0);
            } else {
                AppendLogValue(rec->valueUtf8, m_records.utf8(c, &m_scratch), i == 0);
            }
        }
        return true;
    }

    bool sendVariables(const QString& priceFormat)
    {
        if (m_fieldColumns.size() != m_r.fields.size())
            m_fieldColumns.assign(m_r.fields.size(), Unresolved);
        for (size_t i = 0; i < m_r.fields.size(); ++i) {
            const SentField& f = m_r.fields[i];
            int& c = m_fieldColumns[i];
            if (!resolve(f.column, &c))
                return false;
            m_trace.lastVar = f.name;
            // Only a price needs the value itself; other fields read as text.
            m_trace.lastValue = f.price ? FormatNumber(m_records.value(c), priceFormat) : m_records.text(c);
            if (!m_program->setVariable(f.name, m_trace.lastValue, m_trace, &m_error))
                return false;
        }
        return true;
    }

    void report(double fraction)
    {
        if (m_progress)
            m_progress->setProgress(fraction);
    }

    const LabelRunRequest& m_r;
    const AutomationRegistry& m_registry;
    ProgressSink* m_progress;
    const std::function<void()>& m_pump;
    Database m_db;
    Statement m_records;
    static constexpr int Unresolved = -2;
    static constexpr qint64 PumpIntervalMs = 25;
    QHash<QString, int> m_columns;
    std::vector<int> m_fieldColumns;
    int m_copiesColumn = Unresolved;
    int m_accountColumn = Unresolved;
    std::vector<AccountLabel> m_definitions;
    std::unique_ptr<LabelProgram> m_program;
    JobRecorder m_log;
    int m_delay = 0;
    long long m_count = 0;
    long long m_loggedRows = 0; // rows of the query the log holds (headers aside)
    long long m_taken = 0; // records of the job the program has taken
    long long m_out = 0;   // of those, the records whose file was closed: gone out
    bool m_untraced = false;
    RunTrace m_trace;
    QString m_error;
    QByteArray m_scratch;
};

} // namespace

LabelRunResult RunLabelProgram(const LabelRunRequest& request, const AutomationRegistry& registry,
                               ProgressSink* progress, const std::function<void()>& pumpEvents)
{
    return Run(request, registry, progress, pumpEvents).exec();
}

void WaitSeconds(int seconds)
{
    const qint64 start = QDateTime::currentSecsSinceEpoch();
    for (;;) {
        const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
        if (nowMs / 1000 - start >= seconds)
            return;
        // Sleep to the next whole-second boundary.
        QThread::msleep(static_cast<unsigned long>(1000 - nowMs % 1000));
    }
}

} // namespace tagora
