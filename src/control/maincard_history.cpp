// The control's side of the print history: the dialog, and a logged job sent
// again through the output the settings choose now.
#include "control/maincard.h"

#include "dialogs/frmprinthistory.h"
#include "labels/bridges.h"
#include "labels/directlabels.h"
#include "labels/labelprograms.h"
#include "labels/printreceipt.h"
#include "labels/reprint.h"
#include "platform/printercatalog.h"
#include "platform/prompt.h"
#include "platform/settingsstore.h"

#include "ui_maincard.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QRadioButton>

namespace tagora {

void MainCard::cmdPrintHistory_Click()
{
    FrmPrintHistory::Reprinting reprinting;
    for (const QString& name : m_services.printers->printerNames())
        if (name != QLatin1String("Rendering Subsystem"))
            reprinting.printers << name;
    reprinting.printer = chosenPrinter();
    reprinting.reprint = [this](const LoggedJob& first, const std::vector<long long>& copies, const QString& printer) {
        reprintJob(first, copies, printer);
    };
    FrmPrintHistory dialog(ui->txtDBPath->text(), std::move(reprinting), m_services.prompt, this);
    runDialog(dialog);
}

void MainCard::reprintJob(const LoggedJob& first, const std::vector<long long>& copies, const QString& printer)
{
    const QString failTitle = QStringLiteral("תקלה בהדפסה חוזרת");
    ReprintRequest r;
    r.copies = copies;
    r.programCode = GetOLEOption();
    r.sheets = control<QRadioButton>(QStringLiteral("OptPrinter(0)"))->isChecked();
    r.receipt = std::make_shared<PrintReceipt>();
    r.log = jobLogTarget();

    // The same outputs a run of the program has, the labels going to the
    // printer chosen in the history rather than on the general tab.
    AutomationRegistry registry = m_services.automation ? *m_services.automation : AutomationRegistry();
    const QString progId = LabelProgram::progId(r.programCode);
    const ProgramOutput output = ChosenOutput(*m_services.settings, progId);
    switch (output.kind) {
    case OutputKind::Unknown:
        m_services.prompt->critical(failTitle, QStringLiteral("גשר ההדפסה '%1' אינו מוכר").arg(output.name));
        return;
    case OutputKind::Journal:
        if (output.journalFile.isEmpty()) {
            m_services.prompt->critical(failTitle, QStringLiteral("נבחר יומן כפלט, אך לא נקבע קובץ יומן"));
            return;
        }
        registry.add(progId, std::make_shared<JournalProvider>(output.journalFile, r.receipt));
        break;
    case OutputKind::Glabels:
    case OutputKind::Zpl: {
        const QString folder = directJobFolder();
        if (const QString problem = PrepareJobFolder(folder); !problem.isEmpty()) {
            m_services.prompt->critical(failTitle, problem);
            return;
        }
        BridgeOptions options = BridgeOptionsFrom(*m_services.settings, printer, folder);
        options.receipt = r.receipt;
        registry.add(progId, MakeBridgeProvider(OutputName(output.kind), options));
        break;
    }
    case OutputKind::Program:
        if (!ProgramRunsHere() && !progId.isEmpty() && !registry.serves(progId)) {
            m_services.prompt->critical(failTitle, QStringLiteral("התוכנה %1 פועלת ב-Windows בלבד ואינה זמינה במחשב זה").arg(progId));
            return;
        }
        break;
    }
    r.road = OutputName(output.kind) + (first.road.endsWith(QLatin1String("+list")) ? QStringLiteral("+list") : QString());

    const LabelRunResult result = ReprintJob(first, r, registry, this);
    switch (result.status) {
    case LabelRunResult::Status::Done:
        confirmJob(result.receipt);
        reportLogProblem(result.logProblem);
        return;
    case LabelRunResult::Status::NoRecords:
        m_services.prompt->critical(titles::Fault, QStringLiteral("לא נבחרו רשומות להדפסה חוזרת"));
        return;
    case LabelRunResult::Status::Failed:
        m_services.prompt->critical(failTitle, result.message);
        return;
    }
}

} // namespace tagora
