#pragma once

#include "labels/bridges.h"

#include <QString>
#include <vector>

namespace tagora {

class SettingsStore;
struct DirectLabelLayout;

// Where a run's labels go, from the "Automation" section of the settings:
//   Bridge       "glabels" or "zpl" for all four label programs
//   <ProgID>     the same for one program, over Bridge; also "journal" or
//                "program" (the program itself)
//   ZplHost      "host:port": raw ZPL over a socket rather than the printer
//   JournalFile  the journal's file
//   Timeout      seconds for each outside step (60 when unset or not a count)
struct OutputSettings {
    OutputKind kind = OutputKind::Program;
    QString bridge;       // a bridge's name, lower case (an unknown one too); empty: none
    QString zplHost;
    QString journalFile;
    int timeoutSeconds = 60;
    bool journal = false; // the journal serves the program
};

OutputSettings ReadOutputSettings(const SettingsStore& store, int programCode);

// The general tab's line naming the active output for a program code
// (5 NiceLabel, 2 CodeSoft, 4 BarTender, 7 FastLabel, 6 direct labels).
// printer: the one chosen, empty when none. Empty for no program.
QString OutputDescription(int programCode, const OutputSettings& settings, const QString& printer,
                          bool pageAutoPrint);

// Chooses the output of one label program, in its own key of the settings,
// as a hand-written file would. False when the store did not keep it.
bool WriteProgramOutput(SettingsStore& store, int programCode, OutputKind kind);

// The project's gLabels sample label as a data folder holds it.
QString SampleLabelPath(const QString& dataFolder);

// Settings whose first print works: the label files are the gLabels sample
// in labelFolder with its fields sent, the program chosen (NiceLabel when
// none is) prints through the gLabels bridge when nothing but the program
// itself, which cannot start here, would serve it, and printer, when given,
// is the printer when none is chosen. An empty text, or what could not be
// written.
QString PointAtSampleLabels(SettingsStore& store, const QString& labelFolder, const QString& printer);

// Whether the store is a new user's: it holds neither the program choice
// nor an output for any program.
bool IsNewUsersStore(const SettingsStore& store);

// A label to start from for direct labels (name, barcode, price), printed
// on the chosen printer without a dialog.
void StarterDirectLayout(DirectLabelLayout& layout);

// The label field rows the sample label's merge fields are filled from
// (ItemName, ItemKey, Price, BarCode).
std::vector<int> SampleLabelRows();


} // namespace tagora
