#include "labels/reprint.h"

#include "labels/labelprograms.h"
#include "labels/programautomation.h"
#include "platform/progress.h"
#include "platform/prompt.h"

#include <algorithm>

namespace tagora {

QString ReprintRefusal(const LoggedJob& first)
{
    if (first.road.startsWith(QLatin1String("direct")))
        return QStringLiteral("עבודה של מדבקות ישירות אינה ניתנת עדיין להדפסה חוזרת: היומן אינו שומר את עיצוב המדבקה");
    if (first.records.empty())
        return QStringLiteral("בעבודה %1 אין רשומות להדפסה חוזרת").arg(first.id);
    return {};
}

namespace {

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
        if (!done && result.status == LabelRunResult::Status::Failed && m_trace.step > 0)
            result.message = WithOriginal(m_error, QStringLiteral("In Line ") + QString::number(m_trace.step)
                + QStringLiteral(", LabelID = ") + QString::number(m_trace.labelId) + QStringLiteral(", Var = ")
                + ShownValue(m_trace.lastVar) + QStringLiteral(", Value = ") + ShownValue(m_trace.lastValue));
        else if (!done)
            result.message = m_error;
        // Released before the outcome is written: what the program held has gone out.
        m_program.reset();
        result.jobId = m_log.job().id;
        if (done)
            result.logProblem = m_log.printed(result.receipt);
        else if (result.status == LabelRunResult::Status::Failed)
            result.logProblem = m_log.failed(m_r.receipt ? *m_r.receipt : PrintReceipt(), m_out, result.message);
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
        if (!m_r.copies.empty() && m_r.copies.size() != m_first.records.size())
            return fail(QStringLiteral("הבחירה אינה תואמת את רשומות העבודה %1").arg(m_first.id));
        // The chosen records, with the copies asked for, as the job now sent.
        for (size_t i = 0; i < m_first.records.size(); ++i) {
            LoggedRecord rec = m_first.records[i];
            if (!m_r.copies.empty()) {
                if (m_r.copies[i] <= 0)
                    continue;
                rec.copies = m_r.copies[i];
            }
            m_log.add(std::move(rec));
        }
        if (m_log.job().records.empty()) {
            result.status = LabelRunResult::Status::NoRecords;
            return false;
        }
        if (const QString problem = m_log.handingOff(); !problem.isEmpty())
            return fail(problem);

        m_trace.step = 1;
        m_program = LabelProgram::forCode(m_r.programCode, m_r.sheets);
        if (!m_program) {
            m_trace.step = 2;
            return fail(QStringLiteral("לא ניתן ליצור את האובייקט: קוד תוכנת המדבקות %1 אינו של תוכנה נתמכת")
                            .arg(m_r.programCode));
        }
        if (!m_program->start(m_registry, m_trace, &m_error))
            return false;
        if (m_progress)
            m_progress->setMessage(QStringLiteral("שולח מדבקות להדפסה חוזרת..."));

        // The same calls, in the same order, as the run that sent them first.
        const auto& records = m_log.job().records;
        QString current;
        long long counter = 0;
        long long labels = 0;
        for (const LoggedRecord& rec : records) {
            if (rec.header) {
                if (!current.isEmpty() && !switchOut(true))
                    return false;
                if (!m_program->switchIn(rec.labelFile, true, m_trace, &m_error))
                    return false;
                m_trace.step = 17;
                if (!sendVariables(rec) || !m_program->printHeader(m_trace, &m_error))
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
            const int n = int(std::min<long long>(rec.copies, 32767));
            if (!m_program->printRecord(n, m_trace, &m_error))
                return false;
            ++m_taken;
            ++counter;
            labels += std::max(0, n);
            if (m_progress)
                m_progress->setProgress(double(m_taken) / double(records.size()));
        }
        if (!m_program->end(m_trace, &m_error))
            return false;
        m_out = m_taken;
        m_program.reset();
        if (m_r.receipt)
            result.receipt = *m_r.receipt;
        result.receipt.labels = labels;
        result.receipt.records = counter;
        result.status = LabelRunResult::Status::Done;
        return true;
    }

    bool switchOut(bool beforeHeader)
    {
        if (!m_program->switchOut(beforeHeader, m_trace, &m_error))
            return false;
        m_out = m_taken;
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

    const LoggedJob& m_first;
    const ReprintRequest& m_r;
    const AutomationRegistry& m_registry;
    ProgressSink* m_progress;
    JobRecorder m_log;
    std::unique_ptr<LabelProgram> m_program;
    RunTrace m_trace;
    QString m_error;
    long long m_taken = 0;
    long long m_out = 0;
};

} // namespace

LabelRunResult ReprintJob(const LoggedJob& first, const ReprintRequest& request, const AutomationRegistry& registry,
                          ProgressSink* progress)
{
    return Reprint(first, request, registry, progress).exec();
}

} // namespace tagora
