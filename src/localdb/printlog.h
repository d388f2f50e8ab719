#pragma once

#include "localdb/database.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace tagora {

// One record of a job as it was sent: the label file it went to, the
// variables with the values sent (in the order sent), its copies, and the
// document line it came from when it came from one.
struct LoggedRecord {
    QString labelFile;
    bool header = false; // a document's header label
    std::vector<std::pair<QString, QString>> values;
    long long copies = 0;
    long long wizFileId = 0; // 0: not from a document
    long long docNumber = 0;
    long long lineNum = -1;  // -1: no line (a header, an item list)
    QString itemKey;
};

enum class JobOutcome : int {
    HandingOff = 0, // recorded, and being handed on; after a crash: uncertain
    Printed = 1,
    Failed = 2,
};

// A print job as the log holds it.
struct LoggedJob {
    long long id = 0;
    QDateTime when;
    QString user;
    QString road; // "glabels", "zpl", "journal", "program", "direct"; a label list adds "+list"
    QStringList labelFiles;
    // Where the labels went, as the job's receipt says.
    QString printer;
    QString host;
    QStringList files;
    QString journal;
    QString page;
    QList<int> cupsJobs;
    JobOutcome outcome = JobOutcome::HandingOff;
    long long reached = 0; // the first records that had gone out; all of them when printed
    long long recordCount = 0; // records and labels (copies counted) as the receipt of a printed job
    long long labelCount = 0;  // says; header labels are not counted
    QString message; // a failure's description
    long long reprintOf = 0;
    std::vector<LoggedRecord> records;
};

// The print log in the data folder. A job is written in two steps around
// its hand-off: first, whole, with its records and "handing off"; then its
// outcome. Each step is one transaction, so a crash leaves either no trace of
// a job that never went out or a job marked uncertain, never one marked
// printed that was not. The file is made aside and renamed into place when
// missing; a file of another schema version is refused, not rewritten.
class PrintLog {
public:
    // The log's path in a data folder.
    static QString pathIn(const QString& folder);

    // Opens the log at path, making it when missing.
    DbError open(const QString& path);
    void close();
    bool isOpen() const { return m_db.isOpen(); }

    // Writes the job with its records, outcome "handing off"; sets job.id
    // and job.when when unset.
    DbError begin(LoggedJob& job);
    // Writes the job's outcome and where the labels went.
    DbError finish(const LoggedJob& job);

    // Reads a job back with its records; NotFound for an unknown id.
    DbError read(long long id, LoggedJob* job) const;
    // Job ids, newest first.
    std::vector<long long> jobIds(DbError* error = nullptr) const;

private:
    Database m_db;
    Statement m_insertJob, m_insertRecord, m_finish;
};

} // namespace tagora
