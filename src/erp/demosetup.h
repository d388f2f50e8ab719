#pragma once

#include "erp/democompany.h"

#include <QString>

namespace tagora {

class SettingsStore;

inline const QString kDemoDsn = QStringLiteral("TagoraDemo");

// Makes the demo company ready to use in one step: the demo ERP file in
// folder/erp, registered as a user ODBC data source through the SQLite ODBC
// driver, and the connection values and data folder (folder/data) written to
// the settings store. The data source is "TagoraDemo" unless that name
// already leads to another folder's demo, whose settings still name it; then
// the first of "TagoraDemo-2", "TagoraDemo-3"... that is free or already
// leads here. *dsn receives the name used. Empty text on success.
QString SetupDemoCompany(const QString& folder, const DemoOptions& options, SettingsStore& store,
                         QString* dsn = nullptr);

// The database file a user data source names, or empty when there is no such source.
QString UserDsnDatabase(const QString& dsn);

// A direct label to start from (name, barcode, price, six rows of three),
// each value written only where the store holds none.
void WriteStarterLayout(SettingsStore& store);

// Registers (or re-points) a user data source at an SQLite file.
QString RegisterSqliteDsn(const QString& dsn, const QString& databasePath);

} // namespace tagora
