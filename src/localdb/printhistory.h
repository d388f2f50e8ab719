#pragma once

#include "localdb/printlog.h"

#include <QDate>
#include <QString>
#include <vector>

namespace tagora {

// Which jobs of the print log a user looks for. Each part left empty (an
// invalid date, document 0, an empty key) takes every job.
struct HistoryFilter {
    QDate from; // printed on or after this day
    QDate to;   // printed on or before this day
    long long docNumber = 0; // a record of the job came from this document
    QString itemKey;         // a record of the job is of this item
};

// The log's jobs the filter takes, newest first, without their records (a
// job is read whole by PrintLog::read when it is chosen). A data folder
// without a log has printed nothing: no jobs, no error.
std::vector<LoggedJob> ListJobs(const QString& logPath, const HistoryFilter& filter, DbError* error = nullptr);

// Marks the documents of the temporary documents file that the log holds
// as printed: LastPrinted gets the day and time of the last printed job
// with a record of the document ("לא ידוע אם נמסר" when that job's hand-off is
// uncertain), and the document is no longer marked to print, so a scan that
// reads printed documents again prints only what the user marks. A data
// folder without a log changes nothing.
DbError MarkPrintedDocuments(const QString& tempDocsPath, const QString& logPath);

} // namespace tagora
