#pragma once

#include "labels/joblog.h"
#include "labels/labelrun.h"
#include "localdb/printlog.h"

#include <QString>
#include <memory>
#include <vector>

namespace tagora {

class AutomationRegistry;
class ProgressSink;
struct DirectLabelLayout;

// What goes out again, and through what. The registry's provider for the
// program (a bridge, the journal) decides where the labels go; the receipt is
// the one that provider notes to.
struct ReprintRequest {
    // Copies per record of the first job, in its order; 0 leaves a record out.
    // Empty: every record with the copies it was sent with.
    std::vector<long long> copies;
    int programCode = 0;
    bool sheets = false;
    std::shared_ptr<PrintReceipt> receipt;
    JobLogTarget log; // reprintOf is set to the first job
    QString road;
};

// Why a logged job cannot go out again, in Hebrew; empty when it can. A
// direct job's page is laid out from the label design its job keeps; one
// logged without it would not print the same labels.
QString ReprintRefusal(const LoggedJob& first);

// Sends the recorded records of a job again, with exactly the values the log
// holds (the ERP and the documents are not read), label file by label file as
// a run of the program sends them. The reprint is a job of its own in the log,
// written whole before the hand-off like every job, marked as a reprint of the
// first. NoRecords when the selection takes no record.
LabelRunResult ReprintJob(const LoggedJob& first, const ReprintRequest& request, const AutomationRegistry& registry,
                          ProgressSink* progress = nullptr);

// For a direct job printed again: writes the chosen records (copies as in
// ReprintRequest) into a new file at dbPath, table tReprint, a column per
// logged value under its name (a price line's numeric, the rest text as
// logged) with Copies, WizFileID, Number, LineNum, ItemKey and RecordNo, so
// that the page reads them as it read the first job's query. *rows: the
// records written. Empty text, or why it failed.
QString WriteReprintTable(const LoggedJob& first, const std::vector<long long>& copies, const DirectLabelLayout& layout,
                          const QString& dbPath, long long* rows);

} // namespace tagora
