/*
 * Edits the alternate keys of tAlterKeys, whose rows are found by AccountKey and ItemKey together,
 * through a bound grid. The user picks two field/value filters and a sort order; alterKeysQuery
 * turns them into query text with the typed values passed as parameters. The dialog can also set
 * one alternate barcode on all selected rows in one write, delete the current row, and print the
 * list. Printing lays the rows out on an off-screen grid of their own and renders it page by page.
 */
#include "dialogs/frmalteritems.h"

#include "dialogs/boundgrid.h"
#include "localdb/schema.h"
#include "platform/namedcontrols.h"
#include "platform/platformdefaults.h"
#include "platform/printdialog.h"
#include "platform/prompt.h"

#include "ui_frmalteritems.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPrinter>

#include <algorithm>

namespace tagora {

namespace {
// The fields of the lists, in the lists' order. Only these names ever reach
// the query text; what the user types goes in as values.
const char* const kAlterFields[] = {"AccountKey", "ItemKey", "AlterNum", "AlterBar"};
// Must equal the length of kAlterFields, since every index check in alterKeysQuery relies on it.
constexpr int kAlterFieldCount = 4;
} // namespace

// Each filter is (index into kAlterFields, value); an index out of range or an empty value is
// skipped, and the always-true "(1>0)" lets each filter start with " And". Example: filters
// {(1,"A12"), (3,"")} with sort 2 descending give "... Where (1>0) And ItemKey = ? Order By
// AlterNum DESC, ItemKey" with the params ["A12"].
BoundQuery alterKeysQuery(const QVector<QPair<int, QString>>& filters, int sortField, bool descending)
{
    BoundQuery q;
    q.sql = QStringLiteral("Select AccountKey, ItemKey, AlterNum, AlterBar From tAlterKeys Where (1>0)");
    for (const auto& [field, value] : filters) {
        if (field < 0 || field >= kAlterFieldCount || value.isEmpty())
            continue;
        q.sql += QStringLiteral(" And %1 = ?").arg(QLatin1String(kAlterFields[field]));
        q.params << value;
    }
    // An out-of-range sort index, such as -1 from a combo box with nothing chosen, falls back to
    // ordering by AccountKey, ItemKey.
    if (sortField >= 0 && sortField < kAlterFieldCount)
        q.sql += QStringLiteral(" Order By ") + QLatin1String(kAlterFields[sortField])
            + (descending ? QStringLiteral(" DESC") : QString()) + QStringLiteral(", ItemKey");
    else
        q.sql += QStringLiteral(" Order By AccountKey, ItemKey");
    return q;
}

FrmAlterItems::FrmAlterItems(const QString& dataFolder, std::shared_ptr<Prompt> prompt,
                             std::shared_ptr<PrintDialogProvider> printDialog, QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::FrmAlterItemsForm>())
    , m_model(new BoundTableModel(this))
    , m_prompt(prompt ? std::move(prompt) : std::make_shared<MessageBoxPrompt>(this))
    , m_printDialog(printDialog ? std::move(printDialog) : std::make_shared<WidgetPrintDialog>(this))
{
    ui->setupUi(this);
    // Gives the indexed controls the "name(i)" names that CmdShowAlterKeys_Click looks up with
    // findChild.
    renameIndexedControls(this);
    using K = BoundColumn::Kind;
    m_model->setSource(joinDataPath(dataFolder, dbfiles::Items), QStringLiteral("tAlterKeys"),
                       {QStringLiteral("AccountKey"), QStringLiteral("ItemKey")},
                       {boundColumn(QString(), QString(), K::Text),
                        boundColumn(QStringLiteral("AccountKey"), QStringLiteral("קוד כרטיס"), K::Text, true, kAlignRightCentre),
                        boundColumn(QStringLiteral("ItemKey"), QStringLiteral("מפתח פריט"), K::Text, true, kAlignRightCentre),
                        boundColumn(QStringLiteral("AlterNum"), QStringLiteral("מפתח חליפי"), K::Text, true, kAlignRightCentre),
                        boundColumn(QStringLiteral("AlterBar"), QStringLiteral("בר-קוד חליפי"), K::Text, true, kAlignRightCentre)});
    ui->VSAlterKeys->setBoundModel(m_model);
    ui->VSAlterKeys->setColumnHidden(0, true);
    connect(m_model, &BoundTableModel::writeFailed, this,
            [this](const QString& message) { m_prompt->critical(titles::Error, message); });
    connect(ui->CmdShowAlterKeys, &QPushButton::clicked, this, &FrmAlterItems::CmdShowAlterKeys_Click);
    connect(ui->cmdSetAltBar, &QPushButton::clicked, this, &FrmAlterItems::cmdSetAltBar_Click);
    connect(ui->cmdDelAlterKey, &QPushButton::clicked, this, &FrmAlterItems::cmdDelAlterKey_Click);
    connect(ui->cmdPrintAltKeys, &QPushButton::clicked, this, &FrmAlterItems::cmdPrintAltKeys_Click);
    connect(ui->cmdClose, &QPushButton::clicked, this, &QDialog::accept);
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);
    // Each filter field, the sort field and the sort order start at their first entry; for the
    // sort order, index 0 means ascending.
    for (QComboBox* box : findChildren<QComboBox*>())
        box->setCurrentIndex(0);
    RearrangeAlterItems();
}

FrmAlterItems::~FrmAlterItems() = default;

void FrmAlterItems::RearrangeAlterItems()
{
    ui->VSAlterKeys->sizeColumns();
}

void FrmAlterItems::CmdShowAlterKeys_Click()
{
    QVector<QPair<int, QString>> filters;
    for (int i = 0; i < 2; ++i) {
        auto* by = findChild<QComboBox*>(QStringLiteral("cmbAltSearchBy(%1)").arg(i));
        auto* value = findChild<QLineEdit*>(QStringLiteral("txtAltSearchValue(%1)").arg(i));
        filters.push_back({by->currentIndex(), value->text()});
    }
    // Sort-order index 1 means descending; any other index means ascending.
    const BoundQuery q = alterKeysQuery(filters, ui->cmbAltSortBy->currentIndex(), ui->cmbAltSortOrder->currentIndex() == 1);
    // A query that fails leaves the lines shown before.
    if (m_model->setQuery(q.sql, q.params))
        RearrangeAlterItems();
}

void FrmAlterItems::cmdSetAltBar_Click()
{
    // An empty barcode writes nothing, so it cannot clear AlterBar on the selected rows.
    const QString bar = ui->txtAltBarCode->text();
    if (bar.isEmpty())
        return;
    QVector<int> rows;
    for (const QModelIndex& i : ui->VSAlterKeys->selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    // All of them or none: setField writes in one transaction and reports a failure.
    m_model->setField(rows, QStringLiteral("AlterBar"), bar);
}

void FrmAlterItems::cmdDelAlterKey_Click()
{
    DeleteCurrentRecord(*ui->VSAlterKeys, *m_model, *m_prompt, QStringLiteral("למחוק את השורה?"), QStringLiteral("השורה לא נמחקה: "));
}

void FrmAlterItems::cmdPrintAltKeys_Click()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("מפתחות חליפיים"));
    if (!m_printDialog->setUp(printer))
        return;
    // The rows are drawn by a grid of their own, off the screen and as large
    // as all of them, with every column as wide as its texts: what the screen
    // shows (a stretched column, a part scrolled away, a dialog not laid out
    // yet) never decides what reaches the paper.
    BoundGrid sheet;
    // The grid never appears, but show() still lays it out, so its columns and header get real
    // sizes.
    sheet.setAttribute(Qt::WA_DontShowOnScreen);
    sheet.setLayoutDirection(ui->VSAlterKeys->layoutDirection());
    sheet.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sheet.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QHeaderView* header = sheet.horizontalHeader();
    // No stretched last section, so the summed column widths below are the grid's true width.
    header->setStretchLastSection(false);
    sheet.setBoundModel(m_model);
    int width = 0;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        sheet.setColumnHidden(c, ui->VSAlterKeys->isColumnHidden(c));
        if (!sheet.isColumnHidden(c))
            width += sheet.columnWidth(c);
    }
    const int rows = m_model->rowCount();
    const int rowHeight = sheet.verticalHeader()->defaultSectionSize();
    const int frame = sheet.frameWidth();
    // Sized to hold every row, so the viewport can render any of them without scrolling. Example:
    // a header of 25, 3 rows of 30 and a frame of 1 give a height of 25 + 90 + 2 = 117.
    sheet.resize(width + 2 * frame, header->sizeHint().height() + rowHeight * rows + 2 * frame);
    sheet.show();
    // Read after show(), once the header has been laid out.
    const int headerHeight = header->height();

    QPainter painter;
    if (!painter.begin(&printer)) {
        m_prompt->critical(titles::Error, QStringLiteral("לא ניתן להדפיס: ") + printer.outputFileName());
        return;
    }
    // The printable area in the printer's device pixels, which is the unit for the scale and
    // offsets below.
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    // The screen's size on paper, smaller only when the page is narrower.
    const double scale = std::min(page.width() / std::max(width, 1), 1.0 * printer.resolution() / sheet.logicalDpiX());
    // A right-to-left list starts at the right edge, as it reads.
    const double left = sheet.isRightToLeft() ? page.width() - width * scale : 0.0;
    // Counted in unscaled pixels. Example: a page 13000 high at scale 12.5 gives 1040, minus a
    // 25-pixel header gives 1015, and at 30 pixels a row that is 33 rows; never fewer than 1.
    const int rowsPerPage = std::max(1, int((page.height() / scale - headerHeight) / rowHeight));
    // An empty list still prints one page carrying the header.
    for (int first = 0; first < std::max(rows, 1); first += rowsPerPage) {
        if (first > 0)
            printer.newPage();
        painter.save();
        // Translated before scaling, so left stays in page pixels.
        painter.translate(left, 0);
        painter.scale(scale, scale);
        const int count = std::min(rowsPerPage, rows - first);
        header->render(&painter, QPoint(0, 0));
        if (count > 0)
            sheet.viewport()->render(&painter, QPoint(0, headerHeight),
                                     QRegion(0, first * rowHeight, width, count * rowHeight));
        painter.restore();
    }
    painter.end();
}

} // namespace tagora
