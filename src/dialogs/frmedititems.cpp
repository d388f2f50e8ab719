/*
 * Shows the items table of the items database in an editable grid, filtered and sorted by what the
 * user picks in the search and sort boxes. editItemsQuery turns those choices into SQL text plus
 * one bound parameter. cmdShowItems_Click runs that query through the BoundTableModel and then
 * re-lays the grid for the text direction given at construction. Adding an item reloads the list,
 * inserts a row under a fixed placeholder key and moves the cursor onto it. Deletions and failed
 * writes are reported through the Prompt, which becomes a MessageBoxPrompt when none is supplied.
 */
#include "dialogs/frmedititems.h"

#include "dialogs/boundgrid.h"
#include "localdb/schema.h"
#include "platform/platformdefaults.h"
#include "platform/prompt.h"

#include "ui_frmedititems.h"

#include <algorithm>

namespace tagora {

namespace {
// Only these names reach the query text; what the user types goes in as a value.
const char* const kItemFields[] = {"ItemKey", "ItemName", "BarCode"};
// Must equal the number of names in kItemFields, because both bounds checks in editItemsQuery
// index that array with it.
constexpr int kItemFieldCount = 3;
// Every added item starts with this key, and cmdAddAccount_Click finds the new row again by it.
const QString kNewItemKey = QStringLiteral("00000000");
} // namespace

// Search and sort positions outside 0..2 are ignored. For example, searchField 1 with value "a_b"
// appends " And ItemName LIKE ? ESCAPE '\'" with the parameter "%a\_b%", so only names holding the
// literal text a_b match.
BoundQuery editItemsQuery(int searchField, const QString& value, int sortField, bool descending)
{
    BoundQuery q;
    // (1>0) is always true, so each optional condition can be appended with And without checking
    // whether one came before it.
    q.sql = QStringLiteral("SELECT ItemKey, ItemName, FName, ItemSort, Unit, Local, BarCode, Price, Coin FROM tItems Where (1>0)");
    // An empty search value adds no condition, so every item is listed.
    if (searchField >= 0 && searchField < kItemFieldCount && !value.isEmpty()) {
        // LIKE's own wildcards in the typed text are escaped, so they match themselves.
        QString v = value;
        // The backslash is doubled first; doing it after % and _ would also double the backslashes
        // just put in front of them.
        v.replace(QLatin1String("\\"), QLatin1String("\\\\"))
            .replace(QLatin1String("%"), QLatin1String("\\%"))
            .replace(QLatin1String("_"), QLatin1String("\\_"));
        q.sql += QStringLiteral(" And %1 LIKE ? ESCAPE '\\'").arg(QLatin1String(kItemFields[searchField]));
        q.params << QStringLiteral("%") + v + QStringLiteral("%");
    }
    // A sort position outside the list, such as -1 when the sort box has nothing chosen, falls
    // back to ItemKey ascending, and the descending flag is then ignored.
    if (sortField >= 0 && sortField < kItemFieldCount)
        q.sql += QStringLiteral(" Order By ") + QLatin1String(kItemFields[sortField])
            + (descending ? QStringLiteral(" DESC") : QString());
    else
        q.sql += QStringLiteral(" Order By ItemKey");
    return q;
}

// itemTextRtl only sets the grid's layout direction, through RearrangeItems.
FrmEditItems::FrmEditItems(const QString& dataFolder, bool itemTextRtl, std::shared_ptr<Prompt> prompt, QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::FrmEditItemsForm>())
    , m_model(new BoundTableModel(this))
    , m_itemTextRtl(itemTextRtl)
    , m_prompt(prompt ? std::move(prompt) : std::make_shared<MessageBoxPrompt>(this))
{
    ui->setupUi(this);
    using K = BoundColumn::Kind;
    // All these columns share the Text kind, the fourth argument true and kAlignRightCentre; only
    // Price is built separately, as a Decimal.
    auto text = [&](const char* field, const QString& header) {
        return boundColumn(QString::fromLatin1(field), header, K::Text, true, kAlignRightCentre);
    };
    // ItemKey is the key column of tItems; column 0 is an unnamed text column that is hidden
    // below.
    m_model->setSource(joinDataPath(dataFolder, dbfiles::Items), QStringLiteral("tItems"), {QStringLiteral("ItemKey")},
                       {boundColumn(QString(), QString(), K::Text),
                        text("ItemKey", QStringLiteral("מפתח פריט")),
                        text("ItemName", QStringLiteral("שם פריט")),
                        text("FName", QStringLiteral("שם לועזי")),
                        text("ItemSort", QStringLiteral("מיון")),
                        text("Unit", QStringLiteral("מידה")),
                        text("Local", QStringLiteral("איתור")),
                        text("BarCode", QStringLiteral("בר-קוד")),
                        boundColumn(QStringLiteral("Price"), QStringLiteral("מחיר"), K::Decimal, true),
                        text("Coin", QStringLiteral("מטבע"))});
    ui->VSEditItems->setBoundModel(m_model);
    ui->VSEditItems->setColumnHidden(0, true);
    connect(m_model, &BoundTableModel::writeFailed, this,
            [this](const QString& message) { m_prompt->critical(titles::Error, message); });
    connect(ui->cmdShowItems, &QPushButton::clicked, this, &FrmEditItems::cmdShowItems_Click);
    connect(ui->cmdAddAccount, &QPushButton::clicked, this, &FrmEditItems::cmdAddAccount_Click);
    connect(ui->DelAccountDef, &QPushButton::clicked, this, &FrmEditItems::DelAccountDef_Click);
    connect(ui->cmdClose, &QPushButton::clicked, this, &QDialog::accept);
    // Enter in the search box runs the same search as the show button.
    connect(ui->txtItmSearchValue, &QLineEdit::returnPressed, this, &FrmEditItems::cmdShowItems_Click);
    // No button can become the dialog's default, so Enter in the search box is not also taken by a
    // button.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);
    for (QComboBox* box : findChildren<QComboBox*>())
        box->setCurrentIndex(0);
    RearrangeItems();
}

FrmEditItems::~FrmEditItems() = default;

void FrmEditItems::RearrangeItems()
{
    ui->VSEditItems->setLayoutDirection(m_itemTextRtl ? Qt::RightToLeft : Qt::LeftToRight);
    ui->VSEditItems->sizeColumns();
}

void FrmEditItems::cmdShowItems_Click()
{
    const BoundQuery q = editItemsQuery(ui->cmbItmSearchBy->currentIndex(), ui->txtItmSearchValue->text(),
                                        ui->cmbItmSortBy->currentIndex(), ui->cmbItmSortOrder->currentIndex() == 1);
    // RearrangeItems runs only when setQuery reports success.
    if (m_model->setQuery(q.sql, q.params))
        RearrangeItems();
}

void FrmEditItems::cmdAddAccount_Click()
{
    // The current search is run again first, so the new row is looked for among freshly loaded
    // rows.
    cmdShowItems_Click();
    if (!m_model->addRecord({{QStringLiteral("ItemKey"), kNewItemKey},
                             {QStringLiteral("ItemName"), QStringLiteral("פריט חדש")},
                             {QStringLiteral("Coin"), 21}})) {
        // A duplicate key means an earlier new item still holds kNewItemKey, and the user is told
        // to give it its own key. Any other failure shows the model's last error text.
        if (m_model->lastWasDuplicateKey())
            m_prompt->message(PromptIcon::Exclamation, titles::Attention,
                              QStringLiteral("כבר קיים פריט חדש במפתח %1. יש לתת לו מפתח משלו לפני הוספת פריט נוסף.")
                                  .arg(kNewItemKey));
        else
            m_prompt->critical(titles::Error, QStringLiteral("הפריט לא נוסף: ") + m_model->lastError());
        return;
    }
    RearrangeItems();
    // The new item may sort anywhere among those shown; it is the one to type into.
    for (int r = 0; r < m_model->rowCount(); ++r)
        if (m_model->value(r, QStringLiteral("ItemKey")).toString() == kNewItemKey) {
            ui->VSEditItems->setCurrentRowIndex(r);
            return;
        }
    // If no shown row has the placeholder key, for example because the search filters it out, the
    // cursor goes to the last row; with no rows this passes -1.
    ui->VSEditItems->setCurrentRowIndex(m_model->rowCount() - 1);
}

void FrmEditItems::DelAccountDef_Click()
{
    // DeleteCurrentRecord handles the confirmation, the deletion and the failure message, using
    // the two texts given here.
    DeleteCurrentRecord(*ui->VSEditItems, *m_model, *m_prompt, QStringLiteral("למחוק את הפריט?"), QStringLiteral("הפריט לא נמחק: "));
}

} // namespace tagora
