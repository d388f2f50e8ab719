#pragma once

#include "labels/labelprograms.h"
#include "localdb/printlog.h"

#include <QString>
#include <functional>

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

// Closes the open file: its labels have gone out.
bool CloseLabelFile(LabelProgram& program, RunTrace& trace, QString* error, SendState& state, bool beforeHeader);

} // namespace tagora
