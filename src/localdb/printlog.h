#pragma once

#include "localdb/database.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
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
    // A long job keeps its records small instead: the values one a line
    // (AppendLogValue), under the job's names, and `values` left empty.
    // Read back, a record always has `values`.
    QString valueLines;
    bool encoded = false;
    // Or, when utf8 is set, the same lines as the UTF-8 the log stores, kept
    // so by a writer that reads its values as UTF-8 (valueLines unused).
    QByteArray valueUtf8;
    bool utf8 = false;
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
    Shown = 3, // a page opened in the browser: printing it is the user's
};

// Adds a value to the lines of an encoded record: a line end or a backslash
// inside it escaped, a line end before it unless it is the first.
void AppendLogValue(QString& lines, QStringView value, bool first);
// The same for lines kept as UTF-8, the value given as UTF-8.
void AppendLogValue(QByteArray& lines, QByteArrayView value, bool first);
// Reads the value that starts at `from` in such lines into *value (its
// buffer reused); returns where the next one starts, or -1 after the last.
qsizetype NextLogValue(QStringView lines, qsizetype from, QString* value);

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
    QStringList names; // the variables of encoded records, in order
    QString layout; // a direct job's design (DirectLayoutText), to print it again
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

    // The same step for a job too long to hold: start() writes the job,
    // add() each record as it is read (job.records is not looked at), and
    // commit() makes them one, with the label files the records named
    // added to job.labelFiles. Until the first commit() nothing of the job
    // is in the file; a job closed or started again before it leaves no
    // trace. More records may be added and committed after it, each part
    // before its own hand-off; finish() drops those not committed.
    DbError start(LoggedJob& job);
    DbError add(const LoggedRecord& record);
    DbError commit(LoggedJob& job);
    // Records added since start().
    long long added() const { return m_added; }
    // Writes the job's outcome and where the labels went.
    DbError finish(const LoggedJob& job);

    // Reads a job back with its records; NotFound for an unknown id.
    DbError read(long long id, LoggedJob* job) const;
    // Job ids, newest first.
    std::vector<long long> jobIds(DbError* error = nullptr) const;

private:
    Database m_db;
    Statement m_insertJob, m_insertRecord, m_finish, m_close;
    // The job being written between start() and commit().
    std::optional<Transaction> m_tx;
    long long m_jobId = 0;
    long long m_added = 0;
    bool m_ownNames = false; // the job has names: every encoded record is under them
    QString m_jobNames;
    std::vector<QString> m_sharedNames; // without them: the first record's, kept once
    QStringList m_labelFiles;
    QString m_text;
    BindValue m_bound[11];
};

} // namespace tagora
