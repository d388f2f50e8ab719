/*
 * Builds the SQL text that selects items for labels, either the items marked for printing or the
 * included lines of temporary documents. BuildItemQuery starts from a fixed column list and adds
 * one column per ticked row of the label settings. Each such column's form depends on the query
 * type and on whether an account key is in use. RowIsSent decides which rows count, and
 * CheckItemQuery rejects typed expressions that would end the statement. ItemRangeCriteria gives
 * the key and sort bounds that the items query appends. Typed values have their apostrophes
 * doubled so that each stays inside its SQL string.
 */
#include "labels/itemquery.h"

#include "localdb/conversions.h"
#include "localdb/database.h"

namespace tagora {

namespace {
// Each apostrophe is doubled so the value stays one SQL string literal: a'b becomes a''b.
QString quoted(const QString& value)
{
    QString v = value;
    v.replace(QLatin1Char('\''), QLatin1String("''"));
    return v;
}

// The expression as the query holds it: a double quote is an apostrophe.
QString expressionSql(const QString& typed)
{
    QString expression = typed;
    expression.replace(QLatin1Char('"'), QLatin1Char('\''));
    return expression;
}
} // namespace

QString CheckItemQuery(const LabelQuerySettings& s)
{
    // Only expression rows are checked, since the fixed rows carry no typed text.
    for (int row = FirstExpressionRow; row < LabelFieldCount; ++row) {
        // The check reads the text after double quotes have become apostrophes, which is exactly
        // the text the query will hold. Rows that are not sent are skipped, because they never
        // reach the query.
        if (!RowIsSent(s, row) || !HoldsStatementEnd(expressionSql(s.expressions[size_t(row)])))
            continue;
        // Cut at that ';', the query would run without its conditions, or run
        // whatever the expression adds after it.
        return QStringLiteral("הביטוי בשורה \"%1\" (%2) בלשונית הנתונים הנוספים מכיל ';' שמסיים את הפקודה. "
                              "ביטוי הוא חלק מפקודה אחת: הסירו את ה-';' (בתוך מחרוזת, כמו 'a;b', הוא מותר). "
                              "לא הודפסו מדבקות.")
            .arg(QString::fromUtf8(labelField(row).description), QLatin1String(labelField(row).name));
    }
    // Empty text means every sent expression may go into the query.
    return QString();
}

QString ItemRangeCriteria(const QString& fromItem, const QString& toItem, const QString& fromSort,
                          const QString& toSort)
{
    // Each bound is paired with the condition it opens; the literal's closing apostrophe is added
    // in the loop.
    const std::pair<const QString&, const char*> bounds[] = {
        {fromItem, " And ItemKey >= '"},
        {toItem, " And ItemKey <= '"},
        {fromSort, " And ItemSort >= '"},
        {toSort, " And ItemSort <= '"},
    };
    QString criteria;
    for (const auto& [text, fragment] : bounds) {
        const QString value = text.trimmed();
        // A blank bound adds nothing, so four blank bounds give empty criteria. A fromItem of " A1
        // " on its own gives " And ItemKey >= 'A1'".
        if (!value.isEmpty())
            criteria += QLatin1String(fragment) + quoted(value) + QLatin1Char('\'');
    }
    return criteria;
}

bool RowIsSent(const LabelQuerySettings& s, int row)
{
    // Rows out of range and unticked rows are never sent.
    if (row < 0 || row >= LabelFieldCount || !s.sent[size_t(row)])
        return false;
    // "()" is no SQL: a ticked expression row left blank would fail the whole query.
    return row < FirstExpressionRow || !s.expressions[size_t(row)].trimmed().isEmpty();
}

QString BuildItemQuery(const LabelQuerySettings& s, int queryType, int orderBy)
{
    // The typed account key is used only when it is asked for and is not empty. It is quoted once
    // here and spliced into every literal column and subquery below.
    const bool account = s.useAccountKey && !s.accountKey.isEmpty();
    const QString key = quoted(s.accountKey);
    // A query type that is neither documents nor items gets the items-side form of each optional
    // column. It has no Copies, AccountKey or document columns, no join, no filter beyond (1 > 0)
    // and no ORDER BY.
    const bool docs = queryType == QueryByDocuments;
    const bool items = queryType == QueryByItems;
    // This lambda checks only the tick and does no range check, so it is used only with the fixed
    // row numbers below.
    auto sent = [&](int row) { return s.sent[size_t(row)]; };

    // These columns are returned by every query. PackStart is always 1, and CoinSign repeats Coin
    // under a second name.
    QString sql = QStringLiteral("SELECT tItems.ItemKey, tItems.ItemName, tItems.ItemSort, tItems.FName"
                                 ", tItems.BarCode, tItems.Local, tItems.Unit, tItems.Price"
                                 ", tItems.Coin, tItems.Coin AS CoinSign, tItems.VNItemName"
                                 ", 1 AS PackStart, tItems.Volume, tItems.Weight, tItems.SalPackUN");
    if (items) {
        // By items, the copies come from the item itself, and AccountKey is the typed key or the
        // literal NoKey.
        sql += QStringLiteral(", tItems.Copies");
        sql += account ? QStringLiteral(", '") + key + QStringLiteral("' As AccountKey")
                       : QStringLiteral(", 'NoKey' As AccountKey");
    } else if (docs) {
        // The line a label came from, for the print log.
        sql += QStringLiteral(", tTempDocHeaders.WizFileID, tTempDocHeaders.Number, tTempDocLines.LineNum"
                              ", tTempDocLines.Copies, tTempDocHeaders.AccountKey");
    }

    // The account-dependent subqueries: by documents the header's account,
    // by items the typed account, or the item's own value without one.
    auto byAccount = [&](const QString& select, const QString& tail, const QString& fallback) {
        if (docs)
            return select + QStringLiteral(" AccountKey = tTempDocHeaders.AccountKey") + tail;
        if (account)
            return select + QStringLiteral(" AccountKey = '") + key + QLatin1Char('\'') + tail;
        return fallback;
    };
    // This list fixes the order in which the optional columns appear, with row 12 before row 11.
    // Each row gives the document's value by documents, and otherwise a fixed literal or the
    // account-dependent form.
    for (int row : {8, 9, 10, 12, 11, 13, 14, 15, 17}) {
        if (!sent(row))
            continue;
        switch (row) {
        case 8:
            sql += docs ? QStringLiteral(", tTempDocLines.SerialNum") : QStringLiteral(", 'NoSerial' AS SerialNum");
            break;
        case 9:
            sql += docs ? QStringLiteral(", tTempDocHeaders.AccountKey As CardCode")
                        : account ? QStringLiteral(", '") + key + QStringLiteral("' As CardCode")
                                  : QStringLiteral(", 'NoCode' AS CardCode");
            break;
        case 10:
            sql += docs ? QStringLiteral(", tTempDocHeaders.Reference1") : QStringLiteral(", 'NoRef' AS Reference1");
            break;
        case 12:
            sql += byAccount(QStringLiteral(", (Select AlterNum From tAlterKeys Where"),
                             QStringLiteral(" And ItemKey = tItems.ItemKey) AS AlterKey"),
                             QStringLiteral(", tItems.ItemKey As AlterKey"));
            break;
        case 11:
            sql += byAccount(QStringLiteral(", (Select Price From tAlterPrices Where"),
                             QStringLiteral(" And ItemKey = tItems.ItemKey) AS SpecialPrice"),
                             QStringLiteral(", tItems.Price AS SpecialPrice"));
            break;
        case 13:
            sql += byAccount(QStringLiteral(", (Select AlterBar From tAlterKeys Where"),
                             QStringLiteral(" And ItemKey = tItems.ItemKey) AS AlterBar"),
                             QStringLiteral(", tItems.BarCode AS AlterBar"));
            break;
        case 14:
            // ListPrice is read from the price list named on the account's definition, through
            // tAccountDef; without an account, the item's own price is used.
            if (docs)
                sql += QStringLiteral(", (Select Price From tAccountDef, tPriceList"
                                      " Where tAccountDef.AccountKey = tTempDocHeaders.AccountKey"
                                      " And tPriceList.ItemKey = tTempDocLines.ItemKey"
                                      " And tPriceList.PriceList = tAccountDef.PriceList) As ListPrice");
            else if (account)
                sql += QStringLiteral(", (Select Price From tAccountDef, tPriceList Where tAccountDef.AccountKey = '")
                    + key
                    + QStringLiteral("' And tPriceList.ItemKey = tItems.ItemKey"
                                     " And tPriceList.PriceList = tAccountDef.PriceList) As ListPrice");
            else
                sql += QStringLiteral(", tItems.Price AS ListPrice");
            break;
        case 15:
            sql += docs ? QStringLiteral(", tTempDocHeaders.CardName")
                        : account ? QStringLiteral(", '") + key + QStringLiteral("' As CardName")
                                  : QStringLiteral(", 'NoName' AS CardName");
            break;
        case 17:
            sql += docs ? QStringLiteral(", tTempDocHeaders.PackRem") : QStringLiteral(", 'NoRem' AS PackRem");
            break;
        default: break;
        }
    }
    // Rows 18 to 20 give ExtraSum1 to ExtraSum3: row 19 yields ExtraSum2.
    for (int row = 18; row <= 20; ++row)
        if (sent(row))
            sql += docs ? QStringLiteral(", tTempDocLines.ExtraSum%1").arg(row - 17)
                        : QStringLiteral(", 'NoSum' AS ExtraSum%1").arg(row - 17);
    // Each pair holds the non-documents form first and the documents form second, for rows 22 to
    // 28 in order. Row 22 is Quantity, which by items repeats the item's Copies.
    const std::pair<const char*, const char*> lineRows[] = {
        {", tItems.Copies AS Quantity", ", tTempDocLines.Quantity"},
        {", 'NoAlter' AS AlterNum", ", tTempDocLines.AlterNum"},
        {", 'NoName' AS AgentName",
         ", (Select AgentName From tAgents Where tAgents.AgentID = tTempDocLines.AgentID) AS AgentName"},
        {", 'NoName' AS ItemKeySon", ", tTempDocLines.ItemKeySon"},
        {", 'NoName' AS ItemNameSon", ", tTempDocLines.ItemNameSon"},
        {", 'NoName' AS LineItemName", ", tTempDocLines.ItemName AS LineItemName"},
        {", 'NoDetails' AS Details", ", tTempDocLines.Details"},
    };
    for (int row = 22; row <= 28; ++row)
        if (sent(row))
            sql += QLatin1String(docs ? lineRows[row - 22].second : lineRows[row - 22].first);
    // The company name goes in as a literal after StripQuoteChars rather than through quoted.
    if (sent(32))
        sql += QStringLiteral(", '") + StripQuoteChars(s.companyName) + QStringLiteral("' As CompName");
    // Each sent expression becomes a parenthesised column named after its label field. RowIsSent
    // keeps blank expressions out, so () is never produced.
    for (int row = FirstExpressionRow; row < LabelFieldCount; ++row) {
        if (!RowIsSent(s, row))
            continue;
        sql += QStringLiteral(", (") + expressionSql(s.expressions[size_t(row)]) + QStringLiteral(") AS ")
            + QLatin1String(labelField(row).column);
    }

    // By documents, the three tables are listed here and joined by the conditions in WHERE.
    sql += QStringLiteral(" FROM tItems");
    if (docs)
        sql += QStringLiteral(" , tTempDocHeaders, tTempDocLines");
    // (1 > 0) is always true, so every condition that follows, including the range criteria, can
    // begin with And.
    sql += QStringLiteral(" WHERE (1 > 0)");
    if (items) {
        // The range criteria are appended as given, so they must start with And, as the text from
        // ItemRangeCriteria does.
        sql += QStringLiteral(" And tItems.PrintLabel = True") + s.itemRangeCriteria;
    } else if (docs) {
        // Only lines whose header and line are both marked Include are selected. Each line is
        // matched to its header by file and number, and to its item by key.
        sql += QStringLiteral(" And tTempDocLines.WizFileID = tTempDocHeaders.WizFileID"
                              " And tTempDocLines.HeadNumber = tTempDocHeaders.Number"
                              " And tItems.Itemkey = tTempDocLines.Itemkey"
                              " And (tTempDocHeaders.Include = True) And (tTempDocLines.Include = True)");
    }
    // Any other orderBy leaves the direction empty, which SQL reads as ascending.
    const QString d = orderBy == OrderAscending ? QStringLiteral("ASC")
                    : orderBy == OrderDescending ? QStringLiteral("DESC") : QString();
    if (items)
        sql += QStringLiteral(" ORDER BY tItems.Itemkey ") + d;
    else if (docs)
        sql += QStringLiteral(" ORDER BY tTempDocLines.WizFileID ") + d + QStringLiteral(", tTempDocLines.HeadNumber ")
            + d + QStringLiteral(", tTempDocLines.LineNum ") + d;
    return sql;
}

} // namespace tagora
