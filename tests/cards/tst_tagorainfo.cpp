// The local item card: what it finds for awkward keys, which sections it
// shows, what it escapes, what a failure leaves, and how a browser lays it out.
#include "support/labeldata.h"
#include "support/recordingviewer.h"

#include "cards/cardpage.h"
#include "cards/tagorainfo.h"
#include "platform/prompt.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using namespace tagora;

namespace {
const QString kTitleEnd = QStringLiteral("כרטיס פריט - תגורה של ונמר</td></tr>\r\n");
} // namespace

class TestTagoraInfo : public QObject {
    Q_OBJECT
    QTemporaryDir work;
    std::unique_ptr<LabelData> data;
    std::shared_ptr<ScriptedPrompt> prompt;
    std::shared_ptr<RecordingViewer> pages;

    QString cardPath() const { return CardPagePath(cardfiles::LocalCard); }
    QString waitPath() const { return CardPagePath(cardfiles::Wait); }

private slots:
    void initTestCase()
    {
        qputenv("Temp", work.filePath(QStringLiteral("temp")).toUtf8());
        data = std::make_unique<LabelData>(QStringLiteral(
            "INSERT INTO tItems (ItemKey, ItemName, BarCode, Fname, Weight) VALUES"
            " ('O''Neil', 'Apostrophe', NULL, NULL, NULL), ('Q\"1', 'Quote', NULL, NULL, NULL),"
            " ('מפתח', 'שלום', NULL, 'Shalom', 0.5), ('<b>&1', 'Nut & <Bolt>', '<x>', 'A&B', NULL),"
            " ('MiX-1', 'Mixed', NULL, NULL, NULL);"
            "INSERT INTO tPLName VALUES (3, 'Retail <A&B>');"
            "INSERT INTO tAlterPrices VALUES ('Zed', 'A1', 12345.5, NULL);"
            "UPDATE tAccountDef SET LabelName = 'main.lbl', Label2Name = 'second <2>.lbl';"));
    }
    void cleanupTestCase() { qunsetenv("Temp"); }
    void init()
    {
        prompt = std::make_shared<ScriptedPrompt>(nullptr);
        pages = std::make_shared<RecordingViewer>();
        QFile::remove(cardPath());
    }

    // Keys are bound, so any character finds its item or nothing; a key not
    // there gives the card that ends after its title row.
    void card_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        const QString empty = kTitleEnd + QStringLiteral("</table>"), defs = QStringLiteral("הגדרות לקוח/ספק");
        QTest::newRow("apostrophe") << "O'Neil" << "" << QStringList{"<b>O&#39;Neil</b>"} << QStringList{empty};
        QTest::newRow("hebrew") << "מפתח" << "" << QStringList{"<b>מפתח</b>", "<td>שלום</td>", "<td>0.5</td>"} << QStringList{};
        QTest::newRow("markup") << "<b>&1" << ""
                                << QStringList{"<b>&lt;b&gt;&amp;1</b>", "<td>Nut &amp; &lt;Bolt&gt;</td>", "<td>A&amp;B</td>"}
                                << QStringList{"<Bolt>"};
        QTest::newRow("mixed case") << "mix-1" << "" << QStringList{"<b>MiX-1</b>"} << QStringList{empty};
        QTest::newRow("none: quoted condition") << "A1' OR '1'='1" << "" << QStringList{empty} << QStringList{"<b>"};
        // The item's sections, in order; empty cells keep their borders.
        QTest::newRow("sections") << "A1" << ""
                                  << QStringList{"Retail &lt;A&amp;B&gt;", "O&#39;Brien", "12,345.50", "OBBAR1"}
                                  << QStringList{defs};
        QTest::newRow("no sections") << "B1" << "" << QStringList{"<td>&nbsp;</td>"}
                                     << QStringList{"מחירונים", "מחירים מיוחדים", "מפתחות חליפיים"};
        QTest::newRow("account") << "A1" << "o'brien"
                                 << QStringList{defs, "<td>main.lbl</td>", "<td dir=ltr>second &lt;2&gt;.lbl</td>"}
                                 << QStringList{};
    }
    void card()
    {
        QFETCH(QString, code);
        QFETCH(QString, account);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        QVERIFY(TagoraInfo(pages, prompt).CreateItemHTML(cardPath(), code, data->docs, account));
        QVERIFY2(prompt->lines().isEmpty(), qPrintable(prompt->lines().join('\n')));
        const QString text = readCardPage(cardPath());
        QVERIFY(text.endsWith(QStringLiteral("</HTML>\r\n")));
        for (const QString& p : present)
            QVERIFY2(text.contains(p), qPrintable(p));
        for (const QString& a : absent)
            QVERIFY2(!text.contains(a), qPrintable(a));
    }

    // The card pages live in a folder of the user's own: with Temp open to
    // others, a link planted at a card's name or at the folder's is never
    // written through, and what it points at stays as it was. Where the card
    // can be shown, it follows the waiting page, for the code typed less its spaces.
    void plantedLinksNotFollowed_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<bool>("refused");
        QTest::newRow("at a card's name") << "vnicrd0.htm" << false;
        QTest::newRow("at the card folder") << "tgrcard" << true;
    }
    void plantedLinksNotFollowed()
    {
        QFETCH(QString, planted);
        QFETCH(bool, refused);
        QTemporaryDir shared;
        const QString victim = shared.filePath(QStringLiteral("victim"));
        QVERIFY(QDir().mkpath(victim));
        QFile target(victim + "/vnicrd0.htm");
        QVERIFY(target.open(QIODevice::WriteOnly) && target.write("theirs") == 6);
        target.close();
        QVERIFY(QFile::link(planted == "tgrcard" ? victim : target.fileName(), shared.filePath(planted)));
        qputenv("Temp", shared.path().toUtf8());
        TagoraInfo(pages, prompt).OpenItemHTML(QStringLiteral("  A1 "), data->docs);
        if (!refused) {
            QCOMPARE(pages->shown, QStringList({waitPath(), cardPath()}));
            QVERIFY(readCardPage(cardPath()).contains(QStringLiteral("<b>A1</b>")));
        }
        qputenv("Temp", work.filePath(QStringLiteral("temp")).toUtf8());
        QCOMPARE(prompt->criticalCount(), refused ? 1 : 0);
        QCOMPARE(pages->shown.size(), refused ? 0 : 2);
        QCOMPARE(QDir(victim).entryList(QDir::Files), QStringList{"vnicrd0.htm"});
        QFile after(target.fileName());
        QVERIFY(after.open(QIODevice::ReadOnly) && after.readAll() == "theirs");
    }

    // A card that cannot be made: the reason as a fault, no card (not even an
    // earlier one), and the window left on a waiting page that stops reloading.
    void failure_data()
    {
        QTest::addColumn<QString>("account");
        QTest::newRow("missing database") << "";
        QTest::newRow("failed query") << "O'Brien";
    }
    void failure()
    {
        QFETCH(QString, account);
        QString database = work.filePath(QStringLiteral("none/tgrrtdb.tmp"));
        LabelData broken; // for the failed query, an items file without the definitions table
        if (!account.isEmpty()) {
            database = broken.docs;
            Database db;
            QVERIFY(!db.open(broken.folder + "/" + dbfiles::Items) && !db.exec(QStringLiteral("DROP TABLE tAccountDef")));
        }
        QFile earlier(cardPath());
        QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("<HTML>earlier</HTML>") > 0);
        earlier.close();
        TagoraInfo(pages, prompt).OpenItemHTML(QStringLiteral("A1"), database, account);
        QCOMPARE(prompt->criticalCount(), 1);
        QVERIFY(!QFile::exists(cardPath()));
        QCOMPARE(pages->shown, QStringList{waitPath()});
        const QString wait = readCardPage(waitPath());
        QVERIFY(wait.contains(QStringLiteral("</HTML>")) && !wait.contains(QLatin1String(kPageReloadMeta)));
        QVERIFY(!TagoraInfo(pages, prompt).CreateItemHTML(cardPath(), QStringLiteral("A1"), database, account));
    }

    // A desktop browser cannot be driven, so the waiting page moves its
    // window on itself: opened, it lands on the card, even from a folder whose
    // name needs escaping in an address. There the card reads right to left,
    // and a misread code page would lose the Hebrew word.
    void waitPageLandsOnCard()
    {
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (chromium.isEmpty())
            QSKIP("chromium is not installed");
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("O'Brien #1 %20 תיקייה"));
        QVERIFY(QDir().mkpath(folder));
        const QString wait = folder + QStringLiteral("/wait.htm");
        const QString card = folder + QStringLiteral("/card.htm");
        QVERIFY(WriteCardWaitPage(wait, QStringLiteral("#287B00"), true).isEmpty());
        QVERIFY(TagoraInfo(pages, prompt).CreateItemHTML(card, QStringLiteral("מפתח"), data->docs));
        QFile probe(card);
        QVERIFY(probe.open(QIODevice::Append));
        probe.write("<script>onload = function () { document.body.dataset.direction ="
                    " getComputedStyle(document.querySelector('td')).direction; };</script>\n");
        probe.close();
        QString error;
        QVERIFY2(DesktopPageViewer().navigate(wait, card, &error), qPrintable(error));
        const QString dom = dumpDom(chromium, wait, dir.filePath(QStringLiteral("profile")));
        QVERIFY2(dom.contains(QStringLiteral("data-direction=\"rtl\"")), qPrintable(dom.left(400)));
        QVERIFY(dom.contains(QStringLiteral("<td>שלום</td>")));
    }

private:
    static QString dumpDom(const QString& chromium, const QString& page, const QString& profile)
    {
        QProcess browser;
        browser.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                 "--user-data-dir=" + profile, "--virtual-time-budget=5000", "--dump-dom",
                                 QUrl::fromLocalFile(page).toString()});
        browser.waitForFinished(120000);
        return QString::fromUtf8(browser.readAllStandardOutput());
    }
};

QTEST_MAIN(TestTagoraInfo)
#include "tst_tagorainfo.moc"
