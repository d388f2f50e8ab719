/*
 * Qt Test cases for the main card. Each slot builds a CardFixture, reaches controls by name
 * through f.c<T>(name), drives them, and checks captions, settings-driven state, prompt lines or
 * database rows. Chooser results and dialog behaviour are scripted on the fixture (files->queue,
 * dialogs->drive) before the click that needs them. Each _data method declares columns that its
 * slot must QFETCH with the same types. designerPreviewRecord swaps the shared direct label layout
 * for its own and puts the old one back after the dialog closes.
 */
#include "support/cardfixture.h"
#include "support/oldlayout.h"
#include "support/labeldata.h"

#include "dialogs/frmlabdef.h"
#include "labels/directlayout.h"
#include "labels/itemquery.h"
#include "localdb/schema.h"
#include "platform/clicklabel.h"
#include "platform/datebox.h"
#include "platform/elidedlabel.h"
#include "platform/namedcontrols.h"

#include <QAction>
#include <QCalendarWidget>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QProcess>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

using namespace tagora;

class TestMainCard : public QObject {
    Q_OBJECT
private slots:
    // Test mode points QStandardPaths at test locations, so no fixture reads or writes the user's
    // real settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void varNumSteps_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("after");
        // Each row is name, caption before the click, and caption expected after one click: "7"
        // gives "8", "20" gives empty, "21" gives "1", "22" is left alone, and "x" counts as 0 and
        // so gives "1".
        const char* rows[][3] = {{"empty starts at 1", "", "1"}, {"counts up", "7", "8"}, {"20 clears", "20", ""},
                                 {"21 wraps to 1", "21", "1"}, {"beyond stays", "22", "22"}, {"not a number counts as 0", "x", "1"}};
        for (const auto& r : rows)
            QTest::newRow(r[0]) << r[1] << r[2];
    }
    void varNumSteps()
    {
        QFETCH(QString, caption);
        QFETCH(QString, after);
        CardFixture f;
        auto* label = f.c<ClickLabel>("lblVarNum(9)");
        label->setText(caption);
        // Fails the row at once if clickControl reports false, before the caption is compared.
        QVERIFY(clickControl(label));
        QCOMPARE(label->text(), after);
    }

    // A file chosen for one run lasts until the tab is entered again; a
    // chooser cancelled changes nothing.
    void runLabelFileRestoredOnTabChange()
    {
        CardFixture f;
        auto* tabs = f.c<QTabWidget>("MainTab");
        tabs->setCurrentIndex(0);
        const QString before = f.c<QLabel>("lblLabelName(1)")->text();
        // Nothing is queued on the chooser yet, so this click acts as a cancelled choice and the
        // caption must not move.
        f.c<QPushButton>("CmdDir(4)")->click();
        QCOMPARE(f.c<QLabel>("lblLabelName(1)")->text(), before);
        f.files->queue("/labels/once.lbl");
        f.c<QPushButton>("CmdDir(4)")->click();
        QCOMPARE(f.c<QLabel>("lblLabelName(1)")->text(), QString("/labels/once.lbl"));
        // Leaving tab 0 keeps this run's file; only entering tab 0 again restores the caption from
        // txtLabelName.
        tabs->setCurrentIndex(2);
        QCOMPARE(f.c<QLabel>("lblLabelName(1)")->text(), QString("/labels/once.lbl"));
        tabs->setCurrentIndex(0);
        QCOMPARE(f.c<QLabel>("lblLabelName(1)")->text(), f.c<QLineEdit>("txtLabelName")->text());
    }

    // A long label file path neither widens the control nor loses a
    // character: the caption elides it in the middle and tells it whole.
    void longLabelPath_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("tab");
        QTest::newRow("items, at show") << "LabelName" << "lblLabelName(1)" << 0;
        QTest::newRow("documents, at show") << "LabelName2" << "lblLabelName(2)" << 1;
        QTest::newRow("items, this run") << "CmdDir(4)" << "lblLabelName(1)" << 0;
        QTest::newRow("documents, this run") << "CmdDir(3)" << "lblLabelName(2)" << 1;
    }
    void longLabelPath()
    {
        QFETCH(QString, how);
        QFETCH(QString, caption);
        QFETCH(int, tab);
        // Twenty repeats of a 19-character folder give a 400-character path: 12 + 380 + 8.
        const QString path = "/srv/labels/" + QString("a-long-folder-name/").repeated(20) + "item.lbl";
        // Rows whose how starts with "Label" write the path under that settings key so the card
        // shows it at start; CmdDir rows start with empty settings and feed the path through the
        // chooser instead.
        CardFixture f(how.startsWith("Label") ? QString("[GeneralParams]\n%1=%2\n").arg(how, path).toUtf8()
                                              : QByteArray());
        f.c<QTabWidget>("MainTab")->setCurrentIndex(tab);
        if (how.startsWith("CmdDir")) {
            f.files->queue(path);
            f.c<QPushButton>(how)->click();
        }
        auto* label = f.c<ElidedLabel>(caption);
        QVERIFY(label);
        QCOMPARE(label->text(), path);
        // The card's minimum width staying below the path's pixel width shows the caption does not
        // force the window wider.
        QVERIFY(f.card->minimumSizeHint().width() < label->fontMetrics().horizontalAdvance(path));
        // Grabbing renders the card once, so the label has been laid out and painted before its
        // shown text is read.
        f.card->grab();
        QCOMPARE(label->toolTip(), path);
        // U+2026 is the ellipsis; keeping both the prefix and the file name proves the cut fell in
        // the middle.
        QVERIFY2(label->shownText().contains(QChar(0x2026)), qPrintable(label->shownText()));
        QVERIFY(label->shownText().startsWith("/srv/labels/") && label->shownText().endsWith("/item.lbl"));
    }

    // The designer's preview shows the first marked item as the job would
    // print it; with no data folder yet, a sample of the field's kind.
    void designerPreviewRecord_data()
    {
        QTest::addColumn<bool>("withData");
        QTest::addColumn<QString>("extraSql");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("decoded");
        // A roll printer's job, last to first, past items without copies.
        QTest::newRow("first printed item") << true << "UPDATE tItems SET Copies = 0 WHERE ItemKey = 'B1'" << 1
                                            << "CODE-128:72900000000280";
        // With A2 also at zero copies, the first item that would print moves, so a different
        // barcode is expected.
        QTest::newRow("first printed item, two across")
            << true << "UPDATE tItems SET Copies = 0 WHERE ItemKey IN ('B1', 'A2')" << 2 << "CODE-128:7290000000015";
        QTest::newRow("no data folder") << false << QString() << 1 << "CODE-128:1234567890";
    }
    void designerPreviewRecord()
    {
        QFETCH(bool, withData);
        QFETCH(QString, extraSql);
        QFETCH(int, columns);
        QFETCH(QString, decoded);
        // The case needs both tools and is skipped, not failed, when either is absent.
        const QString zbarimg = QStandardPaths::findExecutable("zbarimg");
        if (QStandardPaths::findExecutable("chromium").isEmpty() || zbarimg.isEmpty())
            QSKIP("chromium or zbarimg is not installed");
        LabelData data(extraSql);
        CardFixture f;
        // Without data the folder points at a path that does not exist inside the fixture
        // directory, which the third row expects to yield the sample barcode.
        f.c<QLineEdit>("txtDBPath")->setText(withData ? data.folder : f.dir.filePath("none"));
        DirectLabelLayout& layout = directLabelLayout();
        // The layout is global; it is copied here and restored right after the dialog closes,
        // before any check can return early, so later cases see it unchanged.
        const DirectLabelLayout before = layout;
        layout = DirectLabelLayout();
        layout.lines[0].UseCell = true;
        layout.lines[0].FldID = 4; // the barcode field, not sent on this tab
        layout.lines[0].ViewType = 1;
        layout.bar.BarType = 2;
        layout.bar.DimX = 0.01f;
        layout.bar.BarHeight = 0.3f;
        layout.bar.UserResoX = 0;
        layout.bar.UserResoY = 0;
        layout.page.PageCols = columns;
        // The dialog's pictures go with it; the test keeps a copy.
        const QString picture = f.dir.filePath("preview.png");
        // Runs while the card holds the dialog open; waits up to two minutes for previewFinished
        // and copies the picture only when its first argument is true, so a failed or late preview
        // leaves no file and the exists check fails.
        f.dialogs->drive = [&](QDialog& d) {
            auto& designer = static_cast<FrmLabDef&>(d);
            QSignalSpy done(&designer, &FrmLabDef::previewFinished);
            designer.refreshPreview();
            if (done.wait(120000) && done.last().at(0).toBool())
                QFile::copy(designer.previewPicture(), picture);
        };
        f.c<QPushButton>("cmdLabDesign")->click();
        layout = before;
        QVERIFY(QFile::exists(picture));
        QProcess reader;
        // With -q, zbarimg prints only lines of the form TYPE:data, which is why decoded carries
        // the CODE-128 prefix.
        reader.start(zbarimg, {"-q", picture});
        QVERIFY(reader.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()).trimmed(), decoded);
        // One cell of the printed sheet, not the page.
        const int width = QImage(picture).width();
        // Width must lie in (0.9·cell, cell]; if page width times scale were 800, two columns
        // would need 360 < width ≤ 400.
        const double cell = kPreviewPageWidth * kPreviewScale / columns;
        QVERIFY2(width <= cell && width > cell * 0.9, qPrintable(QString::number(width)));
    }

    // An items database of an earlier version gets caseless keys when a command
    // first needs it, and the user hears where the clashing rows went.
    void olderItemsDatabaseUpgraded_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("print by items") << "cmdPrintItmes";
        QTest::newRow("upgrade button") << "cmdUpgrade";
        QTest::newRow("item selection") << "cmdSelectItems";
    }
    void olderItemsDatabaseUpgraded()
    {
        QFETCH(QString, button);
        QTemporaryDir work;
        const QString data = work.filePath("data");
        QVERIFY(QDir().mkpath(data));
        const QString items = data + "/" + dbfiles::Items;
        // Both keys differ only in case; the doubled quote makes them ab'12 and AB'12. The helper
        // returns a false value on success, as db.open does below.
        QVERIFY(!makeOldItemsDb(items, "INSERT INTO tItems (ItemKey, Copies, PrintLabel) VALUES ('ab''12', 2, 1), ('AB''12', 5, 1)"));
        // Settings point the card at this data folder and give a journal file, so each button
        // reaches the items database.
        CardFixture f(QStringLiteral("[Automation]\nJournalFile=%1\n[GeneralParams]\nDBPath=%2\n")
                          .arg(work.filePath("journal.txt"), data)
                          .toUtf8());
        f.c<QPushButton>(button)->click();
        const QStringList shown = f.prompt->lines();
        // Exactly one line: the upgrade notice, naming the table that took the clashing row.
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().startsWith(QString::fromUtf8("שימו לב: ")) && shown.first().contains("tItemsCaseDup"),
                 qPrintable(shown.first()));
        Database db;
        QVERIFY(!db.open(items));
        // The first row keeps its key and copies; the second, AB'12 with 5 copies, is moved out to
        // tItemsCaseDup.
        QCOMPARE(db.scalar("SELECT group_concat(ItemKey || '=' || Copies) FROM tItems").toString(), QString("ab'12=2"));
        QCOMPARE(db.scalar("SELECT group_concat(ItemKey || '=' || Copies) FROM tItemsCaseDup").toString(), QString("AB'12=5"));
    }

    // A host's date bound that is no date is refused, never read as no bound.
    void hostDateBounds_data()
    {
        QTest::addColumn<QVariant>("from");
        QTest::addColumn<bool>("taken");
        // Day-first text with a two-digit year and a QDate are accepted; a null value means no
        // bound; year-first text is refused.
        QTest::newRow("day/month/year") << QVariant("20/11/26") << true;
        QTest::newRow("a date") << QVariant(QDate(2026, 11, 20)) << true;
        QTest::newRow("none") << QVariant() << true;
        QTest::newRow("year first") << QVariant("2026-11-20") << false;
    }
    void hostDateBounds()
    {
        QFETCH(QVariant, from);
        QFETCH(bool, taken);
        CardFixture f;
        const QVariantMap recipe{{"HeadTable", "ORDERS"}, {"fldID", "ORD"}, {"fldDate", "CURDATE"}};
        const QString criteria = f.card->BuildDocRangeCriteria(recipe, from, QVariant(), {}, {}, 0, true);
        // The date field name appears in the criteria only when a bound was both accepted and
        // given.
        QCOMPARE(criteria.contains("CURDATE"), taken && !from.isNull());
        QCOMPARE(f.prompt->lines().isEmpty(), taken);
        if (!taken) {
            // A refused bound makes ReadStockPriority return 0 and leaves a prompt line quoting
            // the rejected text.
            QCOMPARE(f.card->ReadStockPriority("x", "y", 1, recipe, QVariant(), from, false, false), 0);
            QVERIFY(f.prompt->lines().last().contains(from.toString()));
        }
    }

    // Each date box's calendar opens on the box's date and writes the day
    // chosen as the text the settings and the import read.
    void dateBoxCalendars_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("opensOn");
        // Day first: "5/3/26" opens on 5 March 2026, the year read as 2026.
        QTest::newRow("from, two-digit year") << "txtFromDate" << "5/3/26" << QDate(2026, 3, 5);
        QTest::newRow("to, four-digit year") << "txtToDate" << "20/11/2025" << QDate(2025, 11, 20);
    }
    void dateBoxCalendars()
    {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(QDate, opensOn);
        CardFixture f;
        auto* edit = f.c<QLineEdit>(box);
        edit->setText(text);
        auto* button = edit->findChild<QAction*>(box + "CalendarButton");
        QVERIFY(button);
        button->trigger();
        auto* calendar = edit->findChild<QCalendarWidget*>(box + "Calendar");
        QVERIFY(calendar && calendar->isVisible());
        QCOMPARE(calendar->selectedDate(), opensOn);
        // Emitting clicked stands for picking 2 January 2027; the box must get zero-padded
        // day/month/year text and the popup must close.
        emit calendar->clicked(QDate(2027, 1, 2));
        QCOMPARE(edit->text(), QString("02/01/2027"));
        QVERIFY(!calendar->isVisible());
    }

    // Each range box bounds its own end; what the bounds select is the label query's to test.
    void itemRangeBoxes()
    {
        CardFixture f;
        // The bounds keep their spaces and apostrophe, and are compared with criteria built from
        // the same raw strings.
        const QStringList bounds = {" A100 ", "O'Neil", "01", "09"};
        const char* names[] = {"txtFromItem", "txtToItem", "txtFromSort", "txtToSort"};
        for (int i = 0; i < 4; ++i)
            f.c<QLineEdit>(names[i])->setText(bounds[i]);
        QCOMPARE(f.card->itemRangeCriteria(), ItemRangeCriteria(bounds[0], bounds[1], bounds[2], bounds[3]));
    }
};

// The moc include is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestMainCard)
#include "tst_maincard.moc"
