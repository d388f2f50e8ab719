#pragma once

#include "labels/printreceipt.h"
#include "localdb/printlog.h"

#include <QString>
#include <memory>

namespace tagora {

// Who prints and where jobs are recorded, given by the caller that knows
// the user and the data folder. An empty path records nothing (a run of the
// program's own, such as a preview).
struct JobLogTarget {
    QString logPath;
    QString user;
    long long reprintOf = 0;
    // Told the job's number once the log holds it, for the outputs to name
    // what they hand to CUPS by it; may be null.
    std::shared_ptr<PrintReceipt> receipt;
};

// Puts where the receipt says the labels went into the job.
void TakeReceipt(LoggedJob& job, const PrintReceipt& receipt);

// One job's way through the log: its records are gathered while it is
// prepared, written whole before the first label is handed on, and its
// outcome after. Every step gives empty text or the Hebrew reason it failed.
class JobRecorder {
public:
    JobRecorder(JobLogTarget target, QString road);

    bool recording() const { return !m_target.logPath.isEmpty(); }
    LoggedJob& job() { return m_job; }
    void add(LoggedRecord record) { m_job.records.push_back(std::move(record)); }

    // Before the hand-off: nothing may go out when this fails.
    QString handingOff();

    // The same for a job too long to hold, its records written as they are
    // read: start(), record() each, then handingOff() before they go out;
    // record() and handingOff() again for each further part. A job that
    // fails before its first handingOff() leaves no trace in the log.
    QString start();
    QString record(const LoggedRecord& record);
    // Records written so far (all of the job's, after handingOff()).
    long long recorded() const { return m_recorded; }
    QString printed(const PrintReceipt& receipt);
    // The labels were opened in the browser, whose print is the user's.
    QString shown(const PrintReceipt& receipt);
    // reached: how many of the job's records (in the log's order) had gone
    // out for certain when it failed.
    QString failed(const PrintReceipt& receipt, long long reached, const QString& message);

private:
    QString done(const PrintReceipt& receipt, JobOutcome outcome);
    QString finish();
    void tellJob();

    JobLogTarget m_target;
    PrintLog m_log;
    LoggedJob m_job;
    bool m_streaming = false;
    long long m_recorded = 0;
};

} // namespace tagora
