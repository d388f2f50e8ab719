// The control's side of direct labels: the layout, the job, the printers.
#include "control/maincard.h"

#include "erp/textconv.h"
#include "dialogs/frmsheetpreview.h"
#include "labels/barcode.h"
#include "labels/calibration.h"
#include "labels/sheetpreview.h"
#include "labels/directlabels.h"
#include "labels/directlayout.h"
#include "labels/labelfields.h"
#include "labels/pagepdf.h"
#include "labels/printreceipt.h"
#include "localdb/database.h"
#include "localdb/schema.h"
#include "platform/pageviewer.h"
#include "platform/printercatalog.h"
#include "platform/prompt.h"
#include "platform/settingsstore.h"

#include "ui_maincard.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>

#include <algorithm>

namespace tagora {

namespace {
// A PDF that was made but not taken stays in the job folder for the user
// to print another way; the message says where.
QString keptPdfMessage(const QString& error, const QString& pdf)
{
    return QStringLiteral("%1 (הקובץ נשמר: %2)").arg(error, QDir::toNativeSeparators(pdf));
}

// The store as the layout sees it, noting whether any write failed: the
// layout's own save reports nothing, but the save button must know.
class NotingStore : public SettingsStore {
public:
    NotingStore(SettingsStore& store, bool& failed)
        : m_store(store)
        , m_failed(failed)
    {
    }
    std::optional<QString> value(const QString& app, const QString& section, const QString& key) const override
    {
        return m_store.value(app, section, key);
    }
    bool setValue(const QString& app, const QString& section, const QString& key, const QString& text) override
    {
        const bool ok = m_store.setValue(app, section, key, text);
        m_failed = m_failed || !ok;
        return ok;
    }
    bool flush() override
    {
        const bool ok = m_store.flush();
        m_failed = m_failed || !ok;
        return ok;
    }
    QString refusal() const override { return m_store.refusal(); }

private:
    SettingsStore& m_store;
    bool& m_failed;
};
} // namespace

void MainCard::SetGetLabelDefs(int action)
{
    NotingStore store(*m_services.settings, m_saveFailed);
    tagora::SetGetLabelDefs(action, directLabelLayout(), store);
    if (action == 2)
        m_layoutLoaded = true;
    updateOutputLabel();
}

bool MainCard::SetDefaultPrinter(const QString& printer, QString* error)
{
    return tagora::SetDefaultPrinter(printer, error);
}

void MainCard::SetBrowserPrinter(const QString& printer)
{
    tagora::SetBrowserPrinter(printer, *m_services.settings);
}

// Each line in use learns its record column and whether it is a price, and
// its field is sent, so the label query carries it. This comes before the
// query is built, so the pictures' query has the column too.
bool MainCard::prepareDirectFields(QString* error)
{
    DirectLabelLayout& layout = directLabelLayout();
    for (int i = 0; i < kDirectLines; ++i) {
        LabelLineDef& line = layout.lines[size_t(i)];
        if (!line.UseCell)
            continue;
        if (line.FldID < 0 || line.FldID >= LabelFieldCount) {
            *error = QStringLiteral("שורה %1 של המדבקה הישירה אינה מוגדרת לשדה").arg(i + 1);
            return false;
        }
        line.FieldName = control<QLabel>(QStringLiteral("LblFldDesc(%1)").arg(line.FldID))->property("Tag").toString();
        line.IsPrice = control<QLabel>(QStringLiteral("LblFldName(%1)").arg(line.FldID))->property("Tag").toString()
            == QLatin1String("2");
        control<QCheckBox>(QStringLiteral("ChkFldSend(%1)").arg(line.FldID))->setChecked(true);
    }
    return true;
}

// A host learns from the result whether the page is there; the user sees why not.
bool MainCard::CreateLabFile(const QString& pFileName, const QString& pDBName, uchar pQueryType, uchar pOrderBy)
{
    QString error;
    if (prepareDirectFields(&error) && (error = labelQueryProblem()).isEmpty())
        error = CreateLabPage(pFileName, pDBName, BuildItemQuery(pQueryType, pOrderBy).toString(), directLabelLayout(),
                              ui->txtPriceFormat->text(), this);
    if (error.isEmpty())
        return true;
    m_services.prompt->critical(titles::Fault, error);
    return false;
}

bool MainCard::PrintDirectLabels(uchar queryType, const QString& dbPath, bool byPlate)
{
    QString error;
    // A label list's record carries no expressions to check.
    if (!prepareDirectFields(&error) || (!byPlate && !(error = labelQueryProblem()).isEmpty())) {
        m_services.prompt->critical(titles::Fault, error);
        return false;
    }
    const uchar order = labelOrder();
    DirectJob job;
    job.dbPath = dbPath;
    job.sql = (byPlate ? BuildItemQueryFromPlate(queryType, order) : BuildItemQuery(queryType, order)).toString();
    job.layout = directLabelLayout();
    job.priceFormat = ui->txtPriceFormat->text();
    job.printer = chosenPrinter();
    job.straightToPrinter = job.layout.page.PageAutoPrint && ui->cmbPrinter->currentIndex() >= 0;
    job.road = QStringLiteral("direct") + (byPlate ? QStringLiteral("+list") : QString());
    return printDirectJob(job);
}

bool MainCard::printDirectJob(const DirectJob& job)
{
    auto fail = [this](const QString& error) {
        m_services.prompt->critical(titles::Fault, error);
        return false;
    };
    QString error;
    const DirectLabelLayout& layout = job.layout;
    const QString& dbPath = job.dbPath;
    const QString& sql = job.sql;
    // Before the job folder is emptied: a layout no sheet can hold leaves the last job's page as it was.
    if (!(error = CheckDirectLayout(layout)).isEmpty())
        return fail(error);
    const PrintTarget target = directPrintTarget(job.printer, layout);
    const QString folder = directJobFolder();
    if (!(error = PrepareJobFolder(folder)).isEmpty())
        return fail(error);

    LabelBarDef bar = layout.bar;
    bar.Resolution = target.resolution();
    BarcodeRefusals refused;
    if (bar.BarType >= 0) {
        ZintBarcodeLibrary library;
        for (const LabelLineDef& line : layout.lines) {
            if (line.ViewType != 1 || !line.UseCell || line.FldID < 0)
                continue;
            error = MakeBarcodeImages(folder, line.FieldName, line.FldID, dbPath, sql, bar, library, &refused);
            if (!error.isEmpty())
                return fail(error);
        }
    }
    const QString page = QDir(folder).filePath(QStringLiteral("tgrlab1.htm"));
    // Printed automatically on a chosen printer: the page goes to the printer
    // as a PDF, with no dialog for anyone to answer. The page written for it
    // must not call print on load, or headless Chromium writes no PDF.
    const bool straightToPrinter = job.straightToPrinter;
    DirectLabelLayout written = layout;
    if (straightToPrinter)
        written.page.PageAutoPrint = false;
    long long labels = 0;
    PrintReceipt receipt;
    JobLogTarget logTarget = jobLogTarget();
    logTarget.reprintOf = job.reprintOf;
    JobRecorder log(logTarget, job.road);
    // The design goes with the job, so that it can print again as it did.
    log.job().layout = DirectLayoutText(layout, job.priceFormat);
    error = CreateLabPage(page, dbPath, sql, written, job.priceFormat, this, &labels, target, &receipt.records);
    receipt.labels = labels;
    if (!error.isEmpty())
        return fail(error);
    // A page of no labels would go out as a blank sheet, or open empty.
    if (labels == 0)
        return fail(QStringLiteral("לא נבחרו פריטים להדפסה"));
    // With a printer chosen, the PDF is what prints: sent straight away, or
    // first shown sheet by sheet as it will print (the browser stays the
    // way to print without a chosen printer, or when the user prefers it).
    const QString printer = job.printer;
    bool toPrinter = straightToPrinter;
    const QString pdf = QDir(folder).filePath(QStringLiteral("tgrlab1.pdf"));
    // Making the PDF and sending it share the time-out; the time a user
    // looks at the preview is not the printer's.
    QDeadlineTimer deadline(std::chrono::seconds{std::max(1, automationTimeout())});
    if (!printer.isEmpty()) {
        if (!(error = RenderPageToPdf(page, pdf, deadline, int(DirectPageCount(written.page, labels)))).isEmpty())
            return fail(error);
        if (!straightToPrinter) {
            toPrinter = showSheetPreview(layout, true, pdf);
            deadline = QDeadlineTimer(std::chrono::seconds{std::max(1, automationTimeout())});
        }
    }
    // Recorded before it goes out, the query read again a record at a time
    // (the page's own reading holds none): a log that cannot take it, or
    // rows that changed since the page was made, stop the job.
    if (!(error = LogLabPage(dbPath, sql, written, labels, log)).isEmpty())
        return fail(error);
    if (toPrinter) {
        int job = 0;
        if (!PrintFileOnCups(printer, pdf, false, CupsJobTitle(log.job().id, QStringLiteral("מדבקות פריטים")), deadline,
                             &error, &job)) {
            error = keptPdfMessage(error, pdf);
            log.failed(receipt, 0, error);
            return fail(error);
        }
        receipt.addJob(printer, job);
    } else if (!m_services.pages->showPage(page, &error)) {
        log.failed(receipt, 0, error);
        return fail(error);
    } else {
        receipt.page = page;
    }
    confirmJob(receipt);
    reportLogProblem(toPrinter ? log.printed(receipt) : log.shown(receipt));

    // A value the barcode cannot carry gets no picture rather than a wrong
    // one; the user learns which labels lack theirs.
    const QString lacking = BarcodeRefusalMessage(refused, labels);
    if (!lacking.isEmpty())
        m_services.prompt->message(PromptIcon::Exclamation, titles::Attention, lacking);
    return true;
}

QString MainCard::chosenPrinter() const
{
    return ui->cmbPrinter->currentIndex() >= 0 ? ui->cmbPrinter->currentText() : QString();
}

void MainCard::printCalibrationSheet(const DirectLabelLayout& layout, const PrinterCalibration& calibration)
{
    const PrintTarget target = directPrintTarget();
    const QString printer = chosenPrinter();
    const QString folder = directJobFolder();
    QString error = PrepareJobFolder(folder);
    const QString page = QDir(folder).filePath(QStringLiteral("tgrcal.htm"));
    const QString pdf = QDir(folder).filePath(QStringLiteral("tgrcal.pdf"));
    if (error.isEmpty())
        error = WriteCalibrationPage(page, SheetOf(layout.page, target.paperOrA4()), calibration, printer);
    if (error.isEmpty() && !printer.isEmpty()) {
        const QDeadlineTimer deadline(std::chrono::seconds{std::max(1, automationTimeout())});
        error = RenderPageToPdf(page, pdf, deadline, 1);
        if (error.isEmpty()) {
            if (PrintFileOnCups(printer, pdf, false, QStringLiteral("דף כיול"), deadline, &error)) {
                setMessage(QStringLiteral("דף הכיול נשלח למדפסת %1").arg(printer));
                return;
            }
            error = keptPdfMessage(error, pdf);
        }
    } else if (error.isEmpty() && m_services.pages->showPage(page, &error)) {
        return;
    }
    m_services.prompt->critical(titles::Fault, error);
}

bool MainCard::showSheetPreview(const DirectLabelLayout& layout, bool offerPrint, const QString& jobPdf)
{
    const PrintTarget target = directPrintTarget();
    const SheetGeometry sheet = SheetOf(layout.page, target.paperOrA4());
    QTemporaryDir scratch;
    QString pdf = jobPdf;
    QString error;
    if (pdf.isEmpty()) {
        // The designer's layout on the records a job would print, one sheet of them.
        if (!scratch.isValid())
            error = QStringLiteral("לא ניתן ליצור תיקייה זמנית");
        else
            error = writeFirstSheet(layout, target, scratch.path(), &pdf);
    }
    const QString png = QFileInfo(pdf).absoluteDir().filePath(QStringLiteral("tgrsheet.png"));
    if (error.isEmpty())
        error = RenderSheetPreview(pdf, png, sheet, 100, target.calibration);
    if (!error.isEmpty()) {
        m_services.prompt->critical(titles::Fault, QStringLiteral("אין תצוגת גיליון: ") + error);
        return false;
    }
    FrmSheetPreview preview(png, sheet, chosenPrinter(), this);
    preview.setPrintOffered(offerPrint);
    const bool print = runDialog(preview) == QDialog::Accepted && offerPrint;
    QFile::remove(png);
    return print;
}

QString MainCard::writeFirstSheet(const DirectLabelLayout& given, const PrintTarget& target, const QString& folder,
                                  QString* pdf)
{
    DirectLabelLayout layout = given;
    layout.page.PageAutoPrint = false;
    for (LabelLineDef& line : layout.lines) {
        if (!line.UseCell)
            continue;
        if (line.FldID < 0 || line.FldID >= LabelFieldCount)
            return QStringLiteral("שורה של המדבקה אינה מוגדרת לשדה");
        line.FieldName = control<QLabel>(QStringLiteral("LblFldDesc(%1)").arg(line.FldID))->property("Tag").toString();
        line.IsPrice = control<QLabel>(QStringLiteral("LblFldName(%1)").arg(line.FldID))->property("Tag").toString()
            == QLatin1String("2");
    }
    LabelQuerySettings settings = labelQuerySettings(false);
    settings.sent.fill(true);
    const QString tempDocs = dataFile(dbfiles::TempDocs);
    if (!QFileInfo::exists(tempDocs) || !CheckItemQuery(settings).isEmpty())
        return QStringLiteral("אין רשומות מסומנות להדפסה");
    // Marked items first, else marked document lines; a sheet's worth of records.
    QString sql;
    for (int queryType : {QueryByItems, QueryByDocuments}) {
        const QString query = tagora::BuildItemQuery(settings, queryType, labelOrder());
        Database db;
        if (db.open(tempDocs, Database::OpenMode::ReadOnly))
            break;
        DbError e;
        Statement first = db.prepare(query, &e);
        if (!e && first.step() == Statement::Step::Row) {
            sql = QStringLiteral("SELECT * FROM (%1) LIMIT %2").arg(query).arg(int(layout.page.PageRows) * layout.page.PageCols);
            break;
        }
    }
    if (sql.isEmpty())
        return QStringLiteral("אין רשומות מסומנות להדפסה");
    LabelBarDef bar = layout.bar;
    bar.Resolution = target.resolution();
    if (bar.BarType >= 0) {
        ZintBarcodeLibrary library;
        for (const LabelLineDef& line : layout.lines) {
            if (line.ViewType != 1 || !line.UseCell || line.FldID < 0)
                continue;
            if (const QString why = MakeBarcodeImages(folder, line.FieldName, line.FldID, tempDocs, sql, bar, library, nullptr);
                !why.isEmpty())
                return why;
        }
    }
    const QString page = QDir(folder).filePath(QStringLiteral("tgrlab1.htm"));
    if (const QString why = CreateLabPage(page, tempDocs, sql, layout, ui->txtPriceFormat->text(), nullptr, nullptr, target);
        !why.isEmpty())
        return why;
    *pdf = QDir(folder).filePath(QStringLiteral("tgrlab1.pdf"));
    return RenderPageToPdf(page, *pdf, automationTimeout());
}

PrintTarget MainCard::directPrintTarget() const
{
    return directPrintTarget(chosenPrinter(), directLabelLayout());
}

PrintTarget MainCard::directPrintTarget(const QString& printer, const DirectLabelLayout& layout) const
{
    PrintTarget target;
    if (!printer.isEmpty()) {
        // Only what the printer says it holds; a printer that cannot be
        // asked is reported when the job goes to it, and the page falls
        // back to the layout's paper.
        PrinterMedia media;
        QString ignored;
        if (QueryPrinterMedia(printer, std::min(automationTimeout(), 10), &media, &ignored)) {
            target.paper = media.paper;
            target.dpi = media.dpi;
        }
        target.calibration = LoadCalibration(printer, *m_services.settings);
    }
    const LabelPageDef& page = layout.page;
    if (target.paper.isEmpty() && page.PaperWidth > 0 && page.PaperHeight > 0)
        target.paper = QSizeF(page.PaperWidth, page.PaperHeight);
    return target;
}

QVector<PreviewField> MainCard::previewRecord() const
{
    QVector<PreviewField> fields;
    for (int k = 0; k < LabelFieldCount; ++k) {
        const QString name = control<QLabel>(QStringLiteral("LblFldDesc(%1)").arg(k))->property("Tag").toString();
        const bool price
            = control<QLabel>(QStringLiteral("LblFldName(%1)").arg(k))->property("Tag").toString() == QLatin1String("2");
        QVariant sample = QStringLiteral("1234567890");
        if (price)
            sample = 12.5;
        else if (name.compare(QLatin1String("VNItemName"), Qt::CaseInsensitive) == 0)
            sample = QStringLiteral("פריט לדוגמה");
        fields.push_back({name, price, sample});
    }
    fields.push_back({QStringLiteral("CoinSign"), false, QStringLiteral("₪")});
    // Every field is read, sent or not: a line may be set to a field the tab
    // does not send yet, and the job will send it.
    LabelQuerySettings settings = labelQuerySettings(false);
    settings.sent.fill(true);
    const QString tempDocs = dataFile(dbfiles::TempDocs);
    // Only what is there is read: the preview never makes or repairs a file.
    if (!QFileInfo::exists(tempDocs) || !CheckItemQuery(settings).isEmpty())
        return fields;
    Database db;
    if (db.open(tempDocs, Database::OpenMode::ReadOnly))
        return fields;
    // The record the job prints first: in the job's order, past records
    // without copies.
    const uchar order = labelOrder();
    for (int queryType : {QueryByItems, QueryByDocuments}) {
        DbError e;
        Statement first = db.prepare(tagora::BuildItemQuery(settings, queryType, order), &e);
        const int copies = first.columnIndex(QStringLiteral("Copies"));
        while (!e && first.step() == Statement::Step::Row) {
            if (copies >= 0 && !(NullToDouble(first.value(copies)) >= 1))
                continue;
            for (PreviewField& f : fields) {
                if (const int column = first.columnIndex(f.name); column >= 0)
                    f.value = first.value(column);
            }
            return fields;
        }
    }
    return fields;
}

} // namespace tagora
