// The control's side of label printing through a label program: the label
// data query from the screen's settings, and the run.
#include "control/maincard.h"

#include "control/outputchoice.h"
#include "control/settingstable.h"
#include "erp/platelists.h"
#include "labels/glabelsbridge.h"
#include "labels/itemquery.h"
#include "labels/labelfields.h"
#include "labels/labelrun.h"
#include "labels/programautomation.h"
#include "labels/bridges.h"
#include "labels/directlabels.h"
#include "labels/labelprograms.h"
#include "labels/printreceipt.h"
#include "platform/prompt.h"
#include "platform/settingsstore.h"

#include "ui_maincard.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

namespace tagora {

namespace {

// The ticks and expressions of the label field table, read the same way for
// the query and for the fields a run sends, so the two agree on every column.
void readFieldRows(const MainCard& card, LabelQuerySettings& s, bool greySent = false)
{
    for (int row = 0; row < LabelFieldCount; ++row) {
        const Qt::CheckState state = card.control<QCheckBox>(QStringLiteral("ChkFldSend(%1)").arg(row))->checkState();
        s.sent[size_t(row)] = state == Qt::Checked || (greySent && state == Qt::PartiallyChecked);
        if (auto* expr = card.control<QLineEdit>(QStringLiteral("txtFldExpr(%1)").arg(row)))
            s.expressions[size_t(row)] = expr->text();
    }
}
} // namespace

LabelQuerySettings MainCard::labelQuerySettings(bool greySent) const
{
    LabelQuerySettings s;
    readFieldRows(*this, s, greySent);
    s.useAccountKey = ui->ChkUseAccountKey->checkState() == Qt::Checked;
    s.accountKey = ui->txtAccountKey->text();
    s.companyName = ui->txtCompanyName->text();
    s.itemRangeCriteria = itemRangeCriteria();
    return s;
}

QVariant MainCard::BuildItemQuery(uchar pQueryType, uchar pOrderBy)
{
    return QVariant(tagora::BuildItemQuery(labelQuerySettings(false), pQueryType, pOrderBy));
}

QString MainCard::labelQueryProblem() const
{
    LabelQuerySettings s;
    readFieldRows(*this, s);
    return CheckItemQuery(s);
}

uchar MainCard::labelOrder() const
{
    // Roll printers take the labels last to first.
    return control<QRadioButton>(QStringLiteral("OptPrinter(1)"))->isChecked() ? OrderDescending : OrderAscending;
}

short MainCard::RunOLE(const QString& DefaultLabelName, short /*Copies*/, uchar pQueryType, short pServerType,
                       const QString& pDBName, bool pPrintHeadLab, bool ByPlate)
{
    // A label list's record fills the expression rows itself.
    if (!ByPlate) {
        if (const QString problem = labelQueryProblem(); !problem.isEmpty()) {
            m_services.prompt->critical(titles::Fault, problem);
            return 0;
        }
    }
    // The gLabels sample a new user's settings name is written when first needed.
    const QString sample = SampleLabelPath(ui->txtDBPath->text());
    for (const QString& name : {DefaultLabelName, ui->txtLabelNameHead->text()}) {
        QString error;
        if (QDir::cleanPath(name) == QDir::cleanPath(sample) && !QFileInfo::exists(sample)
            && DemoLabel(QFileInfo(sample).absolutePath(), QFileInfo(sample).fileName(), &error).isEmpty()) {
            m_services.prompt->critical(titles::Fault, error);
            return 0;
        }
    }
    LabelRunRequest r;
    r.defaultLabel = DefaultLabelName;
    r.programCode = pServerType;
    r.dbPath = pDBName;
    r.printHeader = pPrintHeadLab;
    r.byPlate = ByPlate;
    r.delayText = ui->txtPrintDelay->text();
    r.sheets = control<QRadioButton>(QStringLiteral("OptPrinter(0)"))->isChecked();
    r.headerLabel = ui->txtLabelNameHead->text();
    r.priceFormat = ui->txtPriceFormat->text();
    const uchar order = labelOrder();
    r.sql = (ByPlate ? BuildItemQueryFromPlate(pQueryType, order) : BuildItemQuery(pQueryType, order)).toString();
    LabelQuerySettings rows;
    readFieldRows(*this, rows);
    const std::vector<PlateFieldRow> plateRows = ByPlate ? plateFieldRows() : std::vector<PlateFieldRow>();
    for (int row = 0; row < LabelFieldCount; ++row) {
        // The label list's record has a column for the rows that name a
        // parameter, an expression row included, and for no other.
        if (ByPlate ? !(plateRows[size_t(row)].sent && PlateVarNumber(plateRows[size_t(row)].varCaption) > 0)
                    : !RowIsSent(rows, row))
            continue;
        const auto* name = control<QLabel>(QStringLiteral("LblFldName(%1)").arg(row));
        const auto* desc = control<QLabel>(QStringLiteral("LblFldDesc(%1)").arg(row));
        r.fields.push_back({name->text(), desc->property("Tag").toString(), name->property("Tag").toString() == QLatin1String("2")});
    }

    AutomationRegistry registry = m_services.automation ? *m_services.automation : AutomationRegistry();
    auto receipt = std::make_shared<PrintReceipt>();
    r.receipt = receipt;
    const QString failTitle = QStringLiteral("תקלה במשלוח נתונים להדפסה");
    const QString progId = LabelProgram::progId(pServerType);
    OutputKind kind = OutputKind::Program;
    if (!prepareOutput(registry, progId, chosenPrinter(), receipt, failTitle, &kind))
        return 0;

    r.log = jobLogTarget();
    r.log.receipt = receipt;
    r.road = OutputName(kind) + (ByPlate ? QStringLiteral("+list") : QString());
    const LabelRunResult result = RunLabelProgram(r, registry, this, [] { QCoreApplication::processEvents(); });
    switch (result.status) {
    case LabelRunResult::Status::Done:
        confirmJob(result.receipt);
        reportLogProblem(result.logProblem);
        return -1;
    case LabelRunResult::Status::NoRecords:
        m_services.prompt->critical(titles::Fault, QStringLiteral("לא נבחרו פריטים להדפסה"));
        return 0;
    case LabelRunResult::Status::Failed:
        m_services.prompt->critical(failTitle, result.message);
        return 0;
    }
    return 0;
}

// The output the settings choose for the program serves it: a bridge's
// labels reach printer, or stay in the job folder; the journal writes the
// program's calls. A run and a reprint set it up alike; false after saying
// why under failTitle.
bool MainCard::prepareOutput(AutomationRegistry& registry, const QString& progId, const QString& printer,
                             const std::shared_ptr<PrintReceipt>& receipt, const QString& failTitle, OutputKind* kind)
{
    const ProgramOutput output = ChosenOutput(*m_services.settings, progId);
    *kind = output.kind;
    switch (output.kind) {
    case OutputKind::Unknown:
        m_services.prompt->critical(failTitle, QStringLiteral("גשר ההדפסה '%1' אינו מוכר").arg(output.name));
        return false;
    case OutputKind::Journal:
        if (output.journalFile.isEmpty()) {
            m_services.prompt->critical(failTitle, QStringLiteral("נבחר יומן כפלט, אך לא נקבע קובץ יומן"));
            return false;
        }
        registry.add(progId, std::make_shared<JournalProvider>(output.journalFile, receipt));
        return true;
    case OutputKind::Glabels:
    case OutputKind::Zpl: {
        const QString folder = directJobFolder();
        if (const QString problem = PrepareJobFolder(folder); !problem.isEmpty()) {
            m_services.prompt->critical(failTitle, problem);
            return false;
        }
        BridgeOptions options = BridgeOptionsFrom(*m_services.settings, printer, folder);
        options.receipt = receipt;
        registry.add(progId, MakeBridgeProvider(OutputName(output.kind), options));
        return true;
    }
    case OutputKind::Program:
        // Where the program cannot run, the failure says what to choose instead.
        if (!ProgramRunsHere() && !progId.isEmpty() && !registry.serves(progId)) {
            m_services.prompt->critical(
                failTitle, QStringLiteral("התוכנה %1 פועלת ב-Windows בלבד ואינה זמינה במחשב זה. "
                                          "בלשונית \"הגדרות כלליות\" בחרו פלט אחר: גשר gLabels, גשר ZPL או יומן.")
                               .arg(progId));
            return false;
        }
        return true;
    }
    return true;
}

} // namespace tagora
