/*
 * Edits the account definitions of tAccountDef in the local items database through a bound grid,
 * where each row ties an account key to a price list, two label files and a check field with its
 * length. The price lists are fetched from the ERP by FillCmbPriceFieldInGrid before the dialog is
 * built; with none, that column takes a typed number. The two file columns draw a "..." button
 * through FileCellDelegate, whose click runs chooseLabelFile, which stores the chosen file through
 * the model's setData. That way it is written and checked like a typed edit, and a failed write
 * reaches the user through the prompt.
 */
#include "dialogs/frmaccdef.h"

#include "dialogs/boundgrid.h"
#include "erp/odbc.h"
#include "erp/textconv.h"
#include "labels/labelprograms.h"
#include "localdb/schema.h"
#include "platform/filedialog.h"
#include "platform/platformdefaults.h"
#include "platform/prompt.h"

#include "ui_frmaccdef.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <functional>

namespace tagora {

namespace {
// Opening the dialog waits on the ERP for its price lists; a server that does
// not answer costs a short wait, then the column is simply typed.
constexpr int kPriceListTimeout = 10;
// Used both to paint the button and to test clicks, so a click counts only where the button is
// drawn.
constexpr int kCellButtonWidth = 22;

// A text cell with a "..." button at its end: the text is typed as in any
// cell, the button asks for a file.
class FileCellDelegate : public BoundItemDelegate {
public:
    // pressed receives the cell's index on a left-button release inside the button; what it opens
    // is the owner's choice.
    FileCellDelegate(QObject* parent, std::function<void(const QModelIndex&)> pressed)
        : BoundItemDelegate(parent), m_pressed(std::move(pressed))
    {
    }

    // Example: a cell from x 100 to 299 is inset to 101..298; left to right, the button spans
    // 277..298 (298 - 22 + 1 = 277), and right to left it spans 101..122.
    static QRect buttonRect(const QStyleOptionViewItem& option)
    {
        QRect r = option.rect.adjusted(1, 1, -1, -1);
        // At the cell's end in reading order: the left side on this right-to-left grid.
        return (option.widget && option.widget->isRightToLeft())
            ? QRect(r.left(), r.top(), kCellButtonWidth, r.height())
            : QRect(r.right() - kCellButtonWidth + 1, r.top(), kCellButtonWidth, r.height());
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The text keeps clear of the button.
        QStyleOptionViewItem text = option;
        const QRect button = buttonRect(option);
        // The button's side is found from its rect: right to left its left edge is the cell's left
        // + 1, so the text starts 2 pixels past it (button 101..122 gives text from 124);
        // otherwise the text ends 2 pixels before the button.
        if (button.left() <= option.rect.left() + 1)
            text.rect.setLeft(button.right() + 2);
        else
            text.rect.setRight(button.left() - 2);
        BoundItemDelegate::paint(painter, text, index);
        // No widget exists for the button; it is only painted as a style element, always enabled
        // and raised, never pressed.
        QStyleOptionButton b;
        b.rect = button;
        b.text = QStringLiteral("...");
        b.state = QStyle::State_Enabled | QStyle::State_Raised;
        QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_PushButton, &b, painter, option.widget);
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        // Only a left-button release inside the button is taken, and returning true keeps the base
        // delegate from also handling it; any other event, including clicks on the text, goes to
        // the base, so the text edits like any other cell.
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::LeftButton && buttonRect(option).contains(me->position().toPoint())) {
                m_pressed(index);
                return true;
            }
        }
        return BoundItemDelegate::editorEvent(event, model, option, index);
    }

private:
    std::function<void(const QModelIndex&)> m_pressed;
};
} // namespace

// Returns (PLIST, name) pairs, with PLIST 0 left out by the query; the name is PLDES, or PLNAME
// when that is empty, and a row with both empty is skipped. An empty connection string, a failed
// open or a failed query gives an empty list, so the constructor falls back to a typed number
// column.
ChoiceList FillCmbPriceFieldInGrid(const QString& connString)
{
    ChoiceList out;
    if (connString.isEmpty())
        return out;
    ErpConnection erp;
    QString error;
    if (!erp.open(connString, kPriceListTimeout, &error))
        return out;
    auto rs = erp.query(QStringLiteral("SELECT PLIST, PLNAME, PLDES FROM PRICELIST WHERE PLIST <> 0"), &error);
    if (!rs)
        return out;
    while (rs->next()) {
        QString name = NullTrim(rs->value(QStringLiteral("PLDES")));
        if (name.isEmpty())
            name = NullTrim(rs->value(QStringLiteral("PLNAME")));
        if (!name.isEmpty())
            out.push_back({rs->value(QStringLiteral("PLIST")).toLongLong(), ConvertErpText(name, QString())});
    }
    // A list cut short by an error offers nothing rather than part of the lists.
    if (rs->failed())
        out.clear();
    return out;
}

// The stored integers 0 to 5 are what the FldID column holds; the texts are only what the grid
// shows for them.
ChoiceList FillCmbLabelFieldInGrid()
{
    return {{0, QStringLiteral("ללא")},
            {1, QStringLiteral("מפתח פריט")},
            {2, QStringLiteral("בר-קוד")},
            {3, QStringLiteral("מפתח חליפי")},
            {4, QStringLiteral("בר-קוד חליפי")},
            {5, QStringLiteral("חליפי משורת מסמך")}};
}

// A null prompt or file provider is replaced by a default one parented to this dialog, so the rest
// of the code can always call through them.
FrmAccDef::FrmAccDef(const QString& dataFolder, int labelProgram, const ChoiceList& priceLists,
                     std::shared_ptr<Prompt> prompt, std::shared_ptr<FileDialogProvider> files, QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::FrmAccDefForm>())
    , m_model(new BoundTableModel(this))
    , m_labelProgram(labelProgram)
    , m_prompt(prompt ? std::move(prompt) : std::make_shared<MessageBoxPrompt>(this))
    , m_files(files ? std::move(files) : std::make_shared<WidgetFileDialog>(this))
    , m_fileDialog(new CommonDialog(this))
{
    ui->setupUi(this);
    m_fileDialog->setObjectName(QStringLiteral("ComDlg1"));
    m_fileDialog->setProvider(m_files.get());
    using K = BoundColumn::Kind;
    // File names from their start, where a path reads; the rest from the right.
    const Qt::Alignment start = Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter;
    // Without the ERP's lists the number is typed.
    BoundColumn price = boundColumn(QStringLiteral("PriceList"), QStringLiteral("מחירון"), priceLists.isEmpty() ? K::Number : K::Choice, true, kAlignRightCentre);
    price.choices = priceLists;
    BoundColumn field = boundColumn(QStringLiteral("FldID"), QStringLiteral("שדה בדיקה"), K::Choice, true, kAlignRightCentre);
    field.choices = FillCmbLabelFieldInGrid();
    BoundColumn length = boundColumn(QStringLiteral("FldMaxLen"), QStringLiteral("אורך"), K::Number, true, kAlignRightCentre);
    // Any typed length outside 0..32767 is refused by the model and reported through writeFailed.
    length.minimum = 0;
    length.maximum = 32767;
    // Model column 0 has no field and is hidden below, so the visible columns run 1..6;
    // chooseLabelFile's 3 and 6 and the width table use that numbering. DefID is the key the model
    // finds each row by, and the query selects it first.
    m_model->setSource(joinDataPath(dataFolder, dbfiles::Items), QStringLiteral("tAccountDef"), {QStringLiteral("DefID")},
                       {boundColumn(QString(), QString(), K::Text),
                        boundColumn(QStringLiteral("AccountKey"), QStringLiteral("קוד כרטיס"), K::Text, true, kAlignRightCentre),
                        price,
                        boundColumn(QStringLiteral("LabelName"), QStringLiteral("קובץ מדבקה"), K::Text, true, start),
                        field,
                        length,
                        boundColumn(QStringLiteral("Label2Name"), QStringLiteral("קובץ מדבקה חלופי"), K::Text, true, start)});
    ui->VSAccountDef->setBoundModel(m_model);
    ui->VSAccountDef->setColumnHidden(0, true);
    // Columns 3 and 6 are LabelName and Label2Name; each gets its own delegate parented to the
    // grid.
    for (int c : {3, 6})
        ui->VSAccountDef->setItemDelegateForColumn(
            c, new FileCellDelegate(ui->VSAccountDef, [this](const QModelIndex& i) { chooseLabelFile(i.row(), i.column()); }));
    connect(m_model, &BoundTableModel::writeFailed, this,
            [this](const QString& message) { m_prompt->critical(titles::Error, message); });
    connect(ui->cmdAddAccount, &QPushButton::clicked, this, &FrmAccDef::cmdAddAccount_Click);
    connect(ui->DelAccountDef, &QPushButton::clicked, this, &FrmAccDef::DelAccountDef_Click);
    connect(ui->cmdClose, &QPushButton::clicked, this, &QDialog::accept);
    // With auto-default off, Enter pressed while editing a cell does not click one of the dialog's
    // buttons.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);
    // The key selected too: every edit and delete finds its row by it.
    m_model->setQuery(QStringLiteral("Select DefID, AccountKey,PriceList,LabelName, FldID, FldMaxLen, Label2Name From tAccountDef"
                                     " Order By DefID"));
    // Widths after the form's, kept over every refresh:
    // file names are long and the cells have their buttons to show.
    auto widths = [this] {
        // Indexed by model column; entry 0 is never applied because column 0 is hidden.
        const int w[] = {0, 90, 120, 260, 120, 50, 260};
        for (int c = 1; c < 7; ++c)
            ui->VSAccountDef->setColumnWidth(c, w[c]);
    };
    // Connected before the first call, so the widths are set again after every reset the model
    // emits when it shows its rows again, such as after an add or a delete.
    connect(m_model, &QAbstractItemModel::modelReset, this, widths);
    widths();
    ui->VSAccountDef->setCurrentRowIndex(0);
}

FrmAccDef::~FrmAccDef() = default;

// Only the two file columns react. A cancelled choice (an empty name) leaves the cell as it was; a
// chosen one goes through setData, so it is checked and written at once like a typed value.
void FrmAccDef::chooseLabelFile(int row, int column)
{
    if (column != 3 && column != 6)
        return;
    const QString file = ChooseLabelFile(m_labelProgram, m_fileDialog, false);
    if (!file.isEmpty())
        m_model->setData(m_model->index(row, column), file, Qt::EditRole);
}

// The new record gets a placeholder account key, the platform's default label path, FldID 0 and a
// length of 0, and no alternate label. addRecord does not use writeFailed, so its failure is
// reported here with the model's reason.
void FrmAccDef::cmdAddAccount_Click()
{
    if (!m_model->addRecord({{QStringLiteral("AccountKey"), QStringLiteral("כרטיס חדש")},
                             {QStringLiteral("LabelName"), platformDefault(QStringLiteral("c:\\mylabel.lbl"))},
                             {QStringLiteral("FldID"), 0},
                             {QStringLiteral("FldMaxLen"), 0},
                             {QStringLiteral("Label2Name"), QVariant()}})) {
        m_prompt->critical(titles::Error, QStringLiteral("ההגדרה לא נוספה: ") + m_model->lastError());
        return;
    }
    // On success, the last row shown becomes current.
    ui->VSAccountDef->setCurrentRowIndex(m_model->rowCount() - 1);
}

void FrmAccDef::DelAccountDef_Click()
{
    // The delete runs only after the question is confirmed; a failure is shown with this text
    // followed by the engine's reason.
    DeleteCurrentRecord(*ui->VSAccountDef, *m_model, *m_prompt, QStringLiteral("למחוק את ההגדרה?"), QStringLiteral("ההגדרה לא נמחקה: "));
}

} // namespace tagora
