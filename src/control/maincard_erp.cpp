// The control's side of the ERP: the connection, the price lists offered,
// the item import with its public readers, and the ERP's label lists.
#include "control/maincard.h"

#include "dialogs/frmlogon.h"
#include "erp/connparams.h"
#include "erp/docimport.h"
#include "erp/textconv.h"
#include "labels/labelfields.h"
#include "localdb/conversions.h"
#include "erp/itemimport.h"
#include "erp/odbc.h"
#include "erp/platelists.h"
#include "localdb/schema.h"
#include "platform/prompt.h"
#include "platform/settingsstore.h"

#include "ui_maincard.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>

#include <cmath>

namespace tagora {

namespace {
// Passed as the timeout to ErpConnection::open; only TestConnection uses it.
constexpr int kTestTimeout = 10;

// Host-style truth for the public readers: true becomes -1 and false 0, so a caller testing for
// nonzero sees success, and ImportItemsByDocs returns -1 on the same terms.
short fromBool(bool ok)
{
    return ok ? -1 : 0;
}

// An invalid or null variant becomes an empty string, so a missing range bound reaches the readers
// as empty text rather than as the text of a null.
QString text(const QVariant& v)
{
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}
} // namespace

void MainCard::LoadConnParams()
{
    tagora::LoadConnParams(*m_services.settings);
}

// An empty connection string is reported without trying to open anything; otherwise a throwaway
// connection is opened with kTestTimeout, success returns quietly, and failure shows the text that
// open wrote into error.
bool MainCard::TestConnection()
{
    const QString conn = currentConnString();
    ErpConnection erp;
    QString error;
    if (conn.isEmpty())
        error = QStringLiteral("סוג ההתחברות אינו מוגדר");
    else if (erp.open(conn, kTestTimeout, &error))
        return true;
    m_services.prompt->critical(titles::Fault, error);
    return false;
}

// The list is emptied before reading, so a failed or empty read leaves it empty; the error text is
// collected but not shown. Each entry carries its price-list number as item data, which
// priceListNumber reads back.
void MainCard::FillCmbPriceField()
{
    QComboBox* list = ui->cmbPriceField;
    list->clear();
    QString error;
    for (const PriceField& f : ReadPriceFields(currentConnString(), &error))
        list->addItem(f.text, f.priceList);
}

int MainCard::priceListNumber() const
{
    // With no selection (index -1) the number is 0.
    const int i = ui->cmbPriceField->currentIndex();
    return i < 0 ? 0 : ui->cmbPriceField->itemData(i).toInt();
}

int MainCard::runDialog(QDialog& dialog)
{
    return m_services.dialogs->run(dialog);
}

// Shows the reader's error only on failure and passes ok through, so each reader call and its
// report fit in one expression.
bool MainCard::reportRead(bool ok, const ReadError& error)
{
    if (!ok)
        m_services.prompt->critical(error.title, error.message);
    return ok;
}

// ------------------------------------------------------------ public readers

short MainCard::ReadItemPriority(const QString& CompPath, const QString& pDBPath, const QVariant& pFromItemSort,
                                 const QVariant& pToItemSort, short GetForeign, short pCopies, int pPriceField,
                                 bool /*pImportPackUnits*/, bool pByDocs, bool pWithWhouseData)
{
    // The context carries the item-by-document filter from the last document scan, so a host call
    // made after a scan reads only that scan's items; GetForeign is nonzero for foreign names.
    ReadError e;
    const ErpReadContext ctx = docReadContext(CompPath);
    return fromBool(reportRead(tagora::ReadItemPriority(ctx, pDBPath, text(pFromItemSort), text(pToItemSort),
                                                         GetForeign != 0, pCopies, pPriceField, pByDocs,
                                                         pWithWhouseData, &e),
                               e));
}

short MainCard::ReadItemFName(const QString& CompPath, const QString& pDBPath, const QVariant& pFromItemSort,
                              const QVariant& pToItemSort, bool pByDocs)
{
    ReadError e;
    const ErpReadContext ctx = docReadContext(CompPath);
    return fromBool(
        reportRead(tagora::ReadItemFName(ctx, pDBPath, text(pFromItemSort), text(pToItemSort), pByDocs, &e), e));
}

// The two range arguments are unnamed and never reach the reader; pTableName is passed on, and
// both import paths give it tTempAlterKeys.
short MainCard::ReadAlterKeyPRIORITY(const QString& CompPath, const QString& pDBFullName, const QVariant&,
                                     const QVariant&, bool pByDocs, const QString& pTableName)
{
    ReadError e;
    const ErpReadContext ctx = docReadContext(CompPath);
    return fromBool(reportRead(tagora::ReadAlterKeyPRIORITY(ctx, pDBFullName, pByDocs, pTableName, &e), e));
}

// ImportItems gives this reader the same table name as ReadAlterKeyPRIORITY, so customer and
// supplier alternate keys go to one staging table.
short MainCard::ReadAlterKeySupPRIORITY(const QString& CompPath, const QString& pDBFullName, const QVariant&,
                                        const QVariant&, bool pByDocs, const QString& pTableName)
{
    ReadError e;
    const ErpReadContext ctx = docReadContext(CompPath);
    return fromBool(reportRead(tagora::ReadAlterKeySupPRIORITY(ctx, pDBFullName, pByDocs, pTableName, &e), e));
}

short MainCard::ReadAlterPricePRIORITY(const QString& CompPath, const QString& pDBFullName, const QVariant&,
                                       const QVariant&, bool pByDocs, const QString& pTableName)
{
    ReadError e;
    const ErpReadContext ctx = docReadContext(CompPath);
    return fromBool(reportRead(tagora::ReadAlterPricePRIORITY(ctx, pDBFullName, pByDocs, pTableName, &e), e));
}

short MainCard::ReadPriceListPriority(const QString& CompPath, const QString& pDBFullName,
                                      const QVariant& pFromItemSort, const QVariant& pToItemSort, bool pByDocs,
                                      const QString& pTableName)
{
    ReadError e;
    const ErpReadContext ctx = docReadContext(CompPath);
    return fromBool(reportRead(tagora::ReadPriceListPriority(ctx, pDBFullName, text(pFromItemSort),
                                                              text(pToItemSort), pByDocs, pTableName, &e),
                               e));
}

// ImportItems passes the temporary documents database here, not the items database.
short MainCard::ReadPriceListNamePriority(const QString& CompPath, const QString& pDBPath)
{
    ReadError e;
    const ErpReadContext ctx = docReadContext(CompPath);
    return fromBool(reportRead(tagora::ReadPriceListNamePriority(ctx, pDBPath, &e), e));
}

// Merges without a list of tables to empty, unlike the merge ImportItems runs; a failure is shown
// under the Error title.
void MainCard::UpdateMainItemTables(const QString& pTempItemDB)
{
    QString error;
    if (!tagora::UpdateMainItemTables(pTempItemDB, &error))
        m_services.prompt->critical(titles::Error, error);
}

// A subquery limiting PART.PART to parts on lines of matching documents: H, L and ID give " And
// PART.PART In (SELECT DISTINCT L.PART FROM H, L WHERE L.ID = H.ID" then m_currentDocCriteria then
// ")". The criteria follow the join test directly, so that text must be empty or begin with its
// own connective.
QString MainCard::BuildItemByDocCriteria(const QString& HeadTable, const QString& LineTable, const QString& FldID)
{
    return QStringLiteral(" And PART.PART In (SELECT DISTINCT ") + LineTable + QStringLiteral(".PART FROM ")
        + HeadTable + QStringLiteral(", ") + LineTable + QStringLiteral(" WHERE ") + LineTable + QLatin1Char('.')
        + FldID + QStringLiteral(" = ") + HeadTable + QLatin1Char('.') + FldID + m_currentDocCriteria
        + QLatin1Char(')');
}

// Long work on the screen's own thread: between rows the readers ask whether
// to stop, and that is when the screen catches up. Painting and moving the
// window go on; of the user's input only Esc gets through, as a cancel, so
// no command can start in the middle of another.
class MainCard::CancellableWork : public QObject {
public:
    // Registers itself on the card so MainCard::cancelRequested reaches it; a second live instance
    // would replace the first, and its destructor would leave none registered.
    explicit CancellableWork(MainCard* card)
        : m_card(card)
    {
        card->m_work = this;
    }
    ~CancellableWork() override { m_card->m_work = nullptr; }

    // The first call always pumps because the timer starts invalid. With calls at 0, 20, 49 and 55
    // ms, only the first and the last pump. The cancel flag stays set once an Esc is seen.
    bool cancelRequested()
    {
        // Often enough for the bar and an Esc to feel immediate, rarely
        // enough to cost the import nothing.
        if (!m_polled.isValid() || m_polled.elapsed() >= 50) {
            // Restarted before pumping, so the 50 ms is counted from the start of one pump to the
            // next.
            m_polled.start();
            // Filtered only while the screen catches up, so a message box
            // the work shows afterwards takes its clicks as usual.
            qApp->installEventFilter(this);
            QCoreApplication::processEvents();
            qApp->removeEventFilter(this);
        }
        return m_cancelled;
    }

protected:
    // Returning true swallows an event and false lets it through, so paint, move, resize and timer
    // events still arrive during the work.
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
                m_cancelled = true;
            // Every key press is eaten, Esc included, once it has set the flag.
            return true;
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::TouchBegin:
        // Swallowing Close keeps the window open while the work still runs on it.
        case QEvent::Close:
            return true;
        default:
            return false;
        }
    }

private:
    MainCard* m_card;
    QElapsedTimer m_polled;
    // Never reset; each run builds a new instance, so a cancel never carries into the next
    // command.
    bool m_cancelled = false;
};

bool MainCard::cancelRequested()
{
    // False when no work is registered, so readers called outside a CancellableWork, as from a
    // host, never stop and never pump events.
    return m_work && m_work->cancelRequested();
}

std::optional<short> MainCard::defaultCopies() const
{
    bool ok = false;
    // The text is trimmed and parsed as a double, so "3.6" parses while an empty box or "abc" does
    // not.
    const double value = ui->txtCopies->text().trimmed().toDouble(&ok);
    // The range test comes before rounding, so 32767.4 is refused even though it would round to
    // 32767.
    if (!ok || value < -32768 || value > 32767)
        return std::nullopt;
    // Rounds with the current mode, ties to even by default: 2.5 gives 2 and 3.6 gives 4.
    return short(std::nearbyint(value));
}

// A context with no document filter: the card takes the progress reports and cancel checks, and
// readers add to m_valuesCut, which each command resets before a run.
ErpReadContext MainCard::plainContext(const QString& conn)
{
    ErpReadContext ctx;
    ctx.connString = conn;
    ctx.progress = this;
    ctx.valuesCut = &m_valuesCut;
    return ctx;
}

// An empty cut note leaves the message as it was; otherwise the note follows a semicolon.
QString MainCard::withValuesCut(const QString& message) const
{
    const QString cut = ValuesCutNote(m_valuesCut);
    return cut.isEmpty() ? message : message + QStringLiteral("; ") + cut;
}

ErpReadContext MainCard::docReadContext(const QString& conn)
{
    // Adds the item filter and its bound parameters from the last scan to the plain context;
    // before any scan these are whatever the members hold.
    ErpReadContext ctx = plainContext(conn);
    ctx.itemByDocCriteria = m_currentItemByDocCriteria.sql;
    ctx.itemByDocParams = m_currentItemByDocCriteria.params;
    return ctx;
}

void MainCard::UpdateDocsAlterKeys(const QString& pDBName)
{
    QString error;
    if (!tagora::UpdateDocsAlterKeys(pDBName, &error))
        m_services.prompt->critical(titles::Fault, error);
}

namespace {
// A qDocTypes row as a host hands it over, its columns found without regard to case.
DocTypeRecipe recipeOf(const QVariantMap& row)
{
    // Each lookup scans the whole row; if two keys differ only in case, the one sorted first in
    // the map's case-sensitive order wins. A column that is not there gives an invalid QVariant.
    return DocTypeRecipeFrom([&row](const QString& column) {
        for (auto it = row.cbegin(); it != row.cend(); ++it)
            if (it.key().compare(column, Qt::CaseInsensitive) == 0)
                return it.value();
        return QVariant();
    });
}

} // namespace

// Both bounds of a host's call, or false after saying which is no date.
bool MainCard::hostDateBounds(const QVariant& from, const QVariant& to, QVariant* fromDate, QVariant* toDate)
{
    QString problem;
    // The short-circuit means a bad from-bound is the only one reported, and the to-bound is not
    // checked.
    if (DateBoundOf(from, fromDate, &problem) && DateBoundOf(to, toDate, &problem))
        return true;
    m_services.prompt->critical(QStringLiteral("שגיאה"), problem);
    return false;
}

QString MainCard::BuildDocRangeCriteria(const QVariantMap& rsDT, const QVariant& FromDate, const QVariant& ToDate,
                                        const QString& FromDocNum, const QString& ToDocNum, int Indx,
                                        bool pIncludeDraft)
{
    QVariant fromDate, toDate;
    // A bad date returns an empty string and leaves m_currentDocCriteria as the last good build.
    if (!hostDateBounds(FromDate, ToDate, &fromDate, &toDate))
        return QString();
    const short type = erpConnType();
    // The connection type shapes both the built criteria and their text form.
    const ErpQuery criteria = tagora::BuildDocRangeCriteria(recipeOf(rsDT), fromDate, toDate,
                                                            FromDocNum, ToDocNum, Indx, pIncludeDraft,
                                                            erpDialect().likeWildcard, type);
    // Stored so that a later BuildItemByDocCriteria appends exactly this text.
    m_currentDocCriteria = CriteriaText(criteria, type);
    return m_currentDocCriteria;
}

int MainCard::ReadStockPriority(const QString& CompPath, const QString& pDBName, short DocTypeID,
                                const QVariantMap& rsDT, const QVariant& FromDate, const QVariant& ToDate,
                                bool pDraftDocs, bool pWithExport)
{
    QVariant fromDate, toDate;
    // A bad date returns 0, the same as a failed read.
    if (!hostDateBounds(FromDate, ToDate, &fromDate, &toDate))
        return 0;
    DocImportOptions o = docImportOptions();
    o.withExport = pWithExport;
    DocTypeRecipe recipe = recipeOf(rsDT);
    recipe.docType = DocTypeID;
    DocCriteriaState state;
    ReadError error;
    const qint64 read = tagora::ReadStockPriority(plainContext(CompPath), pDBName, recipe, fromDate, toDate,
                                                  pDraftDocs, o, &state, &error);
    // The scan's criteria are stored before the count is checked, so a failed read still replaces
    // the last scan's filters.
    m_currentDocCriteria = state.currentDocCriteria.sql;
    m_currentItemByDocCriteria = state.currentItemByDocCriteria;
    if (read == 0) {
        m_services.prompt->critical(error.title, error.message);
        return 0;
    }
    // Clamped rather than truncated: 3,000,000,000 rows read would return 2,147,483,647.
    return int(std::clamp<qint64>(read, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A snapshot of the screen's fields, taken as raw text; dates, quantity factor and document
// numbers are left to the import to parse.
DocImportOptions MainCard::docImportOptions() const
{
    DocImportOptions o;
    o.dataFolder = ui->txtDBPath->text();
    o.fromDate = ui->txtFromDate->text();
    o.toDate = ui->txtToDate->text();
    o.fromDocNum = ui->txtFromDocNum->text();
    o.toDocNum = ui->txtToDocNum->text();
    o.refPref = ui->txtRefPref->text();
    o.qtyFrom = ui->cmbQtyFrom->currentIndex();
    o.qtyFactor = ui->txtQtyFactor->text();
    o.onlyLine0 = ui->chkOnlyLine0->isChecked();
    o.readDocItems = ui->chkReadDocItems->isChecked();
    o.readAgain = ui->chkReadAgain->isChecked();
    // Without a checkbox of that name, withExport keeps its default.
    if (auto* send = control<QCheckBox>(QStringLiteral("ChkFldSend(17)")))
        o.withExport = send->isChecked();
    return o;
}

void MainCard::ImportDocuments()
{
    const DocImportOptions o = docImportOptions();

    // A DbError tests true when it holds an error.
    if (const DbError e = PrepareDataFolder(o.dataFolder)) {
        m_services.prompt->critical(titles::Fault, e.message);
        return;
    }
    // Stops here without a message of its own.
    if (!caselessKeys(dataFile(dbfiles::Items)))
        return;
    const QString conn = currentConnString();
    const QString tempItems = dataFile(dbfiles::TempItems);
    // An unreadable copies value becomes 0 here, where ImportItems refuses to start.
    const short copies = defaultCopies().value_or(0);
    // Index 1 of the name-type list selects foreign names, passed on as host-true -1.
    const short foreign = ui->CmbItemNameType->currentIndex() == 1 ? -1 : 0;

    // The items of each type's documents, read with that type's criteria; a
    // failure asks whether the documents alone are worth going on with.
    const DocItemsStep items = [&](const DocTypeRecipe&, const DocCriteriaState& state) {
        // Runs once for each document type; the type's criteria are stored first so that
        // docReadContext, inside the readers, filters by this type's documents.
        m_currentDocCriteria = state.currentDocCriteria.sql;
        m_currentItemByDocCriteria = state.currentItemByDocCriteria;
        // Nonzero is success in the host convention: -1 from the whole chain, or the price-list
        // reader's own result.
        if (ImportItemsByDocs(conn, tempItems, ui->txtFromItemSort->text(), ui->txtToItemSort->text(), foreign, copies,
                              priceListNumber(), true, true)
            != 0)
            return true;
        // Answering yes goes on with the next type; the items of this one stay unread.
        return m_services.prompt->ask(PromptIcon::Question, titles::Attention, QStringLiteral("להמשיך בכל זאת?"));
    };
    DocCriteriaState state;
    DocImportResult result;
    m_valuesCut = 0;
    {
        // Scoped so that cancelling ends with the import and the errors below are shown with
        // nothing registered.
        CancellableWork work(this);
        result = tagora::ImportDocuments(plainContext(conn), o, &state, items);
    }
    // The final state is kept so that host readers called afterwards use the last type's filters.
    m_currentDocCriteria = state.currentDocCriteria.sql;
    m_currentItemByDocCriteria = state.currentItemByDocCriteria;
    // Left ticked, every later scan would read everything again and the
    // next scan's start would never move.
    ui->chkReadAgain->setChecked(false);
    // All errors are shown after the work, one box each and in the import's order.
    for (const ReadError& e : result.errors)
        m_services.prompt->critical(e.title, e.message);
    if (result.completed)
        cmdSelectDocItems_Click();
}

// Reads in a fixed order and stops at the first failure with 0; each reader has already shown its
// error. The last flag is ignored, and every reader gets by-documents true.
short MainCard::ImportItemsByDocs(const QString& WizPath, const QString& MyDBName, const QVariant& pFromItemKey,
                                  const QVariant& pToItemKey, short UseFName, short pCopies, int pPriceField,
                                  bool pImportPackUnits, bool)
{
    setMessage(QStringLiteral("קורא פריטים..."));
    if (!ReadItemPriority(WizPath, MyDBName, pFromItemKey, pToItemKey, UseFName, pCopies, pPriceField,
                          pImportPackUnits, true, ui->chkReadItemParam->isChecked()))
        return 0;
    setMessage(QStringLiteral("קורא שמות לועזיים..."));
    if (!ReadItemFName(WizPath, MyDBName, pFromItemKey, pToItemKey, true))
        return 0;
    if (ui->ChkImportAlterKeys->isChecked()) {
        setMessage(QStringLiteral("קורא מפתחות חליפיים..."));
        if (!ReadAlterKeyPRIORITY(WizPath, MyDBName, pFromItemKey, pToItemKey, true, QStringLiteral("tTempAlterKeys")))
            return 0;
    }
    if (ui->ChkImportAlterPrices->isChecked()) {
        setMessage(QStringLiteral("קורא מחירים מיוחדים..."));
        if (!ReadAlterPricePRIORITY(WizPath, MyDBName, pFromItemKey, pToItemKey, true,
                                    QStringLiteral("tTempAlterPrices")))
            return 0;
    }
    if (ui->chkReadPriceList->isChecked()) {
        setMessage(QStringLiteral("קורא את המחירונים הנדרשים..."));
        // When price lists are read, their result is the chain's result.
        return ReadPriceListPriority(WizPath, MyDBName, pFromItemKey, pToItemKey, true, QStringLiteral("tTempPriceList"));
    }
    return -1;
}

// ------------------------------------------------------------ the commands

void MainCard::CmdConnect_Click()
{
    // The data folder goes into the shared state before the logon dialog opens.
    m_shared.dataFolder = ui->txtDBPath->text();
    FrmLogon dialog(m_services, this);
    const bool connected = runDialog(dialog) == QDialog::Accepted;
    // Runs whether or not the dialog was accepted; the ERP lists are refilled only after a
    // connection.
    UserControl_InitProperties();
    if (connected)
        RefillErpLists();
}

void MainCard::ImportItems()
{
    // Asked before anything is touched, so answering no leaves every file as it was.
    if (ui->ChkCleanAlterKeys->isChecked()
        && !m_services.prompt->ask(PromptIcon::Question, titles::Attention,
                                   QStringLiteral("אתה בטוח שברצונך לדרוס את המפתחות והברקודים החליפיים?")))
        return;

    auto fail = [this](const QString& message) { m_services.prompt->critical(titles::Error, message); };
    const QString conn = currentConnString();
    const int priceList = priceListNumber();
    const std::optional<short> defaultCount = defaultCopies();
    // An unreadable copies value stops the import here, with the text shown.
    if (!defaultCount)
        return fail(QStringLiteral("ברירת המחדל לעותקים אינה מספר: '%1'").arg(ui->txtCopies->text()));
    const short copies = *defaultCount;

    const QString folder = ui->txtDBPath->text();
    const QString itemsDb = dataFile(dbfiles::Items);
    const QString tempItemsDb = dataFile(dbfiles::TempItems);
    const QString tempDocsDb = dataFile(dbfiles::TempDocs);
    const bool cleanItems = ui->ChkClean->isChecked();
    const bool cleanAlter = ui->ChkCleanAlterKeys->isChecked();

    DbError e;
    // Only when both clean boxes are ticked and the items database exists; an empty returned path
    // means failure, with e filled in.
    if (cleanItems && cleanAlter && QFileInfo::exists(itemsDb)) {
        if (CreateItemsDB(itemsDb, &e).isEmpty() || UpgradeAccountDef(itemsDb, &e).isEmpty())
            return fail(e.message);
    }
    // Assigns and tests at once, since a DbError is true when it holds an error.
    if ((e = PrepareDataFolder(folder)))
        return fail(e.message);
    if (!caselessKeys(itemsDb))
        return;
    // The staging database is built beside the items database; the alternate keys and prices are
    // read into it before the merge.
    if (CreateTempItemsDB(tempItemsDb, itemsDb, &e).isEmpty())
        return fail(e.message);
    const short foreign = ui->CmbItemNameType->currentIndex() == 1 ? -1 : 0;

    // Nothing is emptied here: each table is emptied in the transaction that
    // refills it (the items by their reader, the alternate keys and special
    // prices by the merge), so a crash or a failure part way leaves the old rows.
    QStringList emptiedByMerge;
    // The items table itself is emptied by the item reader through the cleanItems flag; only
    // special prices, when imported, go on the merge's list.
    if (cleanItems) {
        setMessage(QStringLiteral("מנקה פריטים..."));
        if (ui->ChkImportAlterPrices->isChecked())
            emptiedByMerge << QStringLiteral("tAlterPrices");
    }
    if (cleanAlter) {
        setMessage(QStringLiteral("מנקה מקטים חליפיים..."));
        emptiedByMerge << QStringLiteral("tAlterKeys");
    }

    const QString fromSort = ui->txtFromItemSort->text();
    const QString toSort = ui->txtToItemSort->text();
    // Lives to the end of the function, so every reader and the merge can be cancelled with Esc;
    // the confirmation above has already closed.
    CancellableWork work(this);
    m_valuesCut = 0;
    setMessage(QStringLiteral("קורא פריטים..."));
    {
        ReadError readError;
        const ErpReadContext ctx = docReadContext(conn);
        // Called directly rather than through the public wrapper so that cleanItems reaches the
        // reader; pack units and by-documents are both false here.
        if (!reportRead(tagora::ReadItemPriority(ctx, itemsDb, fromSort, toSort, foreign != 0, copies, priceList,
                                                 false, ui->chkReadItemParam->isChecked(), &readError, cleanItems,
                                                 true),
                        readError))
            return;
    }
    setMessage(QStringLiteral("קורא שמות לועזיים..."));
    // By-documents false: the whole item range is read, with no document filter.
    if (!ReadItemFName(conn, itemsDb, fromSort, toSort, false))
        return;
    const QString tempAlterKeys = QStringLiteral("tTempAlterKeys");
    if (ui->ChkImportAlterKeys->isChecked()) {
        setMessage(QStringLiteral("קורא מפתחות חליפיים לקוחות..."));
        if (!ReadAlterKeyPRIORITY(conn, tempItemsDb, fromSort, toSort, false, tempAlterKeys))
            return;
    }
    if (ui->ChkImportAltKeySup->isChecked()) {
        setMessage(QStringLiteral("קורא מפתחות חליפיים ספקים..."));
        if (!ReadAlterKeySupPRIORITY(conn, tempItemsDb, fromSort, toSort, false, tempAlterKeys))
            return;
    }
    if (ui->ChkImportAlterPrices->isChecked()) {
        setMessage(QStringLiteral("קורא מחירים מיוחדים..."));
        if (!ReadAlterPricePRIORITY(conn, tempItemsDb, fromSort, toSort, false, QStringLiteral("tTempAlterPrices")))
            return;
    }
    if (ui->chkReadPriceList->isChecked()) {
        // The last reader merges every staging table as it reads the price
        // lists, in its own transaction; the merge step's message still
        // follows it, as the steps have always read.
        setMessage(QStringLiteral("קורא את כל המחירונים..."));
        ReadError readError;
        if (!reportRead(tagora::ReadPriceListsAndMerge(docReadContext(conn), tempItemsDb, fromSort, toSort,
                                                       emptiedByMerge, &readError),
                        readError))
            return;
        setMessage(QStringLiteral("מעדכן נתוני פריטים בטבלאות ראשיות..."));
    } else {
        setMessage(QStringLiteral("מעדכן נתוני פריטים בטבלאות ראשיות..."));
        QString mergeError;
        // The merge empties the listed tables in its own transaction before refilling them.
        if (!tagora::UpdateMainItemTables(tempItemsDb, &mergeError, emptiedByMerge))
            return fail(mergeError);
    }
    // Created only when missing; the price-list names below are read into it.
    if (!QFileInfo::exists(tempDocsDb)) {
        setMessage(QStringLiteral("מכין את בסיס הנתונים..."));
        if (CreateTempDocsDB(dataFile(dbfiles::Config), itemsDb, tempDocsDb, &e).isEmpty())
            return fail(e.message);
    }
    if (ui->chkReadPriceList->isChecked()) {
        setMessage(QStringLiteral("קורא את שמות המחירונים..."));
        if (!ReadPriceListNamePriority(conn, tempDocsDb))
            return;
    }
    setProgress(1.0);
    // The success message also carries what the read cut, if anything.
    setMessage(withValuesCut(QStringLiteral("הייבוא הסתיים בהצלחה")));
}

// ------------------------------------------------------------ label lists

void MainCard::FillCmbUser()
{
    // Each entry carries the user number as item data, which GetUserNum reads back.
    QString error;
    const QVector<ErpUser> users = ReadErpUsers(currentConnString(), &error);
    // No users read (no ERP, or none there): the list keeps what it offered.
    if (users.isEmpty())
        return;
    QComboBox* list = ui->cmbUser;
    list->clear();
    for (const ErpUser& u : users)
        list->addItem(u.login, u.user);
}

int MainCard::GetUserNum()
{
    const int i = ui->cmbUser->currentIndex();
    // With no selection the user number defaults to 1.
    return i == -1 ? 1 : ui->cmbUser->itemData(i).toInt();
}

short MainCard::ReadLabelDefPriority(const QString& CompPath, const QString& pDBPath)
{
    ReadError e;
    // The label name comes straight from the screen, untrimmed.
    return fromBool(reportRead(tagora::ReadLabelDefPriority(plainContext(CompPath), pDBPath, ui->txtLabelName->text(), &e), e));
}

short MainCard::ReadLabelDataPriority(const QString& CompPath, const QString& pDBPath)
{
    ReadError e;
    // Reads for the user chosen in the list, or user 1 when none is chosen.
    return fromBool(reportRead(tagora::ReadLabelDataPriority(plainContext(CompPath), pDBPath, GetUserNum(), &e), e));
}

std::vector<PlateFieldRow> MainCard::plateFieldRows() const
{
    std::vector<PlateFieldRow> rows;
    // One row per field index; a missing control gives an unticked or empty entry instead of
    // dropping the row, so positions stay aligned with the field numbers.
    for (int row = 0; row < LabelFieldCount; ++row) {
        const auto* send = control<QCheckBox>(QStringLiteral("ChkFldSend(%1)").arg(row));
        const auto* var = control<QLabel>(QStringLiteral("lblVarNum(%1)").arg(row));
        const auto* desc = control<QLabel>(QStringLiteral("LblFldDesc(%1)").arg(row));
        // Only a fully checked box counts as sent; a partly checked one does not.
        rows.push_back({send && send->checkState() == Qt::Checked, var ? var->text() : QString(),
                        desc ? desc->property("Tag").toString() : QString()});
    }
    return rows;
}

QVariant MainCard::BuildItemQueryFromPlate(uchar, uchar pOrderBy)
{
    const QString key = ui->txtAccKeyForPlate->text();
    // The account key is used only when its box is fully checked and the key is not empty.
    const bool useKey = ui->ChkUseAccKeyForPlate->checkState() == Qt::Checked && !key.isEmpty();
    return QVariant(PlateItemQuery(useKey ? key : QString(), plateFieldRows(), pOrderBy));
}

void MainCard::PrintFromLabelList()
{
    auto fail = [this](const QString& message) { m_services.prompt->critical(titles::Fault, message); };
    if (const DbError e = PrepareDataFolder(ui->txtDBPath->text()))
        return fail(e.message);
    DbError e;
    // Called on every run, where ImportItems creates this database only when the file is missing.
    const QString db = CreateTempDocsDB(dataFile(dbfiles::Config), dataFile(dbfiles::Items), dataFile(dbfiles::TempDocs), &e);
    if (db.isEmpty())
        return fail(e.message);
    const QString conn = currentConnString();
    m_valuesCut = 0;
    // A list read in part would print labels the ERP never asked for, or miss
    // some without a word: a failed read ends the run.
    setMessage(QStringLiteral("קורא רשימת מדבקות"));
    // The reader has already shown its error; only the status line is cleared.
    if (!ReadLabelDefPriority(conn, db))
        return ClearMessage();
    setMessage(QStringLiteral("קורא נתונים מהמשטח"));
    if (!ReadLabelDataPriority(conn, db))
        return ClearMessage();
    const short program = GetOLEOption();
    setMessage(QStringLiteral("שולח מדבקות להדפסה"));
    // The direct engine (code 6) draws the labels itself, on the printer
    // chosen as the print buttons set it; no label program is driven.
    if (program == 6 && ui->cmbPrinter->currentIndex() >= 0) {
        QString error;
        if (!SetDefaultPrinter(ui->cmbPrinter->currentText(), &error)) {
            fail(error);
            return ClearMessage();
        }
        // Set only after the default printer has changed, so a refused change leaves both
        // untouched.
        SetBrowserPrinter(ui->cmbPrinter->currentText());
    }
    // The direct engine reports success as a bool; the label program's result counts as success
    // when nonzero.
    const bool printed = program == 6 ? PrintDirectLabels(2, db, true)
                                                   : RunOLE(ui->txtLabelName->text(), 1, 2, program, db, false, true) != 0;
    if (!printed)
        return ClearMessage();
    // The job's confirmation stays, with what the scan cut.
    setProgress(1.0);
    // message() is the current status line, which the print step may have replaced with its own
    // confirmation.
    setMessage(withValuesCut(message()));
}

} // namespace tagora
