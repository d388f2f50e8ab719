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
        else if (!done && result.status == LabelRunResult::Status::Failed)
            // The trace is the program's own English words: isolated after the
            // Hebrew sentence, or the right-to-left line scrambles its order.
            result.message = WithOriginal(m_error, QStringLiteral("In Line ") + QString::number(m_trace.step)
                + QStringLiteral(", LabelID = ") + QString::number(m_trace.labelId) + QStringLiteral(", Var = ")
                + ShownValue(m_trace.lastVar) + QStringLiteral(", Value = ") + ShownValue(m_trace.lastValue));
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

        // The whole job is read before anything goes out, so the log holds
        // every record the output is about to take.
        if (!plan(priceFormat))
            return false;
        if (const QString problem = m_log.handingOff(); !problem.isEmpty()) {
            // No program was reached: its trace would say nothing.
            m_untraced = true;
            return fail(problem);
        }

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
        for (const LoggedRecord& rec : m_log.job().records) {
            if (rec.header) {
                if (!current.isEmpty() && !switchOut(true))
                    return false;
                if (!m_program->switchIn(rec.labelFile, true, m_trace, &m_error))
                    return false;
                m_trace.step = 17;
                if (!sendVariables(rec))
                    return false;
                if (!m_program->printHeader(m_trace, &m_error))
                    return false;
                current = rec.labelFile;
                ++m_taken;
                continue;
            }
            if (rec.labelFile != current) {
                if (!current.isEmpty() && !switchOut(false))
                    return false;
                if (!m_program->switchIn(rec.labelFile, false, m_trace, &m_error))
                    return false;
                current = rec.labelFile;
            }
            if (!m_program->beforeRecord(m_trace, &m_error))
                return false;
            m_trace.step = 7;
            if (!sendVariables(rec))
                return false;
            // Often enough for the window to stay responsive, rarely enough
            // that a fast program is not held up by an empty event queue.
            if (m_pump && (!sincePump.isValid() || sincePump.elapsed() >= PumpIntervalMs)) {
                m_pump();
                sincePump.start();
            }
            const int n = int(rec.copies);
            if (!m_program->printRecord(n, m_trace, &m_error))
                return false;
            ++m_taken;
            ++counter;
            labels += std::max(0, n);
            report(double(counter) / double(m_count));
            if (m_delay > 0)
                WaitSeconds(m_delay);
        }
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

    // A closed file's labels have gone out (a bridge sends them then).
    bool switchOut(bool beforeHeader)
    {
        if (!m_program->switchOut(beforeHeader, m_trace, &m_error))
            return false;
        m_out = m_taken;
        return true;
    }

    // Reads every record of the query into the job: the label file, the
    // values as they will be sent, the copies, the document line. A header
    // label goes before the first record of each document.
    bool plan(const QString& priceFormat)
    {
        int wizColumn = Unresolved, numberColumn = Unresolved;
        const int lineColumn = columnIndex(QStringLiteral("LineNum"));
        const int itemColumn = columnIndex(QStringLiteral("ItemKey"));
        const bool documents = columnIndex(QStringLiteral("WizFileID")) >= 0 && columnIndex(QStringLiteral("Number")) >= 0;
        qlonglong lastWiz = -1, lastNumber = -1;
        Statement::Step step;
        while ((step = m_records.step()) == Statement::Step::Row) {
            LoggedRecord rec;
            if (m_r.printHeader || documents) {
                if (!resolve(QStringLiteral("WizFileID"), &wizColumn) || !resolve(QStringLiteral("Number"), &numberColumn))
                    return false;
                rec.wizFileId = m_records.value(wizColumn).toLongLong();
                rec.docNumber = m_records.value(numberColumn).toLongLong();
            }
            if (m_r.printHeader && (rec.wizFileId != lastWiz || rec.docNumber != lastNumber)) {
                lastWiz = rec.wizFileId;
                lastNumber = rec.docNumber;
                LoggedRecord header = rec;
                header.header = true;
                header.labelFile = m_r.headerLabel;
                header.copies = 1;
                m_trace.step = 17;
                if (!readValues(priceFormat, &header))
                    return false;
                m_log.add(std::move(header));
            }
            if (!labelFor(&rec.labelFile))
                return false;
            m_trace.step = 7;
            if (!readValues(priceFormat, &rec))
                return false;
            QVariant copies;
            if (!column(QStringLiteral("Copies"), &copies, &m_copiesColumn))
                return false;
            // A record without copies prints none rather than stopping the run.
            rec.copies = wholeNumber(copies);
            if (lineColumn >= 0 && !m_records.isNull(lineColumn))
                rec.lineNum = m_records.value(lineColumn).toLongLong();
            if (itemColumn >= 0)
                rec.itemKey = m_records.text(itemColumn);
            m_log.add(std::move(rec));
        }
        if (step == Statement::Step::Error)
            return dbFail(m_records.error());
        m_records = Statement();
        return true;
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

    // The values of the record's sent fields as the label gets them.
    bool readValues(const QString& priceFormat, LoggedRecord* rec)
    {
        if (m_fieldColumns.size() != m_r.fields.size())
            m_fieldColumns.assign(m_r.fields.size(), Unresolved);
        rec->values.reserve(m_r.fields.size());
        for (size_t i = 0; i < m_r.fields.size(); ++i) {
            const SentField& f = m_r.fields[i];
            int& c = m_fieldColumns[i];
            m_trace.lastVar = f.name;
            if (!resolve(f.column, &c))
                return false;
            // Only a price needs the value itself; other fields read as text.
            rec->values.emplace_back(f.name, f.price ? FormatNumber(m_records.value(c), priceFormat) : m_records.text(c));
        }
        return true;
    }

    bool sendVariables(const LoggedRecord& rec)
    {
        for (const auto& [name, value] : rec.values) {
            m_trace.lastVar = name;
            m_trace.lastValue = value;
            if (!m_program->setVariable(name, value, m_trace, &m_error))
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
    long long m_taken = 0; // records of the job the program has taken
    long long m_out = 0;
    bool m_untraced = false;   // of those, the records whose file was closed: gone out
    RunTrace m_trace;
    QString m_error;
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
