/*
 * Reads and writes, in a SettingsStore, where each label program's labels go, and builds the
 * right-to-left status line that names that output. ReadOutputSettings resolves the output through
 * ChosenOutput and BridgeOptionsFrom, and OutputDescription turns the result and a printer into
 * text. WriteProgramOutput and PointAtSampleLabels write keys back and then flush.
 * PointAtSampleLabels prepares a first print: the label paths, the program radio choice, a switch
 * to the Glabels output when the program cannot start here, the sample's field rows and a default
 * printer. IsNewUsersStore tells an untouched store apart, and StarterDirectLayout loads a direct
 * layout from an in-memory store.
 */
#include "control/outputchoice.h"

#include "erp/demosetup.h"
#include "labels/directlayout.h"
#include "labels/labelfields.h"
#include "labels/labelprograms.h"
#include "platform/settingsstore.h"

#include <QDir>
#include <QHash>

namespace tagora {

namespace {
// An arrow with a right-to-left mark on each side. It is passed through arg() into the description
// lines.
const QString kArrow = QStringLiteral("\u200F←\u200F");
// The section that holds the program radio keys, the label paths and DefPrinter.
const QString kGeneral = QStringLiteral("GeneralParams");

// The program radio buttons' keys, by program code.
const std::pair<int, const char*> kProgramKeys[] = {{5, "OptOLE0"}, {2, "OptOLE1"}, {4, "OptOLE2"}, {6, "OptOLE3"}, {7, "OptOLE4"}};

// Accepts "True" in any letter case, "-1" or "1". A missing value, "0", "False" or any other text
// is false.
bool isTrue(const std::optional<QString>& v)
{
    return v && (v->compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || *v == QLatin1String("-1")
                 || *v == QLatin1String("1"));
}
} // namespace

// Any program radio key that is present at all, even one holding "False", marks the store as used.
// After that, Bridge, the journal key and each program's own automation key must all be blank.
bool IsNewUsersStore(const SettingsStore& store)
{
    for (const auto& [code, key] : kProgramKeys)
        if (store.value(kSettingsApp, kGeneral, QLatin1String(key)))
            return false;
    // Program codes whose progId is empty add no key, so only real programs are checked.
    QStringList keys{QStringLiteral("Bridge"), kJournalKey};
    for (const auto& [code, key] : kProgramKeys)
        if (!LabelProgram::progId(code).isEmpty())
            keys << LabelProgram::progId(code);
    // Whitespace-only text counts as unset, the same as a missing key.
    for (const QString& key : keys)
        if (!store.value(kSettingsApp, kAutomationSection, key).value_or(QString()).trimmed().isEmpty())
            return false;
    return true;
}

namespace {
// Settings held in memory only, to read a layout from.
class MemoryStore : public SettingsStore {
public:
    // The three parts are joined with '/' into a single hash key. A missing key gives nullopt, the
    // same as an empty store.
    std::optional<QString> value(const QString& app, const QString& section, const QString& key) const override
    {
        const auto it = m_values.constFind(app + QLatin1Char('/') + section + QLatin1Char('/') + key);
        return it == m_values.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    // Always reports success, and flush has nothing to write, so callers never see a failure from
    // this store.
    bool setValue(const QString& app, const QString& section, const QString& key, const QString& text) override
    {
        m_values.insert(app + QLatin1Char('/') + section + QLatin1Char('/') + key, text);
        return true;
    }
    bool flush() override { return true; }

private:
    QHash<QString, QString> m_values;
};
} // namespace

// Writes the starter layout into a throwaway store and then sets PageAutoPrint to "-1". Because
// QHash::insert replaces the value, this later write wins over whatever WriteStarterLayout put
// there. SetGetLabelDefs then reads the layout from that store.
void StarterDirectLayout(DirectLabelLayout& layout)
{
    MemoryStore starter;
    WriteStarterLayout(starter);
    starter.setValue(kSettingsApp, QStringLiteral("DirectLabel"), QStringLiteral("PageAutoPrint"), QStringLiteral("-1"));
    SetGetLabelDefs(2, layout, starter);
}

// Walks every label field in index order and keeps the ones whose name is exactly one of the four
// names. The result follows field order, not the order of the names in the test. A name that no
// field has simply yields fewer rows.
std::vector<int> SampleLabelRows()
{
    std::vector<int> rows;
    for (int i = 0; i < LabelFieldCount; ++i) {
        const QLatin1String name(labelField(i).name);
        if (name == QLatin1String("ItemName") || name == QLatin1String("ItemKey") || name == QLatin1String("Price")
            || name == QLatin1String("BarCode"))
            rows.push_back(i);
    }
    return rows;
}

// Read as the run reads them, so the line never names another output.
OutputSettings ReadOutputSettings(const SettingsStore& store, int programCode)
{
    // bridge holds the OutputName for Glabels and Zpl. For Unknown it holds the raw name so the
    // description can quote it. It stays empty for Journal and Program.
    OutputSettings s;
    const ProgramOutput chosen = ChosenOutput(store, LabelProgram::progId(programCode));
    s.kind = chosen.kind;
    if (chosen.kind == OutputKind::Glabels || chosen.kind == OutputKind::Zpl)
        s.bridge = OutputName(chosen.kind);
    else if (chosen.kind == OutputKind::Unknown)
        s.bridge = chosen.name;
    // Derived from kind, so journal is true only for the Journal output.
    s.journal = chosen.kind == OutputKind::Journal;
    s.journalFile = chosen.journalFile;
    // The ZPL host and the timeout are read the same way for every program code.
    const BridgeOptions options = BridgeOptionsFrom(store, QString(), QString());
    s.zplHost = options.zplHost;
    s.timeoutSeconds = options.timeoutSeconds;
    return s;
}

// Code 6 is handled before anything else and ignores settings.kind. Auto-print with a printer
// gives direct PDF, a printer alone gives a sheet preview first, and no printer gives the browser
// line. Any other code with an empty progId returns an empty string.
QString OutputDescription(int programCode, const OutputSettings& settings, const QString& printer,
                          bool pageAutoPrint)
{
    if (programCode == 6) {
        if (pageAutoPrint && !printer.isEmpty())
            return QStringLiteral("פלט: PDF ישירות למדפסת %1").arg(printer);
        if (!printer.isEmpty())
            return QStringLiteral("פלט: תצוגת גיליון, ואז PDF למדפסת %1").arg(printer);
        return QStringLiteral("פלט: דפדפן");
    }
    const QString progId = LabelProgram::progId(programCode);
    if (progId.isEmpty())
        return {};
    // The screen reads right to left: the arrow points from the bridge on the
    // right to where its labels go on the left. Marks hold it in the right-
    // to-left run, or between two Latin names ("ZPL", a host) it would join
    // their left-to-right run and point back at the bridge.
    const QString target = printer.isEmpty() ? QStringLiteral("קובץ PDF בתיקיית העבודה")
                                             : QStringLiteral("מדפסת %1").arg(printer);
    switch (settings.kind) {
    case OutputKind::Glabels:
        return QStringLiteral("פלט: gLabels %1 %2").arg(kArrow, target);
    case OutputKind::Zpl:
        // A ZPL host wins over a chosen printer: the line names the host even when a printer is
        // set.
        if (!settings.zplHost.isEmpty())
            return QStringLiteral("פלט: ZPL %1 %2").arg(kArrow, settings.zplHost);
        if (printer.isEmpty())
            return QStringLiteral("פלט: ZPL %1 קובץ בתיקיית העבודה").arg(kArrow);
        return QStringLiteral("פלט: ZPL %1 מדפסת %2").arg(kArrow, printer);
    // A bridge name we do not know fails the run rather than print elsewhere; the line says so.
    case OutputKind::Unknown:
        return QStringLiteral("פלט: הגשר '%1' אינו מוכר, ההדפסה תיכשל").arg(settings.bridge);
    case OutputKind::Journal:
        // With no journal file, the line says the print will fail rather than naming a target.
        if (settings.journalFile.isEmpty())
            return QStringLiteral("פלט: יומן (journal), אך לא נקבע קובץ יומן; ההדפסה תיכשל");
        // The left-to-right mark keeps a path's leading slash with the path.
        return QStringLiteral("פלט: יומן (journal) %1 \u200E%2").arg(kArrow, QDir::toNativeSeparators(settings.journalFile));
    // The Program output falls through to the platform check below.
    case OutputKind::Program:
        break;
    }
    // Whether the program can start on this machine decides between a plain line and a warning to
    // pick another output.
    if (ProgramRunsHere())
        return QStringLiteral("פלט: התוכנה %1").arg(progId);
    return QStringLiteral("פלט: התוכנה %1, שפועלת ב-Windows בלבד; במחשב זה ההדפסה תיכשל, בחרו פלט אחר").arg(progId);
}

// Refuses a code with no progId, and refuses Unknown, which has no name to write. The && means a
// failed setValue skips flush. True is returned only when both succeed.
bool WriteProgramOutput(SettingsStore& store, int programCode, OutputKind kind)
{
    const QString progId = LabelProgram::progId(programCode);
    if (progId.isEmpty() || kind == OutputKind::Unknown)
        return false;
    return store.setValue(kSettingsApp, kAutomationSection, progId, OutputName(kind)) && store.flush();
}

QString SampleLabelPath(const QString& dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("labels/demo-item.glabels"));
}

// ok collects every write's result. setValue sits on the left of && ok, so later writes are still
// attempted after an earlier one fails.
QString PointAtSampleLabels(SettingsStore& store, const QString& labelFolder, const QString& printer)
{
    // absoluteFilePath stores a full path even when labelFolder is relative.
    const QString sample = QDir(labelFolder).absoluteFilePath(QStringLiteral("demo-item.glabels"));
    bool ok = true;
    for (const char* key : {"LabelName", "LabelName2", "LabelNameHead"})
        ok = store.setValue(kSettingsApp, kGeneral, QLatin1String(key), sample) && ok;
    // The first key in kProgramKeys order (5, 2, 4, 6, 7) whose value isTrue gives the chosen
    // code.
    int code = 0;
    for (const auto& [c, key] : kProgramKeys)
        if (code == 0 && isTrue(store.value(kSettingsApp, kGeneral, QLatin1String(key))))
            code = c;
    // With no choice, code 5 is written as "True" and every other radio key as "False", so exactly
    // one is chosen.
    if (code == 0) {
        code = 5;
        for (const auto& [c, key] : kProgramKeys)
            ok = store.setValue(kSettingsApp, kGeneral, QLatin1String(key),
                                c == code ? QStringLiteral("True") : QStringLiteral("False"))
                && ok;
    }
    // Code 6 keeps its output. For the others, the output is resolved exactly as a run would
    // resolve it before any decision to replace it.
    if (code != 6) {
        // Only a program that cannot start is replaced; any other output was chosen by someone.
        if (ReadOutputSettings(store, code).kind == OutputKind::Program && !ProgramRunsHere())
            ok = store.setValue(kSettingsApp, kAutomationSection, LabelProgram::progId(code), OutputName(OutputKind::Glabels))
                && ok;
    }
    // The sample's fields are sent, unless the settings say otherwise.
    for (int row : SampleLabelRows()) {
        // The row is padded to two digits, so row 3 gives "03FldSend". This matches the prefix
        // that labelVars in the settings table builds.
        const QString key = QStringLiteral("%1FldSend").arg(row, 2, 10, QLatin1Char('0'));
        // Only a missing key is written. An existing "0" stays, so a user's choice not to send a
        // field is kept.
        if (!store.value(kSettingsApp, QStringLiteral("LabelVars"), key))
            ok = store.setValue(kSettingsApp, QStringLiteral("LabelVars"), key, QStringLiteral("1")) && ok;
    }
    // "-1" is the table's default for DefPrinter, so it counts as no printer, just like a missing
    // or empty value.
    const auto chosenPrinter = store.value(kSettingsApp, kGeneral, QStringLiteral("DefPrinter"));
    if (!printer.isEmpty() && (!chosenPrinter || chosenPrinter->isEmpty() || *chosenPrinter == QLatin1String("-1")))
        ok = store.setValue(kSettingsApp, kGeneral, QStringLiteral("DefPrinter"), printer) && ok;
    // flush is evaluated first, so it runs even when an earlier write failed. The result is error
    // text, or empty on success.
    if (!store.flush() || !ok)
        return QStringLiteral("לא ניתן לכתוב את ההגדרות");
    return QString();
}

} // namespace tagora
