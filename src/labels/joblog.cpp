/*
 * Carries one print job through the print log. JobRecorder either writes the job whole at the
 * hand-off, with its records gathered by add, or streams it through start, record and repeated
 * handingOff calls; it then writes the job's outcome and closes the log. Each step returns empty
 * text or the log's message, closes the log when it fails, and does nothing when no log path was
 * given. Once the job is in the log, its number is passed to the shared receipt. TakeReceipt
 * copies where the labels went into the job before the outcome is written.
 */
#include "labels/joblog.h"

#include "platform/testhooks.h"

namespace tagora {

void TakeReceipt(LoggedJob& job, const PrintReceipt& receipt)
{
    job.printer = receipt.printer;
    job.host = receipt.host;
    job.files = receipt.files;
    job.journal = receipt.journal;
    job.page = receipt.page;
    job.cupsJobs = receipt.jobs;
}

// The job starts with the caller's user and reprint reference; the rest is filled in as it goes.
JobRecorder::JobRecorder(JobLogTarget target, QString road)
    : m_target(std::move(target))
{
    m_job.user = m_target.user;
    m_job.road = std::move(road);
    m_job.reprintOf = m_target.reprintOf;
}

QString JobRecorder::start()
{
    if (!recording())
        return {};
    // This marks the job as streamed, so each later handingOff() commits what record() wrote
    // instead of writing gathered records.
    m_streaming = true;
    m_recorded = 0;
    if (DbError e = m_log.open(m_target.logPath))
        return e.message;
    if (DbError e = m_log.start(m_job)) {
        m_log.close();
        return e.message;
    }
    return {};
}

void JobRecorder::tellJob()
{
    // Told once: a job handed off in parts commits the later ones on the
    // reading's thread, while the outputs read the number on theirs.
    if (m_target.receipt && m_target.receipt->logJob != m_job.id)
        m_target.receipt->logJob = m_job.id;
}

QString JobRecorder::record(const LoggedRecord& record)
{
    if (!recording())
        return {};
    // A failed write closes the log and leaves the count as it was, so recorded() stays the number
    // actually written.
    if (DbError e = m_log.add(record)) {
        m_log.close();
        return e.message;
    }
    ++m_recorded;
    return {};
}

QString JobRecorder::handingOff()
{
    if (!recording())
        return {};
    // In a streamed job the records are already in the log, and each call commits the part written
    // since the previous one.
    if (m_streaming) {
        if (DbError e = m_log.commit(m_job)) {
            m_log.close();
            return e.message;
        }
        tellJob();
        // This is a test hook point: the job is in the log and nothing has gone out yet.
        KillPointReached("logged");
        return {};
    }
    // For a whole job, the label files are gathered from its records before it is written, each
    // file once, in the order first met.
    for (const LoggedRecord& r : m_job.records)
        if (!r.labelFile.isEmpty() && !m_job.labelFiles.contains(r.labelFile))
            m_job.labelFiles << r.labelFile;
    if (DbError e = m_log.open(m_target.logPath))
        return e.message;
    if (DbError e = m_log.begin(m_job)) {
        m_log.close();
        return e.message;
    }
    // All gathered records are now in the log, so recorded() gives their count.
    m_recorded = qint64(m_job.records.size());
    tellJob();
    KillPointReached("logged");
    return {};
}

QString JobRecorder::printed(const PrintReceipt& receipt)
{
    return done(receipt, JobOutcome::Printed);
}

QString JobRecorder::shown(const PrintReceipt& receipt)
{
    return done(receipt, JobOutcome::Shown);
}

QString JobRecorder::done(const PrintReceipt& receipt, JobOutcome outcome)
{
    TakeReceipt(m_job, receipt);
    m_job.outcome = outcome;
    m_job.recordCount = receipt.records;
    m_job.labelCount = receipt.labels;
    // A job that went out counts every record written to the log as reached.
    m_job.reached = m_recorded;
    return finish();
}

QString JobRecorder::failed(const PrintReceipt& receipt, long long reached, const QString& message)
{
    TakeReceipt(m_job, receipt);
    m_job.outcome = JobOutcome::Failed;
    // Unlike done(), the reached count comes from the caller, and the record and label totals are
    // left as they were.
    m_job.reached = reached;
    m_job.message = message;
    return finish();
}

QString JobRecorder::finish()
{
    // A job never written (its first step failed, or no log) has nothing to finish.
    if (!recording() || m_job.id == 0)
        return {};
    // The log is closed after the outcome, whether or not finish succeeded.
    const DbError e = m_log.finish(m_job);
    m_log.close();
    return e ? e.message : QString();
}

} // namespace tagora
