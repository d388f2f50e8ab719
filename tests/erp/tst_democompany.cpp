/*
 * Qt Test that builds two demo ERP databases for connection type 2, one with labelLists left on
 * and one with it turned off, then opens both read-only. The bare one must lack the USERS,
 * LABELSDEF and LABELS tables while keeping the same PART row count as the full one.
 */
#include "erp/democompany.h"
#include "localdb/database.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace tagora;

class TestDemoCompany : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // A server where USER is a reserved word gets the company without the label lists.
    void withoutLabelLists()
    {
        DemoOptions o;
        o.connType = 2;
        const QString fullPath = m_dir.filePath(QStringLiteral("full.db"));
        const QString barePath = m_dir.filePath(QStringLiteral("nolabels.db"));
        // CreateDemoErp and open return an error value that is false on success.
        QVERIFY(!CreateDemoErp(fullPath, o));
        o.labelLists = false;
        QVERIFY(!CreateDemoErp(barePath, o));
        Database bare, full;
        QVERIFY(!bare.open(barePath, Database::OpenMode::ReadOnly));
        QVERIFY(!full.open(fullPath, Database::OpenMode::ReadOnly));
        for (const QString& t : {QStringLiteral("USERS"), QStringLiteral("LABELSDEF"), QStringLiteral("LABELS")})
            QVERIFY2(full.hasTable(t) && !bare.hasTable(t), qPrintable(t));
        // An equal PART count shows that dropping the label lists left the rest of the company's
        // data in place.
        QCOMPARE(bare.scalar(QStringLiteral("SELECT count(*) FROM PART")), full.scalar(QStringLiteral("SELECT count(*) FROM PART")));
    }
};

QTEST_GUILESS_MAIN(TestDemoCompany)
#include "tst_democompany.moc"
