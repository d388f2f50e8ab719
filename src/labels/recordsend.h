#pragma once

#include "labels/labelprograms.h"
#include "labels/labelrun.h"
#include "localdb/printlog.h"

#include <QString>
#include <functional>
#include <memory>

namespace tagora {

// Where a job's sending stands: the label file the program has open, the
// records it took (header labels counted), those whose file has closed (a
// bridge sends a file's labels then), and the query's records and labels sent.
struct SendState {
    QString current;
    long long taken = 0;
    long long out = 0;
    long long sent = 0;
    long long labels = 0;
};

// The program of the code, started through the registry; null, with the
// reason in *error and the step in the trace, when there is none or it
// does not start.
std::unique_ptr<LabelProgram> StartProgram(int programCode, bool sheets, const AutomationRegistry& registry,
                                           RunTrace& trace, QString* error);

// Sends one record of a job to the program as a first run and a reprint
// both do: a header label switches its file in as a header and prints once;
// a record switches files when its own differs, then its variables
// (setVariables), then beforePrint, then prints `copies`. False, with the
// program's reason in *error, when a call fails.
bool SendRecord(LabelProgram& program, RunTrace& trace, QString* error, SendState& state, const LoggedRecord& record,
                int copies, const std::function<bool()>& setVariables, const std::function<void()>& beforePrint = {});

// A failed call's message: the error, then the program's trace in its own
// English words ("In Line …, LabelID = …, Var = …, Value = …"), isolated after
// the Hebrew sentence so the right-to-left line keeps its order.
QString TracedFailure(const QString& error, const RunTrace& trace);

// After a job's last record: the program ends and is released (what it
// still held goes out then), and the result is done with the receipt the
// outputs filled (when given) and the counts sent.
bool EndSending(std::unique_ptr<LabelProgram>& program, RunTrace& trace, QString* error, SendState& state,
                const std::shared_ptr<PrintReceipt>& receipt, LabelRunResult& result);

// The job's outcome into the log once the program is gone: printed when done,
// else failed after the records whose file closed.
void LogOutcome(JobRecorder& log, bool done, const std::shared_ptr<PrintReceipt>& receipt, const SendState& state,
                LabelRunResult& result);

// Closes the open file: its labels have gone out.
bool CloseLabelFile(LabelProgram& program, RunTrace& trace, QString* error, SendState& state, bool beforeHeader);

} // namespace tagora
