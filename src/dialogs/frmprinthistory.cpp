/*
 * Lists print-log jobs that match a filter, shows the chosen job's records, and hands that job, or
 * its checked records with copies, to the caller's reprint callback. The constructor wires the
 * grids and buttons and then calls showJobs(m_filter). showJobs reads the job list and selects its
 * first row, and showRecords then reads that job in full into m_current, which reprint and
 * copiesEdited work from. m_filling is set while code fills a grid, so the grids' own change
 * signals do nothing during a refill. A filter replaces m_filter only after every box has been
 * checked.
 */
#include "dialogs/frmprinthistory.h"

#include "labels/reprint.h"
#include "localdb/printlog.h"
#include "platform/datebox.h"
#include "platform/prompt.h"

#include "ui_frmprinthistory.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QTableWidgetItem>

namespace tagora {

namespace {
// The enumerator values are the grid column indices that setItem uses, so their order must match
// the grid's columns.
enum JobColumn { JobId, JobWhen, JobUser, JobRoad, JobWhere, JobCounts, JobOutcomeColumn, JobReprintOf };
enum RecordColumn { RecChosen, RecFile, RecDocument, RecLine, RecItem, RecValues, RecCopies };
// Largest copies count a record may be given by typing.
constexpr long long kMaxCopies = 32767;

// Cells made here are enabled and selectable but not editable, because ItemIsEditable is not among
// the flags.
QTableWidgetItem* cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// Paths and values read left to right inside the right-to-left grid.
QString leftToRight(const QString& text)
{
    // Wraps the text in the Unicode left-to-right isolate and pop-isolate marks. Empty text is
    // returned as it is, so blank cells get no invisible characters.
    return text.isEmpty() ? text : QChar(0x2066) + text + QChar(0x2069);
}

// Where the labels went, as one text: the queue, the raw printer, the journal or the files kept.
QString whereTo(const LoggedJob& job)
{
    // Where the labels went is taken in this order: printer, host, journal, files, page. For
    // example, printer P with queue jobs 12 and 13 gives "P (12, 13)", and P with none gives just
    // "P".
    if (!job.printer.isEmpty()) {
        QStringList numbers;
        for (int n : job.cupsJobs)
            numbers << QString::number(n);
        return numbers.isEmpty() ? job.printer : QStringLiteral("%1 (%2)").arg(job.printer, numbers.join(QStringLiteral(", ")));
    }
    if (!job.host.isEmpty())
        return job.host;
    if (!job.journal.isEmpty())
        return job.journal;
    if (!job.files.isEmpty())
        return job.files.join(QStringLiteral(", "));
    return job.page;
}
} // namespace

// Failed carries the count of records reached. HandingOff, and any value not listed, falls through
// to the "not known whether delivered" text.
QString FrmPrintHistory::OutcomeText(const LoggedJob& job)
{
    switch (job.outcome) {
    case JobOutcome::Printed: return QStringLiteral("הודפס");
    case JobOutcome::Shown: return QStringLiteral("נפתח בדפדפן");
    case JobOutcome::Failed: return QStringLiteral("נכשל אחרי %1 רשומות").arg(job.reached);
    case JobOutcome::HandingOff: break;
    }
    return QStringLiteral("לא ידוע אם נמסר");
}

FrmPrintHistory::FrmPrintHistory(const QString& dataFolder, Reprinting reprinting, std::shared_ptr<Prompt> prompt,
                                 QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::FrmPrintHistoryForm>())
    , m_logPath(PrintLog::pathIn(dataFolder))
    , m_reprinting(std::move(reprinting))
    , m_prompt(prompt ? std::move(prompt) : std::make_shared<MessageBoxPrompt>(this))
{
    ui->setupUi(this);
    AddCalendarButton(ui->txtFromDate);
    AddCalendarButton(ui->txtToDate);
    ui->cmbPrinter->addItems(m_reprinting.printers);
    // findText gives -1 when the general tab's printer is not in the list, which leaves the box
    // with no current item.
    ui->cmbPrinter->setCurrentIndex(ui->cmbPrinter->findText(m_reprinting.printer));
    for (QTableWidget* grid : {ui->grdJobs, ui->grdRecords}) {
        grid->verticalHeader()->hide();
        grid->horizontalHeader()->setStretchLastSection(false);
    }
    ui->grdJobs->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(ui->cmdFilter, &QPushButton::clicked, this, &FrmPrintHistory::cmdFilter_Click);
    connect(ui->cmdReprintJob, &QPushButton::clicked, this, [this] { reprint(false); });
    connect(ui->cmdReprintChosen, &QPushButton::clicked, this, [this] { reprint(true); });
    connect(ui->cmdClose, &QPushButton::clicked, this, &QDialog::accept);
    // Only the new current row is taken from the signal, and each change of row reloads the
    // records.
    connect(ui->grdJobs, &QTableWidget::currentCellChanged, this, [this](int row) { showRecords(row); });
    // cellChanged also fires when code sets items, which is why copiesEdited checks m_filling.
    connect(ui->grdRecords, &QTableWidget::cellChanged, this, &FrmPrintHistory::copiesEdited);
    // With autoDefault off, pressing Enter in a text box does not press a button.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);
    showJobs(m_filter);
}

FrmPrintHistory::~FrmPrintHistory() = default;

void FrmPrintHistory::cmdFilter_Click()
{
    HistoryFilter f;
    // An empty box is accepted and leaves the day unset. Any other text must give a valid date, or
    // an error is shown.
    const auto date = [this](QLineEdit* box, QDate* day) {
        if (box->text().trimmed().isEmpty())
            return true;
        *day = DateOfBox(box->text().trimmed());
        if (day->isValid())
            return true;
        m_prompt->critical(titles::Fault, QStringLiteral("התאריך '%1' אינו תאריך").arg(box->text()));
        return false;
    };
    // Because of short-circuiting, a bad from-date stops before the to-date is checked, so only
    // one message appears.
    if (!date(ui->txtFromDate, &f.from) || !date(ui->txtToDate, &f.to))
        return;
    if (const QString number = ui->txtDocNumber->text().trimmed(); !number.isEmpty()) {
        bool ok = false;
        f.docNumber = number.toLongLong(&ok);
        // Text such as "0", "-5" or "12a" is refused, and the old filter stays.
        if (!ok || f.docNumber <= 0) {
            m_prompt->critical(titles::Fault, QStringLiteral("מספר המסמך '%1' אינו מספר שלם").arg(number));
            return;
        }
    }
    f.itemKey = ui->txtItemKey->text().trimmed();
    // The filter is stored only after every check passes, so the reload after a reprint uses the
    // last good filter.
    m_filter = f;
    showJobs(m_filter);
}

void FrmPrintHistory::showJobs(const HistoryFilter& filter)
{
    DbError e;
    // On a read error the message is shown, and the grid shows whatever ListJobs returned.
    m_jobs = ListJobs(m_logPath, filter, &e);
    if (e)
        m_prompt->critical(titles::Fault, e.message);
    m_filling = true;
    // Setting the row count to 0 first drops every old item before the new rows are made.
    ui->grdJobs->setRowCount(0);
    ui->grdJobs->setRowCount(int(m_jobs.size()));
    for (int row = 0; row < int(m_jobs.size()); ++row) {
        const LoggedJob& j = m_jobs[size_t(row)];
        ui->grdJobs->setItem(row, JobId, cell(QString::number(j.id)));
        ui->grdJobs->setItem(row, JobWhen, cell(j.when.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))));
        ui->grdJobs->setItem(row, JobUser, cell(j.user));
        ui->grdJobs->setItem(row, JobRoad, cell(j.road));
        ui->grdJobs->setItem(row, JobWhere, cell(leftToRight(whereTo(j))));
        // Labels over records, for example "6 / 2".
        ui->grdJobs->setItem(row, JobCounts, cell(QStringLiteral("%1 / %2").arg(j.labelCount).arg(j.recordCount)));
        ui->grdJobs->setItem(row, JobOutcomeColumn, cell(OutcomeText(j)));
        ui->grdJobs->setItem(row, JobReprintOf, cell(j.reprintOf > 0 ? QString::number(j.reprintOf) : QString()));
    }
    ui->grdJobs->resizeColumnsToContents();
    ui->grdJobs->horizontalHeader()->setSectionResizeMode(JobWhere, QHeaderView::Stretch);
    m_filling = false;
    // showRecords is also called directly, so the records follow even when the current cell does
    // not change. An empty list gives row -1, which clears the records.
    ui->grdJobs->setCurrentCell(m_jobs.empty() ? -1 : 0, 0);
    showRecords(m_jobs.empty() ? -1 : 0);
}

void FrmPrintHistory::showRecords(int row)
{
    if (m_filling)
        return;
    // Resetting m_current first means that no row, or a failed read, leaves id 0, which reprint
    // refuses.
    m_current = LoggedJob();
    if (row >= 0 && row < int(m_jobs.size())) {
        PrintLog log;
        DbError e = log.open(m_logPath);
        if (!e)
            e = log.read(m_jobs[size_t(row)].id, &m_current);
        if (e)
            m_prompt->critical(titles::Fault, e.message);
    }
    // Set here so the setItem calls below do not reach copiesEdited.
    m_filling = true;
    ui->grdRecords->setRowCount(0);
    ui->grdRecords->setRowCount(int(m_current.records.size()));
    for (int r = 0; r < int(m_current.records.size()); ++r) {
        const LoggedRecord& rec = m_current.records[size_t(r)];
        auto* chosen = new QTableWidgetItem();
        chosen->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        chosen->setCheckState(Qt::Unchecked);
        ui->grdRecords->setItem(r, RecChosen, chosen);
        // The file's name; the whole path where the pointer rests on it.
        const QString name = leftToRight(QFileInfo(rec.labelFile).fileName());
        // Header records show "(כותרת)" after the file name.
        QTableWidgetItem* file = cell(rec.header ? QStringLiteral("%1 (כותרת)").arg(name) : name);
        file->setToolTip(rec.labelFile);
        ui->grdRecords->setItem(r, RecFile, file);
        // A document number of 0 or less, or a negative line number, shows as an empty cell.
        ui->grdRecords->setItem(r, RecDocument, cell(rec.docNumber > 0 ? QString::number(rec.docNumber) : QString()));
        ui->grdRecords->setItem(r, RecLine, cell(rec.lineNum >= 0 ? QString::number(rec.lineNum) : QString()));
        ui->grdRecords->setItem(r, RecItem, cell(rec.itemKey));
        QStringList values;
        // Each value becomes name=value, and they are joined with "; ", for example "price=5;
        // size=L".
        for (const auto& [name, value] : rec.values)
            values << leftToRight(QStringLiteral("%1=%2").arg(name, value));
        ui->grdRecords->setItem(r, RecValues, cell(values.join(QStringLiteral("; "))));
        // Copies is the only editable column, and it starts with the logged count.
        auto* copies = new QTableWidgetItem(QString::number(rec.copies));
        copies->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        ui->grdRecords->setItem(r, RecCopies, copies);
    }
    ui->grdRecords->resizeColumnsToContents();
    ui->grdRecords->horizontalHeader()->setSectionResizeMode(RecValues, QHeaderView::Stretch);
    m_filling = false;
}

void FrmPrintHistory::copiesEdited(int row, int column)
{
    // Only user edits to the copies column of a loaded record are handled.
    if (m_filling || column != RecCopies || row < 0 || row >= int(m_current.records.size()))
        return;
    QTableWidgetItem* item = ui->grdRecords->item(row, column);
    bool ok = false;
    const long long n = item->text().trimmed().toLongLong(&ok);
    // For example, "3" checks the row and "0" unchecks it. "40000" or "x" is refused and put back
    // to the logged count.
    if (ok && n >= 0 && n <= kMaxCopies) {
        // Copies typed for a record choose it.
        m_filling = true;
        ui->grdRecords->item(row, RecChosen)->setCheckState(n > 0 ? Qt::Checked : Qt::Unchecked);
        m_filling = false;
        return;
    }
    m_prompt->critical(titles::Fault, QStringLiteral("מספר העותקים '%1' אינו מספר שלם בין 0 ל-%2").arg(item->text()).arg(kMaxCopies));
    m_filling = true;
    // m_filling stops this reset from re-entering copiesEdited.
    item->setText(QString::number(m_current.records[size_t(row)].copies));
    m_filling = false;
}

void FrmPrintHistory::reprint(bool chosen)
{
    if (m_current.id == 0) {
        m_prompt->critical(titles::Fault, QStringLiteral("לא נבחרה עבודה"));
        return;
    }
    // A non-empty result is the reason the job may not be sent again.
    if (const QString refusal = ReprintRefusal(m_current); !refusal.isEmpty()) {
        m_prompt->critical(titles::Fault, refusal);
        return;
    }
    // Left empty when the whole job is sent; the callback takes an empty list as the job as it
    // was.
    std::vector<long long> copies;
    if (chosen) {
        bool any = false;
        for (int r = 0; r < int(m_current.records.size()); ++r) {
            const bool on = ui->grdRecords->item(r, RecChosen)->checkState() == Qt::Checked;
            // There is one entry per record, in record order, and 0 for an unchecked row. Text
            // that does not convert also gives 0.
            copies.push_back(on ? ui->grdRecords->item(r, RecCopies)->text().trimmed().toLongLong() : 0);
            any = any || copies.back() > 0;
        }
        // Checked rows whose copies are all 0 count as none chosen.
        if (!any) {
            m_prompt->critical(titles::Fault, QStringLiteral("לא סומנו רשומות עם עותקים להדפסה חוזרת"));
            return;
        }
    }
    // With no callback set, the list is only reloaded.
    if (m_reprinting.reprint)
        m_reprinting.reprint(m_current, copies, ui->cmbPrinter->currentText());
    // The reprint is a job of its own: it heads the list.
    showJobs(m_filter);
}

} // namespace tagora
