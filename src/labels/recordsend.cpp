/*
 * Drives a LabelProgram through one job for both a first run and a reprint: StartProgram builds
 * and starts the program, SendRecord is called once per record in job order, EndSending ends and
 * releases it, and LogOutcome then writes the result to the job log. All of them share one
 * SendState and one RunTrace owned by the caller. SendRecord opens and closes label files as
 * consecutive records change file, and the state's counts only move forward: taken first, out when
 * a file closes or the program ends.
 */
#include "labels/recordsend.h"

#include "platform/prompt.h"

#include <algorithm>

namespace tagora {

QString TracedFailure(const QString& error, const RunTrace& trace)
{
    return WithOriginal(error, QStringLiteral("In Line ") + QString::number(trace.step) + QStringLiteral(", LabelID = ")
                                   + QString::number(trace.labelId) + QStringLiteral(", Var = ") + ShownValue(trace.lastVar)
                                   + QStringLiteral(", Value = ") + ShownValue(trace.lastValue));
}

std::unique_ptr<LabelProgram> StartProgram(int programCode, bool sheets, const AutomationRegistry& registry,
                                           RunTrace& trace, QString* error)
{
    // Step 1 marks creation; step 2 is set only when the code maps to no program, so a trace
    // reports which of the two failed.
    trace.step = 1;
    std::unique_ptr<LabelProgram> program = LabelProgram::forCode(programCode, sheets);
    if (!program) {
        trace.step = 2;
        *error = QStringLiteral("לא ניתן ליצור את האובייקט: קוד תוכנת המדבקות %1 אינו של תוכנה נתמכת").arg(programCode);
        return nullptr;
    }
    if (!program->start(registry, trace, error))
        return nullptr;
    return program;
}

bool EndSending(std::unique_ptr<LabelProgram>& program, RunTrace& trace, QString* error, SendState& state,
                const std::shared_ptr<PrintReceipt>& receipt, LabelRunResult& result)
{
    if (!program->end(trace, error))
        return false;
    // Ending the program sends out whatever it still held, so every record taken now counts as
    // out.
    state.out = state.taken;
    program.reset();
    // The receipt is copied first so that the counts set below replace any labels or records it
    // carried.
    if (receipt)
        result.receipt = *receipt;
    result.receipt.labels = state.labels;
    result.receipt.records = state.sent;
    result.status = LabelRunResult::Status::Done;
    return true;
}

void LogOutcome(JobRecorder& log, bool done, const std::shared_ptr<PrintReceipt>& receipt, const SendState& state,
                LabelRunResult& result)
{
    // The job id is set on every path, but only a done or Failed run is logged; a NoRecords result
    // leaves logProblem as it was.
    result.jobId = log.job().id;
    if (done)
        result.logProblem = log.printed(result.receipt);
    else if (result.status == LabelRunResult::Status::Failed)
        result.logProblem = log.failed(receipt ? *receipt : PrintReceipt(), state.out, result.message);
}

bool CloseLabelFile(LabelProgram& program, RunTrace& trace, QString* error, SendState& state, bool beforeHeader)
{
    if (!program.switchOut(beforeHeader, trace, error))
        return false;
    // A closed file's labels have gone out, so out catches up with taken.
    state.out = state.taken;
    return true;
}

bool SendRecord(LabelProgram& program, RunTrace& trace, QString* error, SendState& state, const LoggedRecord& record,
                int copies, const std::function<bool()>& setVariables, const std::function<void()>& beforePrint)
{
    // A header closes the open file with beforeHeader set, opens its own file as a header and
    // prints once; it counts in taken but not in sent or labels.
    if (record.header) {
        if (!state.current.isEmpty() && !CloseLabelFile(program, trace, error, state, true))
            return false;
        if (!program.switchIn(record.labelFile, true, trace, error))
            return false;
        trace.step = 17;
        if (!setVariables() || !program.printHeader(trace, error))
            return false;
        state.current = record.labelFile;
        ++state.taken;
        return true;
    }
    // Consecutive records of one file reuse it: for files A, A, B, A is switched in once and
    // closed only when B arrives.
    if (record.labelFile != state.current) {
        if (!state.current.isEmpty() && !CloseLabelFile(program, trace, error, state, false))
            return false;
        if (!program.switchIn(record.labelFile, false, trace, error))
            return false;
        state.current = record.labelFile;
    }
    if (!program.beforeRecord(trace, error))
        return false;
    trace.step = 7;
    if (!setVariables())
        return false;
    if (beforePrint)
        beforePrint();
    // A record without copies prints none rather than stopping the run.
    if (!program.printRecord(copies, trace, error))
        return false;
    ++state.taken;
    ++state.sent;
    // Negative copies add no labels, yet the record still counts as sent.
    state.labels += std::max(0, copies);
    return true;
}

} // namespace tagora
