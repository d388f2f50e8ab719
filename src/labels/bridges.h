#pragma once

#include "labels/labelbridge.h"

#include <QString>
#include <memory>

namespace tagora {

class SettingsStore;

// The settings of the label outputs on Linux, section "Automation":
//   Bridge=glabels|zpl            for all four programs
//   NiceLabel.Application=zpl     for one program (LPPX.Application,
//                                 BarTender.Application, FastLabel.FastLabelX);
//                                 besides the bridges, "journal" (the journal
//                                 file) or "program" (the program itself)
//   ZplHost=host:port             raw ZPL over a socket instead of the queue
//   Timeout=60                    seconds for each outside step
//   JournalFile=PATH              the journal, for programs without a bridge
inline const QString kAutomationSection = QStringLiteral("Automation");
inline const QString kJournalKey = QStringLiteral("JournalFile");

// The bridge the settings name for a program: its own key, else "Bridge";
// lower case, empty for none.
QString ChosenBridge(const SettingsStore& settings, const QString& progId);
// Whether a bridge of that name exists ("glabels", "zpl").
bool IsKnownBridge(const QString& name);

// What serves one program's labels.
enum class OutputKind { Program, Glabels, Zpl, Journal, Unknown };
struct ProgramOutput {
    OutputKind kind = OutputKind::Program;
    QString name;        // as the settings name it, lower case; empty when none is named
    QString journalFile; // JournalFile, trimmed
};
// Whether a label program itself can start on this system (Windows).
bool ProgramRunsHere();

// The output the settings choose for a program: the name its own key or
// Bridge gives; with none, the journal when JournalFile is set, else the
// program itself where it can run and the gLabels bridge where it cannot.
// A name no output has is Unknown, and fails a run.
ProgramOutput ChosenOutput(const SettingsStore& settings, const QString& progId);
// The name that chooses an output in the settings ("program", "glabels",
// "zpl", "journal"); empty for Unknown.
QString OutputName(OutputKind kind);
// The options from the settings, with the printer and the job folder given.
BridgeOptions BridgeOptionsFrom(const SettingsStore& settings, const QString& printer, const QString& jobFolder);
// The provider of the named bridge; null for an unknown name.
std::shared_ptr<AutomationProvider> MakeBridgeProvider(const QString& name, const BridgeOptions& options);

} // namespace tagora
