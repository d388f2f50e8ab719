/*
 * Turns the Automation section of the settings into label-output choices: which output serves a
 * program, a bridge's options, and the provider for a bridge name. ChosenOutput relies on
 * ChosenBridge and OutputName, and MakeBridgeProvider accepts the same two names IsKnownBridge
 * does. Each setting is read as trimmed text, and a missing key counts as empty.
 */
#include "labels/bridges.h"

#include "labels/glabelsbridge.h"
#include "labels/zplbridge.h"
#include "platform/settingsstore.h"

namespace tagora {

QString ChosenBridge(const SettingsStore& settings, const QString& progId)
{
    // The program's own key wins. Only an empty or blank value falls back to the shared Bridge
    // key.
    QString name = settings.value(kSettingsApp, kAutomationSection, progId).value_or(QString()).trimmed();
    if (name.isEmpty())
        name = settings.value(kSettingsApp, kAutomationSection, QStringLiteral("Bridge")).value_or(QString()).trimmed();
    // Lowered so that "ZPL" matches the lower-case names compared against it.
    return name.toLower();
}

bool IsKnownBridge(const QString& name)
{
    return name == QLatin1String("glabels") || name == QLatin1String("zpl");
}

bool ProgramRunsHere()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

QString OutputName(OutputKind kind)
{
    switch (kind) {
    case OutputKind::Program: return QStringLiteral("program");
    case OutputKind::Glabels: return QStringLiteral("glabels");
    case OutputKind::Zpl: return QStringLiteral("zpl");
    case OutputKind::Journal: return QStringLiteral("journal");
    case OutputKind::Unknown: break;
    }
    return {};
}

ProgramOutput ChosenOutput(const SettingsStore& settings, const QString& progId)
{
    ProgramOutput out;
    // An empty progId reads no bridge key, so the output depends only on JournalFile and the
    // platform.
    out.name = progId.isEmpty() ? QString() : ChosenBridge(settings, progId);
    out.journalFile = settings.value(kSettingsApp, kAutomationSection, kJournalKey).value_or(QString()).trimmed();
    if (out.name.isEmpty()) {
        if (!out.journalFile.isEmpty())
            out.kind = OutputKind::Journal;
        else
            out.kind = ProgramRunsHere() ? OutputKind::Program : OutputKind::Glabels;
        return out;
    }
    // A name matching none of the four stays Unknown. For example, " Glabels " becomes "glabels"
    // after trimming and lowering, which does match.
    out.kind = OutputKind::Unknown;
    for (OutputKind k : {OutputKind::Program, OutputKind::Glabels, OutputKind::Zpl, OutputKind::Journal})
        if (out.name == OutputName(k))
            out.kind = k;
    return out;
}

BridgeOptions BridgeOptionsFrom(const SettingsStore& settings, const QString& printer, const QString& jobFolder)
{
    BridgeOptions o;
    o.printer = printer;
    o.jobFolder = jobFolder;
    o.zplHost = settings.value(kSettingsApp, kAutomationSection, QStringLiteral("ZplHost")).value_or(QString()).trimmed();
    bool ok = false;
    const int seconds
        = settings.value(kSettingsApp, kAutomationSection, QStringLiteral("Timeout")).value_or(QString()).toInt(&ok);
    // A Timeout that fails to parse or is not positive ("abc", "0", "-5") keeps the default from
    // BridgeOptions.
    if (ok && seconds > 0)
        o.timeoutSeconds = seconds;
    return o;
}

std::shared_ptr<AutomationProvider> MakeBridgeProvider(const QString& name, const BridgeOptions& options)
{
    if (name == QLatin1String("glabels"))
        return std::make_shared<BridgeProvider>(
            [options](const QString&) -> std::unique_ptr<LabelSink> { return std::make_unique<GlabelsSink>(options); });
    if (name == QLatin1String("zpl"))
        return std::make_shared<BridgeProvider>(
            [options](const QString&) -> std::unique_ptr<LabelSink> { return std::make_unique<ZplSink>(options); });
    return nullptr;
}

} // namespace tagora
