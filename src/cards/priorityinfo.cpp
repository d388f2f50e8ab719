/*
 * Writes an item's card as an HTML page from the ERP database and opens it. OpenItemHTML writes a
 * waiting page first. It then lets ShowPageAfterWaitPage call back into CreateItemHTML, falling
 * back to an error page when the card cannot be made. CreateItemHTML holds the caller's connection
 * type for its whole run, opens the connection, resolves the key and reads the item's main row,
 * then hands the row to writeItem. writeItem writes the two header columns and then each optional
 * section. Every section's query goes through sectionRows, so a query that fails costs only its
 * own section; m_timeout and m_today are read from the object.
 */
#include "cards/priorityinfo.h"

#include "cards/cardpage.h"
#include "erp/itemimport.h"
#include "erp/odbc.h"
#include "erp/textconv.h"
#include "labels/numberformat.h"
#include "platform/pageviewer.h"
#include "platform/prompt.h"

#include <QDir>
#include <functional>
#include <map>

namespace tagora {

namespace {

// Patterns handed to FormatNumber: the price one for price-list and special-price amounts, the
// quantity one for price-break quantities and both quantities of the product tree.
const QString kPriceFormat = QStringLiteral("#,##0.00");
const QString kQuantityFormat = QStringLiteral("#,##0.0");

// The ERP's texts are converted by the connection type the card reads with,
// which need not be the one the rest of the process last set.
class ConnTypeScope {
public:
    // The value in force is saved before the new one is set and put back by the destructor, so
    // every return of CreateItemHTML, early failures included, leaves the process-wide type as it
    // found it. Copying is deleted so the saved value is restored exactly once.
    explicit ConnTypeScope(short type) : m_saved(erpConnType()) { setErpConnType(type); }
    ~ConnTypeScope() { setErpConnType(m_saved); }
    ConnTypeScope(const ConnTypeScope&) = delete;
    ConnTypeScope& operator=(const ConnTypeScope&) = delete;

private:
    short m_saved;
};

// An ERP text as a cell: converted, escaped, "&nbsp;" when there is none.
// Keys and codes too (items, accounts, currencies): they read as the labels
// and the local card show them.
QString textCell(const QVariant& value) { return CardCell(ConvertErpText(value, QString())); }
// A value kept as the ERP holds it (an alternate part number, which the
// import leaves unconverted), escaped.
QString codeCell(const QVariant& value) { return CardCell(value.isNull() ? QString() : value.toString()); }
// A number laid out by one of the patterns above, then escaped as a cell.
QString numberCell(const QVariant& value, const QString& format) { return CardCell(FormatNumber(value, format)); }

// The rows of one of the card's optional sections. A query the ERP cannot
// answer (a table this ERP lacks, say) gives no rows: the section is left
// out and the card goes on.
QVector<QStringList> sectionRows(ErpConnection& erp, const QString& sql, const ErpParams& params,
                                 const std::function<QStringList(const ErpRecordset&)>& row)
{
    QVector<QStringList> rows;
    QString error;
    // A query that cannot even start gives the same empty list as one that finds nothing, so
    // callers cannot tell the two apart; the reason is dropped.
    auto rs = erp.query(sql, params, &error);
    if (!rs)
        return rows;
    while (rs->next())
        rows << row(*rs);
    // A failure after some rows were read throws those away too, so a section is either whole or
    // absent, never cut short.
    if (rs->failed())
        rows.clear();
    return rows;
}

} // namespace

// The viewer and prompt are shared with the caller; OpenItemHTML uses both, while CreateItemHTML
// and writeItem use neither.
PriorityInfo::PriorityInfo(std::shared_ptr<PageViewer> pages, std::shared_ptr<Prompt> prompt)
    : m_pages(std::move(pages))
    , m_prompt(std::move(prompt))
{
}

void PriorityInfo::OpenItemHTML(const QString& pItemCode, const QString& pConnStr, short pConnType,
                                const QString& pConnPath)
{
    // The key is trimmed once here, before the lambda below captures it by reference.
    const QString code = pItemCode.trimmed();
    QString error;
    // The waiting page is written only if its path could be had; either failure is shown and
    // ShowPageAfterWaitPage is never called.
    const QString waitPage = CardPagePath(cardfiles::Wait, &error);
    if (error.isEmpty())
        error = CreateWaitHTML(waitPage);
    if (!error.isEmpty()) {
        m_prompt->critical(titles::Fault, error);
        return;
    }
    // A failure that not even the error page could tell is shown here instead.
    QString untold;
    // ShowPageAfterWaitPage shows the waiting page and runs the lambda, which returns the path of
    // the page to show next, or empty text when there is none; a false result is answered with the
    // error it wrote.
    const bool shown = ShowPageAfterWaitPage(
        *m_pages, waitPage,
        [&]() -> QString {
            const QString cardPage = CardPagePath(cardfiles::ErpCard);
            // Empty text means the card was written; anything else is the reason it was not, which
            // then becomes the body of the error page.
            const QString why = CreateItemHTML(cardPage, code, pConnStr, pConnType, pConnPath);
            if (why.isEmpty())
                return cardPage;
            const QString errorPage = CardPagePath(cardfiles::ErpError);
            // CreateErrorHTML returns empty text on success, so the error page is offered only if
            // it was itself written.
            if (CreateErrorHTML(errorPage, why).isEmpty())
                return errorPage;
            // The window keeps a waiting page that no longer waits for anything.
            WriteCardWaitPage(waitPage, QStringLiteral("#5F8EBE"), false);
            // Kept in the captured string and shown by the prompt only after ShowPageAfterWaitPage
            // has returned.
            untold = why;
            return QString();
        },
        &error);
    // A failed show takes precedence: its error is shown and any untold reason is dropped.
    if (!shown)
        m_prompt->critical(titles::Fault, error);
    else if (!untold.isEmpty())
        m_prompt->critical(titles::Fault, untold);
}

// Names that do not begin with ".." are used as they stand. A relative name is joined to the
// connection's folder: for example ..\pics\a.jpg with connPath /srv/erp, on a system whose
// separator is '/', becomes /srv/erp/../pics/a.jpg. With no folder, the relative name alone is
// returned.
QString PriorityInfo::pictureSource(const QString& name, const QString& connPath)
{
    if (!name.startsWith(QLatin1String("..")))
        return name;
    // The ERP names the picture from its own folder, with its own separators;
    // here they must be this system's for the browser to find the file.
    QString relative = name;
    // Where the separator is the backslash, the name is left as the ERP wrote it.
    if (QDir::separator() == QLatin1Char('/'))
        relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (connPath.isEmpty())
        return relative;
    QString folder = connPath;
    // A folder that already ends in either separator gets none added, so the join never doubles
    // it.
    if (!folder.endsWith(QDir::separator()) && !folder.endsWith(QLatin1Char('/')))
        folder += QDir::separator();
    return folder + relative;
}

QString PriorityInfo::CreateItemHTML(const QString& pFileName, const QString& pItemCode, const QString& pConnStr,
                                     short pConnType, const QString& pConnPath)
{
    // Set before the connection opens and held until the function returns; writeItem reads
    // erpConnType() through it for the date conversion.
    const ConnTypeScope connType(pConnType);
    ErpConnection erp;
    QString error;
    // m_timeout bounds the open; a failure returns the connection's reason before any page file is
    // touched.
    if (!erp.open(pConnStr, m_timeout, &error))
        return error;

    // The local tables keep a key as the import made it (trimmed, double
    // quotes made apostrophes), which need not be the ERP's key.
    QVariant part;
    // part comes back null when the ERP has no such item; that is not an error, and the card then
    // says the item was not found.
    if (!FindErpItem(erp, pItemCode, &part, &error))
        return error;
    QVariantList itemRow;
    if (!part.isNull()) {
        // Every table is joined on a plain equality. An item that lacks any joined row (family,
        // unit, description, parameter row or supplier), or whose type is neither of the two
        // letters allowed, yields no row and is reported as not found. writeItem reads the columns
        // by index: 0 internal id, 1 key, 2 name, 3 and 4 family, 5 unit, 6 barcode, 7 foreign
        // name, 8 supplier.
        auto item = erp.query(QStringLiteral("SELECT PART.PART, PART.PARTNAME AS ItemKey"
                                             ", PART.PARTDES As ItemName"
                                             ", FAMILY.FAMILYNAME As SortGroup"
                                             ", FAMILY.FAMILYDES As SortCodeName"
                                             ", UNIT.UNITNAME As Unit"
                                             ", PART.BARCODE"
                                             ", PARTDES.EPARTDES As ForignName"
                                             ", SUPPLIERS.SUPDES"
                                             " FROM PART, FAMILY, UNIT, PARTDES, PARTPARAM, SUPPLIERS"
                                             " WHERE PART.PART = ?"
                                             " AND (PART.TYPE = 'R' OR PART.TYPE = 'P')"
                                             " AND FAMILY.FAMILY = PART.FAMILY"
                                             " AND UNIT.UNIT = PART.UNIT"
                                             " AND PARTDES.PART = PART.PART"
                                             " AND PARTPARAM.PART = PART.PART"
                                             " AND SUPPLIERS.SUP = PARTPARAM.SUP"),
                              ErpParams{part}, &error);
        // Unlike the optional sections, a main query that cannot start fails the whole card.
        if (!item)
            return error;
        // The row is kept and the recordset let go before the sections' queries:
        // a server may serve one open result at a time on a connection.
        if (item->next())
            for (int i = 0; i < item->columnCount(); ++i)
                itemRow << item->value(i);
        // An error while reading the row fails the card with the recordset's own message.
        if (item->failed())
            return item->error();
    }

    CardPage page(pFileName);
    // Style rules and title are written first; a file that cannot be begun fails the card with a
    // fixed message.
    if (!page.begin(CreateHTMLStyle(), QStringLiteral("כרטיס פריט - פריוריטי/זום")))
        return QStringLiteral("לא ניתן לכתוב את כרטיס הפריט");
    // itemRow is empty both when the key resolved to nothing and when the query found no row.
    if (!itemRow.isEmpty())
        writeItem(page, erp, itemRow, pConnPath);
    else
        page.line(QStringLiteral(" <tr><td colspan=2>")
                  + CardCell(QStringLiteral("הפריט %1 לא נמצא בפריוריטי").arg(pItemCode)) + QStringLiteral("</td></tr>"));
    // finish closes the page and returns empty text or the reason it could not be written.
    return page.finish();
}

void PriorityInfo::writeItem(CardPage& page, ErpConnection& erp, const QVariantList& item, const QString& connPath)
{
    // Column 0 is the ERP's internal id; every section query binds it, not the visible key.
    const QVariant id = item.value(0);
    // m_today, when valid, replaces the current date, so a card can be made as of a fixed day. The
    // date is converted for the connection type the scope set. byIdToday binds it twice, once for
    // each bound of a from/until range, so only rows in force on that day are read.
    const QVariant today = DateToErp(QVariant(m_today.isValid() ? m_today : QDate::currentDate()), erpConnType());
    const ErpParams byId{id};
    const ErpParams byIdToday{id, today, today};

    page.line(QStringLiteral(" <tr>"));
    page.line(QStringLiteral("  <td valign=top width='50%'>"));
    // Name and description are joined around " - " before the whole is escaped.
    const QString family = CardCell(ConvertErpText(item.value(3), QString()) + QStringLiteral(" - ")
                                    + ConvertErpText(item.value(4), QString()));
    // Headings and cells pair by position; only the key is bold.
    page.captionTable({QStringLiteral("מקט"), QStringLiteral("תאור פריט"), QStringLiteral("משפחת מוצר"),
                       QStringLiteral("ברקוד")},
                      {QStringLiteral("<b>") + textCell(item.value(1)) + QStringLiteral("</b>"),
                       textCell(item.value(2)), family, textCell(item.value(6))});
    // The third list gives each cell's attributes; only the foreign name is set left to right.
    page.captionTable({QStringLiteral("יח מידה"), QStringLiteral("שם לועזי"), QStringLiteral("ספק מועדף")},
                      {textCell(item.value(5)), textCell(item.value(7)), textCell(item.value(8))},
                      {QString(), QStringLiteral("class=TDEng dir=ltr"), QString()});

    // Only the first file name found is used; the picture is skipped when there is none or it is
    // blank.
    const auto pictures = sectionRows(erp,
                                      QStringLiteral("SELECT PEF.EXTFILENAME"
                                                     " FROM PARTEXTFILE PEF"
                                                     " WHERE PEF.PART = ?"
                                                     " AND PEF.EXTFILENUM = -1"),
                                      byId, [](const ErpRecordset& rs) { return QStringList{NullTrim(rs.value(0))}; });
    if (!pictures.isEmpty() && !pictures.first().first().isEmpty()) {
        page.line(QStringLiteral("   <table class=TblClean width='100%'>"));
        page.line(QStringLiteral("    <tr>"));
        // The name is escaped as HTML text because it lands inside a quoted attribute.
        page.line(QStringLiteral("     <td width='100%' align=center><img src='")
                  + HtmlText(pictureSource(pictures.first().first(), connPath)) + QStringLiteral("' border='0'></td>"));
        page.line(QStringLiteral("    </tr>"));
        page.line(QStringLiteral("   </table>"));
    }
    page.line(QStringLiteral("  </td>"));

    page.line(QStringLiteral("  <td valign=top width='50%'>"));
    page.line(QStringLiteral("   <table width='100%'>"));
    page.line(QStringLiteral("    <tr><td class=Cap colspan=2>תאורים ופרמטרים נוספים</td></tr>"));
    // The parameters open the right column's table, ahead of the two text sections.
    writeParameters(page, erp, byId);
    // The table name is joined into the query's text; only the two constant names below are ever
    // passed. cellClass is empty or starts with a space, so it can follow colspan=2 directly.
    const auto textSection = [&](const QString& table, const QString& caption, const QString& cellClass) {
        const auto lines = sectionRows(erp,
                                       QStringLiteral("SELECT PT.TEXT FROM ") + table
                                           + QStringLiteral(" PT WHERE PT.PART = ? ORDER BY PT.TEXTORD"),
                                       byId, [](const ErpRecordset& rs) { return QStringList{textCell(rs.value(0))}; });
        // With no lines, or a failed query, not even the caption is written.
        if (lines.isEmpty())
            return;
        page.line(QStringLiteral("    <tr><td class=GCap colspan=2>") + caption + QStringLiteral("</td></tr>"));
        for (const QStringList& l : lines)
            page.line(QStringLiteral("    <tr><td colspan=2") + cellClass + QLatin1Char('>') + l.first()
                      + QStringLiteral("</td></tr>"));
    };
    textSection(QStringLiteral("PARTTEXT"), QStringLiteral("תאור בעברית:"), QString());
    // Latin text runs left to right: in the page's right-to-left flow its
    // closing full stop would otherwise land at the start of the line.
    textSection(QStringLiteral("PARTTEXTLANG"), QStringLiteral("תאור באנגלית:"), QStringLiteral(" class=TDEng dir=ltr"));
    page.line(QStringLiteral("   </table>"));
    page.line(QStringLiteral("  </td>"));
    page.line(QStringLiteral(" </tr>"));

    const QString customerKey = QStringLiteral("מפתח לקוח");
    const QString customerName = QStringLiteral("שם לקוח");
    const QString price = QStringLiteral("מחיר");
    const QString currency = QStringLiteral("מטבע");
    const QString alterKey = QStringLiteral("מפתח חליפי");

    // Where a list prices the item from several quantities on, each break
    // is a row of its own, with the quantity it starts from.
    const bool breaks = ErpHasPriceBreaks(erp);
    QStringList priceColumns{QStringLiteral("מחירון"), price, currency};
    if (breaks)
        priceColumns.insert(1, QStringLiteral("מכמות"));
    // The list number is selected for sorting and is not shown. With breaks the order gains
    // quantity and price, so one list's breaks run upward from the smallest quantity.
    page.listSection(QStringLiteral("מחירונים"), priceColumns,
                     sectionRows(erp,
                                 QStringLiteral("SELECT PP.PLIST, PL.PLNAME AS PriceName"
                                                ", PP.PRICE As LastPrice, CR.CODE As LastCurrency")
                                     + (breaks ? QStringLiteral(", PP.QUANT As FromQuantity") : QString())
                                     + QStringLiteral(" FROM CURRENCIES CR, PARTPRICE PP, PRICELIST PL"
                                                      " WHERE PP.PART = ?"
                                                      " AND CR.CURRENCY = PP.CURRENCY"
                                                      " AND PL.PLIST = PP.PLIST"
                                                      " AND Not (PP.PRICE Is Null)"
                                                      " ORDER BY PP.PLIST")
                                     + (breaks ? QStringLiteral(", PP.QUANT, PP.PRICE") : QString()),
                                 byId, [breaks](const ErpRecordset& rs) {
                                     QStringList row{textCell(rs.value(1)), numberCell(rs.value(2), kPriceFormat),
                                                     textCell(rs.value(3))};
                                     if (breaks)
                                         row.insert(1, numberCell(rs.value(4), kQuantityFormat));
                                     return row;
                                 }));

    // Customer prices in force on the card's day, by the two date bounds in byIdToday, sorted by
    // customer key.
    page.listSection(QStringLiteral("מחירים מיוחדים"), {customerKey, customerName, price, currency},
                     sectionRows(erp,
                                 QStringLiteral("SELECT C.CUSTNAME As AccountKey, C.CUSTDES As FullName"
                                                ", CPP.PRICE, CR.CODE As CurrencyCode"
                                                " FROM CUSTOMERS C, CUSTPARTPRICE CPP, CURRENCIES CR"
                                                " WHERE CPP.PART = ?"
                                                " AND CPP.EXPIRYDATE >= ?"
                                                " AND CPP.FROMDATE <= ?"
                                                " AND C.CUST = CPP.CUST"
                                                " AND CR.CURRENCY = CPP.CURRENCY"
                                                " ORDER BY C.CUSTNAME"),
                                 byIdToday, [](const ErpRecordset& rs) {
                                     return QStringList{textCell(rs.value(0)), textCell(rs.value(1)),
                                                        numberCell(rs.value(2), kPriceFormat), textCell(rs.value(3))};
                                 }));

    // Shared by the customer and supplier sections, whose queries both return key, name and
    // alternate number in that order.
    const auto accountKeyRow = [](const ErpRecordset& rs) {
        return QStringList{textCell(rs.value(0)), textCell(rs.value(1)), codeCell(rs.value(2))};
    };
    page.listSection(QStringLiteral("מפתחות חליפיים"), {customerKey, customerName, alterKey},
                     sectionRows(erp,
                                 QStringLiteral("SELECT C.CUSTNAME AS AccountKey, C.CUSTDES AS FullName"
                                                ", CP.CUSTPARTNAME AS AlterKey"
                                                " FROM CUSTOMERS C, CUSTPART CP"
                                                " WHERE CP.PART = ?"
                                                " AND C.CUST = CP.CUST"
                                                " AND Not (CP.CUSTPARTNAME Is Null)"
                                                " ORDER BY C.CUSTNAME"),
                                 byId, accountKeyRow));
    page.listSection(QStringLiteral("מפתחות חליפיים ספקים"),
                     {QStringLiteral("מפתח ספק"), QStringLiteral("שם ספק"), alterKey},
                     sectionRows(erp,
                                 QStringLiteral("SELECT S.SUPNAME AS AccountKey, S.SUPDES AS FullName"
                                                ", SP.SUPPARTNAME AS AlterKey"
                                                " FROM SUPPLIERS S, SUPPART SP"
                                                " WHERE SP.PART = ?"
                                                " AND S.SUP = SP.SUP"
                                                " AND Not (SP.SUPPARTNAME Is Null)"
                                                " ORDER BY S.SUPNAME"),
                                 byId, accountKeyRow));

    // Alternate items in the ERP's line order, each with the parent it is listed under.
    page.listSection(QStringLiteral("פריטים חלופיים"),
                     {QStringLiteral("מקט חליפי"), QStringLiteral("תאור מוצר"), QStringLiteral("מוצר אב"),
                      QStringLiteral("תאור מוצר אב")},
                     sectionRows(erp,
                                 QStringLiteral("SELECT ALTP.PARTNAME AS AlterItem, ALTP.PARTDES As AlterName"
                                                ", PARNTP.PARTNAME AS ParItem, PARNTP.PARTDES As ParName"
                                                " FROM PARTALT PA, PART ALTP, PART PARNTP"
                                                " WHERE PA.PART = ?"
                                                " AND ALTP.PART = PA.ALT"
                                                " AND PARNTP.PART = PA.PARENT"
                                                " ORDER BY PA.LN"),
                                 byId, [](const ErpRecordset& rs) {
                                     return QStringList{textCell(rs.value(0)), textCell(rs.value(1)),
                                                        textCell(rs.value(2)), textCell(rs.value(3))};
                                 }));

    // Components in force on the card's day. The cells do not follow the query's column order: the
    // parent quantity, column 2, comes first to match the headings, then the component's key and
    // name, then its own quantity.
    page.listSection(QStringLiteral("עצי מוצר"),
                     {QStringLiteral("כמות האב"), QStringLiteral("מקט הבן"), QStringLiteral("שם הבן"),
                      QStringLiteral("כמות הבן")},
                     sectionRows(erp,
                                 QStringLiteral("SELECT P.PARTNAME AS ItemKey, P.PARTDES AS ItemName"
                                                ", PA.COEF AS Quantity, PA.SONQUANT"
                                                " FROM PARTARC PA, PART P"
                                                " WHERE PA.PART = ?"
                                                " AND P.PART = PA.SON"
                                                " AND PA.TILLDATE >= ?"
                                                " AND PA.FROMDATE <= ?"
                                                " ORDER BY P.PARTNAME"),
                                 byIdToday, [](const ErpRecordset& rs) {
                                     return QStringList{numberCell(rs.value(2), kQuantityFormat), textCell(rs.value(0)),
                                                        textCell(rs.value(1)), numberCell(rs.value(3), kQuantityFormat)};
                                 }));
}

// Reads the parameter names first, then the item's values in a single row whose columns are built
// from those names' numbers.
void PriorityInfo::writeParameters(CardPage& page, ErpConnection& erp, const QVariantList& byId)
{
    // Only numbers read as whole numbers name a column: nothing else the ERP
    // returns reaches the query's text.
    std::map<qlonglong, QString> names;
    for (const QStringList& r : sectionRows(erp,
                                            QStringLiteral("SELECT PST.NUMBER, PST.SPECDES"
                                                           " FROM PARTSPECTYPES PST"
                                                           " WHERE PST.NUMBER > 0"
                                                           " ORDER BY PST.NUMBER"),
                                            {}, [](const ErpRecordset& rs) {
                                                // The number stays text here and is parsed below,
                                                // where anything that is not a positive whole number
                                                // is dropped.
                                                return QStringList{rs.value(0).toString(),
                                                                   ConvertErpText(rs.value(1), QString())};
                                            })) {
        bool ok = false;
        const qlonglong n = r[0].trimmed().toLongLong(&ok);
        if (ok && n > 0)
            names[n] = r[1].isEmpty() ? QStringLiteral("פרמטר ") + QString::number(n) : r[1];
    }
    if (names.empty())
        return;
    // The map is ordered by number, so these are the smallest and largest.
    const qlonglong first = names.begin()->first;
    const qlonglong last = names.rbegin()->first;
    // The ERP names a parameter's column after its table, less the "PART"
    // in front, followed by the parameter's number.
    const QString table = QStringLiteral("PARTSPEC");
    const QString column = table.mid(4);
    QString sql = QStringLiteral("SELECT PS.PART");
    // Builds one column for every number from first to last, gaps included, so a value's place in
    // the row is its number less first. For numbers 2, 3 and 5 the query reads PS.SPEC2, PS.SPEC3,
    // PS.SPEC4 and PS.SPEC5, and parameter 5 is found at index 3.
    for (qlonglong n = first; n <= last; ++n)
        sql += QStringLiteral(", PS.") + column + QString::number(n);
    sql += QStringLiteral(" FROM ") + table + QStringLiteral(" PS WHERE PS.PART = ?");
    const auto values = sectionRows(erp, sql, byId, [&](const ErpRecordset& rs) {
        QStringList row;
        // Column 0, the item id, is skipped, so index 0 holds the column of first.
        for (int i = 1; i < rs.columnCount(); ++i)
            row << ConvertErpText(rs.value(i), QString());
        return row;
    });
    // With no row for the item, or a failed query, no parameters are written.
    if (values.isEmpty())
        return;
    const QStringList& row = values.first();
    for (const auto& [n, name] : names) {
        const qsizetype i = qsizetype(n - first);
        // Parameters with no value, or beyond a short row, are left out; the rest keep the map's
        // ascending order.
        if (i >= row.size() || row[i].isEmpty())
            continue;
        page.line(QStringLiteral("    <tr><td class=GCap>") + CardCell(name + QLatin1Char(':'))
                  + QStringLiteral("</td><td>") + CardCell(row[i]) + QStringLiteral("</td></tr>"));
    }
}

// Style rules handed to CardPage::begin; writeItem and writeParameters use the classes TDEng,
// TblClean, Cap and GCap.
QStringList PriorityInfo::CreateHTMLStyle()
{
    return {
        QStringLiteral("  BODY {direction:rtl; background:#FFFFFF ;margin-top:10; margin-left:10; margin-right:10; "
                       "vertical-align:top;}"),
        QStringLiteral("  TABLE {border: thin solid #ADD6EA; padding: 2 2 2 2; border-spacing: 2; border-collapse: "
                       "seperate}"),
        QStringLiteral("  TD {font-size : 9pt; color: black; font-family: arial; text-align: right}"),
        QStringLiteral("  .TDEng {font-size : 9pt; color: black; font-family: arial; text-align: left}"),
        QStringLiteral("  A {text-decoration: none}"),
        QStringLiteral("  .TblClean {border: none}"),
        QStringLiteral("  .Cap {background:#5F8EBE; font-size : 9pt; color: white; font-family: Arial; font-weight: "
                       "bold}"),
        QStringLiteral("  .GCap {font-size : 9pt; color: #5F8EBE; font-family: Arial; font-weight: bold}"),
        QStringLiteral("  .Title1 {font-size : 10pt; color: #5F8EBE; font-family: arial; font-weight : bold;}"),
        QStringLiteral("  .Venmar {font-size : 8pt; color: black; font-family: arial;}"),
    };
}

// true writes the page that is still waiting; OpenItemHTML rewrites the same file with false when
// neither card nor error page could be written. Returns empty text or the reason for failure.
QString PriorityInfo::CreateWaitHTML(const QString& fileName)
{
    return WriteCardWaitPage(fileName, QStringLiteral("#5F8EBE"), true);
}

// Empty text on success; OpenItemHTML then shows this page in the card's place.
QString PriorityInfo::CreateErrorHTML(const QString& fileName, const QString& message)
{
    return WriteCardErrorPage(fileName, message);
}

} // namespace tagora
