#pragma once

#include "erp/odbc.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

namespace tagora {

class ProgressSink;

// What a reader needs besides its own arguments.
struct ErpReadContext {
    QString connString;
    ProgressSink* progress = nullptr;
    // The restriction to the items of the imported documents, used when a
    // reader runs by documents.
    QString itemByDocCriteria;
    QDate today = QDate::currentDate();
    // Seconds each reader's ERP operation may take; 0 keeps the reader's own.
    int timeout = 0;
    // The values of the "?" markers of itemByDocCriteria, in order.
    ErpParams itemByDocParams;
    // When set, each reader adds the number of ERP values it cut at
    // kLongestErpText, so a run of several readers can say how many it cut.
    long long* valuesCut = nullptr;
};

// What a run's closing message adds when it cut long values ("" for none).
QString ValuesCutNote(long long count);

// A reader's failure: the title names the row being read when it failed.
struct ReadError {
    QString title;
    QString message;
};

// The readers: each opens its own ERP connection and local database and walks
// its query forward-only on the calling thread (which also reports progress
// every fifth row and asks whether to cancel), while a second thread converts
// the rows and writes them in one transaction with a prepared statement.
// A duplicate key in the local table skips that row. Any other error on
// either side, or a cancel, rolls the transaction back, so the local database
// is as it was before the reader began, and the reader returns false. With
// replaceAll the item reader empties tItems first, in that same transaction.
// foreignNamesNext says that ReadItemFName runs next on the same file with
// the same range: the item reader then writes each item's foreign name too
// (Fname, where the ERP has one), which that reader leaves in place when it
// comes to the same name. Without it the item reader never touches Fname.
bool ReadItemPriority(const ErpReadContext& ctx, const QString& dbPath, const QString& fromSort,
                      const QString& toSort, bool foreignNames, short copies, int priceList, bool byDocs,
                      bool withWarehouse, ReadError* error, bool replaceAll = false, bool foreignNamesNext = false);
bool ReadItemFName(const ErpReadContext& ctx, const QString& dbPath, const QString& fromSort, const QString& toSort,
                   bool byDocs, ReadError* error);
bool ReadAlterKeyPRIORITY(const ErpReadContext& ctx, const QString& dbPath, bool byDocs, const QString& table,
                          ReadError* error);
bool ReadAlterKeySupPRIORITY(const ErpReadContext& ctx, const QString& dbPath, bool byDocs, const QString& table,
                             ReadError* error);
bool ReadAlterPricePRIORITY(const ErpReadContext& ctx, const QString& dbPath, bool byDocs, const QString& table,
                            ReadError* error);
bool ReadPriceListPriority(const ErpReadContext& ctx, const QString& dbPath, const QString& fromSort,
                           const QString& toSort, bool byDocs, const QString& table, ReadError* error);
bool ReadPriceListNamePriority(const ErpReadContext& ctx, const QString& dbPath, ReadError* error);

// The import's last reader and its merge in one: the price lists of every
// item into the staging table tTempPriceList of the temporary items database,
// as ReadPriceListPriority reads them, and in the same transaction every
// staging table merged into the main tables as UpdateMainItemTables merges
// them (the tables in emptyFirst emptied first). The merges of the other
// staging tables run while the ERP prepares the price lists. Into an empty
// tPriceList the price rows go straight, as the merge would copy them, and the
// staging table stays empty. All of it is kept, or, on any failure or a
// cancel, none of it.
bool ReadPriceListsAndMerge(const ErpReadContext& ctx, const QString& tempItemsPath, const QString& fromSort,
                            const QString& toSort, const QStringList& emptyFirst, ReadError* error);

// Merges the staging rows of the temporary items database into the main
// tables; the tables in emptyFirst (main tables reached through its links)
// are emptied in the same transaction, so they are replaced whole or not at all.
bool UpdateMainItemTables(const QString& tempItemsPath, QString* error, const QStringList& emptyFirst = {});

// The price lists offered as the source of the item price.
struct PriceField {
    QString text;
    int priceList = 0;
};
QVector<PriceField> ReadPriceFields(const QString& connString, QString* error);

// Whether the ERP's price table has a quantity column (PARTPRICE.QUANT):
// a list may then price an item more than once, each price from its
// quantity on (quantity breaks). Asked of the server with a read that finds
// no row.
bool ErpHasPriceBreaks(ErpConnection& erp);

// The ERP's own number (PART.PART) of the item an imported key came from:
// the key as it stands, else the ERP key the import made it from (blanks at
// its ends trimmed, double quotes made apostrophes). Null when the ERP has
// no such item; false, with the server's message, when the lookup failed.
bool FindErpItem(ErpConnection& erp, const QString& key, QVariant* part, QString* error);

// The queries the readers send: range bounds, the price-list number and the
// day go in as values, never as SQL text; the criteria of the documents'
// items are SQL of their own.
// docParams are the values of the criteria's own "?" markers. With
// priceBreaks (ErpHasPriceBreaks) an item's prices in one list come smallest
// quantity first, so a reader that keeps one price per item and list keeps
// the price from the smallest quantity.
// withForeignName: each item's foreign description comes too (EPARTDES;
// none for an item without one), whatever the name mode.
ErpQuery itemQuerySql(const QString& fromSort, const QString& toSort, bool foreignNames, int priceList,
                      bool priceBreaks, bool withWarehouse, const QString& docCriteria,
                      const ErpParams& docParams = {}, bool withForeignName = false);
ErpQuery foreignNameQuerySql(const QString& fromSort, const QString& toSort, const QString& docCriteria,
                             const ErpParams& docParams = {});
ErpQuery alterKeyQuerySql(bool suppliers, const QString& docCriteria, const ErpParams& docParams = {});
// today: the day as the ERP keeps it (DateToErp: a date, or minutes for connection type 2).
ErpQuery alterPriceQuerySql(const QVariant& today, const QString& docCriteria, const ErpParams& docParams = {});
ErpQuery priceListQuerySql(const QString& fromSort, const QString& toSort, bool priceBreaks,
                           const QString& docCriteria, const ErpParams& docParams = {});
ErpQuery familyRangeSql(const QString& fromSort, const QString& toSort);

} // namespace tagora
