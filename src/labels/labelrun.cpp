#include "labels/labelrun.h"

#include "labels/labelprograms.h"
#include "labels/numberformat.h"
#include "labels/programautomation.h"
#include "labels/recordsend.h"
#include "localdb/conversions.h"
#include "localdb/database.h"
#include "platform/progress.h"
#include "platform/prompt.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QStringDecoder>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstring>
#include <future>
#include <system_error>
#include <thread>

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
    // Records read and logged, not yet sent: one part is sent while the
    // other is read. Each record's buffers are kept for the next one.
    struct Part {
        std::vector<LoggedRecord> records;
        size_t size = 0;
        bool more = false; // the query has records after this part
    };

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
            sentToTrace();
            result.message = TracedFailure(m_error, m_trace);
        }
        // The program's objects and the database go before the result does:
        // what the program still held has gone out when its outcome is written.
        m_program.reset();
        m_records = Statement();
        m_db.close();
        LogOutcome(m_log, done, m_r.receipt, m_sending, result);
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
        m_records = m_db.prepare(m_r.sql, &e);
        if (e)
            return dbFail(e);
        // The progress bar's whole is counted on a connection of its own
        // while the first part is read: the count reads the query through.
        std::future<bool> counting = onPool([this] {
            Database own;
            DbError ce = own.open(m_r.dbPath, Database::OpenMode::ReadOnly);
            if (!ce)
                m_count = own.scalar(QStringLiteral("SELECT count(*) FROM (%1)").arg(m_r.sql), &ce).toLongLong();
            return !ce;
        });
        // Not left running past the run's end, whatever the way out.
        struct Join {
            std::future<bool>& f;
            ~Join()
            {
                if (f.valid())
                    f.wait();
            }
        } join{counting};
        if (!readDefinitions())
            return false;

        // The records are read in parts, each written to the log and committed
        // before it goes out: what went out is always in the log, with one
        // reading of the query and three parts' records held at a time. While
        // a part goes to the program, the next one is written to the log and
        // the one after it read, each on a thread of its own, so the log
        // costs the user little of the run's time. The first part is the
        // smallest, so that the first label goes out soon.
        m_partBytes = FirstPartBytes;
        if (!readPart(m_parts[0], priceFormat))
            return readFailed();
        // No record: no job, and the log is not touched.
        if (m_parts[0].size == 0) {
            result.status = LabelRunResult::Status::NoRecords;
            return false;
        }
        for (const SentField& f : m_r.fields)
            m_log.job().names << f.name;
        if (const QString problem = m_log.start(); !problem.isEmpty())
            return logFail(problem);
        if (!step(nullptr, &m_parts[0], m_parts[0].more ? &m_parts[1] : nullptr, priceFormat))
            return false;
        // A count that failed leaves the bar still.
        if (!counting.valid() || !counting.get())
            m_count = 0;
        if (!startProgram())
            return false;
        for (int k = 0;; ++k) {
            Part& sending = m_parts[k % 3];
            Part* logging = sending.more ? &m_parts[(k + 1) % 3] : nullptr;
            Part* reading = logging && logging->more ? &m_parts[(k + 2) % 3] : nullptr;
            if (!step(&sending, logging, reading, priceFormat))
                return false;
            if (!logging)
                break;
        }
        if (!EndSending(m_program, m_trace, &m_error, m_sending, m_r.receipt, result))
            return false;
        if (m_progress)
            m_progress->setMessage(QStringLiteral("הכנת המדבקות הסתיימה"));
        return true;
    }

    bool startProgram()
    {
        m_trace = RunTrace();
        report(0);
        m_program = StartProgram(m_r.programCode, m_r.sheets, m_registry, m_trace, &m_error);
        if (!m_program)
            return false;
        if (m_progress)
            m_progress->setMessage(QStringLiteral("שולח מדבקות להדפסה..."));
        return true;
    }

    // One step of the pipeline: the part to send goes to the program, the
    // part to log is written to the log and committed, the part to read is
    // read; any may be absent. The logging and the reading run on threads of
    // their own (or after the sending, when no thread is to be had), each
    // touching only its own part and state, and all three are over when
    // this returns.
    bool step(const Part* send, Part* log, Part* read, const QString& priceFormat)
    {
        std::future<bool> logging, reading;
        const auto logIt = [this, log] { return logPart(*log); };
        const auto readIt = [this, read, &priceFormat] { return readPart(*read, priceFormat); };
        if (log)
            logging = onPool(logIt);
        if (read)
            reading = onPool(readIt);
        const bool sent = !send || sendPart(*send);
        if (!sent)
            m_stopReading = true;
        const bool logged = !log || (logging.valid() ? logging.get() : sent && logIt());
        const bool wasRead = !read || (reading.valid() ? reading.get() : sent && readIt());
        if (!sent)
            return false;
        if (!logged) {
            m_untraced = true;
            return fail(m_logError);
        }
        return wasRead || readFailed();
    }

    // Runs the work on the application's pool of threads, whose threads (and
    // their memory) serve one step after another; nothing runs it when the
    // pool cannot (the caller then does the work itself).
    template <typename Work>
    static std::future<bool> onPool(const Work& work)
    {
        auto task = std::make_shared<std::packaged_task<bool()>>(work);
        std::future<bool> done = task->get_future();
        if (!QThreadPool::globalInstance()->tryStart([task] { (*task)(); })) {
            // All the pool's threads are busy: one of ours, then, rather than wait.
            try {
                std::thread([task] { (*task)(); }).detach();
            } catch (const std::system_error&) {
                return {};
            }
        }
        return done;
    }

    // Writes the part's records to the log and commits them: the step before
    // they go out. Runs beside the sending and the reading.
    bool logPart(const Part& part)
    {
        for (size_t r = 0; r < part.size; ++r) {
            if (const QString problem = m_log.record(part.records[r]); !problem.isEmpty()) {
                m_logError = problem;
                return false;
            }
        }
        if (const QString problem = m_log.handingOff(); !problem.isEmpty()) {
            m_logError = problem;
            return false;
        }
        return true;
    }

    // Reads the query's next records, as the run will send them (a header
    // label before the first record of each document), into the part, until
    // it holds about a part's bytes of values or the query ends (part.more
    // false). Runs beside the sending and the logging: it touches only the
    // query, the part and the reading's own state, and says why it failed
    // in m_readError.
    bool readPart(Part& part, const QString& priceFormat)
    {
        const qsizetype bytes = m_partBytes;
        m_partBytes = std::min(m_partBytes * 2, LargestPartBytes);
        part.size = 0;
        qsizetype held = 0;
        const int lineColumn = columnIndex(QStringLiteral("LineNum"));
        const int itemColumn = columnIndex(QStringLiteral("ItemKey"));
        const bool documents = columnIndex(QStringLiteral("WizFileID")) >= 0 && columnIndex(QStringLiteral("Number")) >= 0;
        Statement::Step step = Statement::Step::Row;
        while (held < bytes && (step = m_records.step()) == Statement::Step::Row) {
            // The sending failed: what is read now would never go out.
            if (m_stopReading)
                return false;
            qlonglong wiz = 0, number = 0;
            if (m_r.printHeader || documents) {
                if (!resolve(QStringLiteral("WizFileID"), &m_wizColumn) || !resolve(QStringLiteral("Number"), &m_numberColumn))
                    return false;
                wiz = m_records.value(m_wizColumn).toLongLong();
                number = m_records.value(m_numberColumn).toLongLong();
            }
            const qlonglong line = lineColumn >= 0 && !m_records.isNull(lineColumn) ? m_records.value(lineColumn).toLongLong() : -1;
            if (m_r.printHeader && (wiz != m_lastWiz || number != m_lastNumber)) {
                m_lastWiz = wiz;
                m_lastNumber = number;
                LoggedRecord& rec = nextInPart(part);
                rec.header = true;
                rec.labelFile = m_r.headerLabel;
                rec.copies = 1;
                if (!fill(rec, wiz, number, -1, itemColumn, priceFormat))
                    return false;
                held += rec.valueUtf8.size();
            }
            LoggedRecord& rec = nextInPart(part);
            rec.header = false;
            if (!labelFor(&rec.labelFile))
                return false;
            QVariant copies;
            if (!column(QStringLiteral("Copies"), &copies, &m_copiesColumn))
                return false;
            rec.copies = wholeNumber(copies);
            if (!fill(rec, wiz, number, line, itemColumn, priceFormat))
                return false;
            held += rec.valueUtf8.size() + 64;
        }
        if (held < bytes && step == Statement::Step::Error)
            return readFail(m_records.error().message);
        part.more = held >= bytes;
        return true;
    }

    bool readFail(const QString& error)
    {
        m_readError = error;
        return false;
    }

    // The reading failed, with nothing of its part sent.
    bool readFailed()
    {
        m_trace.lastVar = m_readVar;
        m_trace.lastValue.clear();
        m_sentRecord = nullptr;
        return fail(m_readError);
    }

    // The part's next slot, its buffers kept from the record it held before.
    LoggedRecord& nextInPart(Part& part)
    {
        if (part.size == part.records.size())
            part.records.emplace_back();
        return part.records[part.size++];
    }

    bool fill(LoggedRecord& rec, qlonglong wiz, qlonglong number, qlonglong line, int itemColumn,
              const QString& priceFormat)
    {
        rec.wizFileId = wiz;
        rec.docNumber = number;
        rec.lineNum = line;
        rec.itemKey = itemColumn >= 0 ? m_records.text(itemColumn) : QString();
        return readValues(priceFormat, &rec);
    }

    // Sends the part's records, as the log holds them.
    bool sendPart(const Part& part)
    {
        for (size_t r = 0; r < part.size; ++r) {
            const LoggedRecord& rec = part.records[r];
            if (!SendRecord(*m_program, m_trace, &m_error, m_sending, rec, int(rec.copies),
                            [this, &rec] { return sendValues(rec); }, [this] { pump(); }))
                return false;
            if (rec.header)
                continue;
            if (m_count > 0)
                report(std::min(1.0, double(m_sending.sent) / double(m_count)));
            if (m_delay > 0)
                WaitSeconds(m_delay);
        }
        // The part is about to be read into again: its last value goes to
        // the trace now.
        sentToTrace();
        m_sentRecord = nullptr;
        return true;
    }

    // Often enough for the window to stay responsive, rarely enough that a
    // fast program is not held up by an empty event queue.
    void pump()
    {
        if (m_pump && (!m_sincePump.isValid() || m_sincePump.elapsed() >= PumpIntervalMs)) {
            m_pump();
            m_sincePump.start();
        }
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
            return readFail(QStringLiteral("העמודה %1 אינה ברשומת המדבקה").arg(name));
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
            return readFail(QStringLiteral("העמודה %1 אינה ברשומת המדבקה").arg(name));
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
                m_readVar = f.name;
                return false;
            }
            // Only a price needs the value itself.
            if (f.price) {
                m_readScratch = FormatNumber(m_records.value(c), priceFormat).toUtf8();
                AppendLogValue(rec->valueUtf8, m_readScratch, i == 0);
            } else {
                AppendLogValue(rec->valueUtf8, m_records.utf8(c, &m_readScratch), i == 0);
            }
        }
        return true;
    }

    // The record's values, one a line as readValues() kept them, to the
    // program under the fields' names. The trace is told which value went
    // last only when the run fails (sentToTrace()): a job sends millions.
    bool sendValues(const LoggedRecord& rec)
    {
        m_sentRecord = &rec;
        const char* at = rec.valueUtf8.constData();
        const char* end = at + rec.valueUtf8.size();
        for (size_t i = 0; i < m_r.fields.size(); ++i) {
            const char* stop = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
            if (!stop)
                stop = end;
            m_sentField = i;
            // A program may hold the value it was given until the next one:
            // two buffers in turn, each free again when it is filled.
            QString& value = m_values[i & 1];
            decode(QByteArrayView(at, stop - at), &value);
            if (!m_program->setVariable(m_r.fields[i].name, value, m_trace, &m_error))
                return false;
            at = stop == end ? end : stop + 1;
        }
        return true;
    }

    // A value as the log keeps it (AppendLogValue), into a buffer that keeps
    // its room from one value to the next.
    void decode(QByteArrayView line, QString* value)
    {
        if (line.contains('\\')) {
            m_scratch.truncate(0);
            for (const char* c = line.begin(); c != line.end(); ++c) {
                // A backslash: the next byte stands for itself, "n" for a line end.
                if (*c == '\\' && c + 1 != line.end()) {
                    ++c;
                    m_scratch += *c == 'n' ? '\n' : *c;
                } else {
                    m_scratch += *c;
                }
            }
            line = m_scratch;
        }
        value->resize(line.size());
        const QChar* end = m_utf8.appendToBuffer(value->data(), line);
        value->truncate(end - value->constData());
    }

    // The last variable sent, for the trace of a failed run.
    void sentToTrace()
    {
        // A record of no fields sent nothing.
        if (!m_sentRecord || m_sentField >= m_r.fields.size())
            return;
        QByteArrayView lines(m_sentRecord->valueUtf8);
        for (size_t i = 0; i < m_sentField && !lines.isEmpty(); ++i) {
            const qsizetype stop = lines.indexOf('\n');
            lines = stop < 0 ? QByteArrayView() : lines.sliced(stop + 1);
        }
        const qsizetype stop = lines.indexOf('\n');
        decode(stop < 0 ? lines : lines.first(stop), &m_trace.lastValue);
        m_trace.lastVar = m_r.fields[m_sentField].name;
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
    Part m_parts[3]; // one is sent while the next is logged and the one after read
    // What the reading owns while it runs beside the sending.
    std::atomic<bool> m_stopReading{false};
    QString m_readError;
    QString m_readVar; // the field whose column is missing
    qsizetype m_partBytes = 0; // the next part's size
    QString m_logError; // the logging's, likewise
    QByteArray m_readScratch;
    static constexpr qsizetype FirstPartBytes = 256 * 1024;
    static constexpr qsizetype LargestPartBytes = 1024 * 1024;
    int m_wizColumn = Unresolved, m_numberColumn = Unresolved;
    qlonglong m_lastWiz = -1, m_lastNumber = -1;
    QElapsedTimer m_sincePump;
    SendState m_sending;
    const LoggedRecord* m_sentRecord = nullptr; // the record being sent, and its field
    size_t m_sentField = 0;
    QString m_values[2];
    QStringDecoder m_utf8{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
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
