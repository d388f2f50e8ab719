// The control's side of the print history: the dialog, and a logged job sent
// again through the output the settings choose now.
#include "control/maincard.h"

#include "dialogs/frmprinthistory.h"
#include "labels/bridges.h"
#include "labels/directlabels.h"
#include "labels/directlayout.h"
#include "labels/labelprograms.h"
#include "labels/printreceipt.h"
#include "labels/reprint.h"
#include "platform/printercatalog.h"
#include "platform/prompt.h"
#include "platform/settingsstore.h"

#include "ui_maincard.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QRadioButton>

namespace tagora {

// Builds the history dialog's reprint hooks and runs it on the data folder in txtDBPath. The
// printer list leaves out "Rendering Subsystem", the card's current printer is the default, and
// the callback passes the user's choice to reprintJob.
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

// A job whose logged road starts with "direct" is rebuilt from its logged layout. Any other job
// goes through the label program, with the output that today's settings choose rather than the one
// logged.
void MainCard::reprintJob(const LoggedJob& first, const std::vector<long long>& copies, const QString& printer)
{
    if (first.road.startsWith(QLatin1String("direct"))) {
        reprintDirectJob(first, copies, printer);
        return;
    }
    const QString failTitle = QStringLiteral("תקלה בהדפסה חוזרת");
    ReprintRequest r;
    r.copies = copies;
    r.programCode = GetOLEOption();
    // OptPrinter(0) being checked means sheet printing, read the same way as in a normal run.
    r.sheets = control<QRadioButton>(QStringLiteral("OptPrinter(0)"))->isChecked();
    r.receipt = std::make_shared<PrintReceipt>();
    r.log = jobLogTarget();
    r.log.receipt = r.receipt;

    // The same outputs a run of the program has, the labels going to the
    // printer chosen in the history rather than on the general tab.
    AutomationRegistry registry = m_services.automation ? *m_services.automation : AutomationRegistry();
    OutputKind kind = OutputKind::Program;
    // When prepareOutput returns false, it has already shown why under failTitle.
    if (!prepareOutput(registry, LabelProgram::progId(r.programCode), printer, r.receipt, failTitle, &kind))
        return;
    // The new road is the name of the output used now, with "+list" kept when the first job came
    // from a label list.
    r.road = OutputName(kind) + (first.road.endsWith(QLatin1String("+list")) ? QStringLiteral("+list") : QString());

    const LabelRunResult result = ReprintJob(first, r, registry, this);
    // Done confirms the receipt and reports any log-writing problem. NoRecords means the chosen
    // copies selected no record.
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

void MainCard::reprintDirectJob(const LoggedJob& first, const std::vector<long long>& copies, const QString& printer)
{
    const QString failTitle = QStringLiteral("תקלה בהדפסה חוזרת");
    DirectJob job;
    // When the logged layout can't be parsed, the message is ReprintRefusal's reason if it gives
    // one, otherwise a generic unreadable-layout message.
    if (!DirectLayoutFromText(first.layout, &job.layout, &job.priceFormat)) {
        m_services.prompt->critical(failTitle, ReprintRefusal(first).isEmpty()
                                                   ? QStringLiteral("עיצוב המדבקה שנרשם עם העבודה אינו קריא")
                                                   : ReprintRefusal(first));
        return;
    }
    // The page is made as the first one was, from a table of the logged
    // values under the names the page reads, in a folder of this user's.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        m_services.prompt->critical(failTitle, QStringLiteral("לא ניתן ליצור תיקייה זמנית: %1").arg(dir.errorString()));
        return;
    }
    job.dbPath = dir.filePath(QStringLiteral("reprint.tdb"));
    QString error;
    long long rows = 0;
    // WriteReprintTable returns an empty string on success and sets rows to the number of records
    // it wrote.
    if (!(error = WriteReprintTable(first, copies, job.layout, job.dbPath, &rows)).isEmpty()) {
        m_services.prompt->critical(failTitle, error);
        return;
    }
    if (rows == 0) {
        m_services.prompt->critical(titles::Fault, QStringLiteral("לא נבחרו רשומות להדפסה חוזרת"));
        return;
    }
    job.sql = QStringLiteral("SELECT * FROM tReprint ORDER BY RecordNo");
    job.printer = printer;
    // An empty printer name leaves the job on its usual output instead of sending it straight to a
    // queue.
    job.straightToPrinter = !printer.isEmpty();
    job.road = first.road;
    // A reprint of a reprint records the first original. For example, reprinting job 12, itself a
    // reprint of job 5, records 5; a reprintOf of 0 means the first job was an original.
    job.reprintOf = first.reprintOf ? first.reprintOf : first.id;
    printDirectJob(job);
}

} // namespace tagora
