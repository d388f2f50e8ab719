/*
 * Tests the document-selection, document-type and range dialogs against database files in a
 * temporary data folder. initTestCase builds the folder and the temporary-documents file once, and
 * init rewrites four headers, six lines and the type and range settings before every test, so each
 * test starts from the same rows. Tests act through named child widgets or the dialogs' models,
 * then read the files back with rows and scalar. They count critical messages on a ScriptedPrompt
 * to see whether a value was refused.
 */
#include "support/dbrows.h"

#include "dialogs/boundgrid.h"
#include "dialogs/frmdoctype.h"
#include "dialogs/frmeditranges.h"
#include "dialogs/frmselectdocitem.h"
#include "localdb/database.h"
#include "localdb/schema.h"
#include "platform/prompt.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace tagora;

namespace {
// Finds a child widget by type and object name; findChild searches recursively and gives null when
// nothing matches.
template <class T> T* c(QWidget& w, const QString& name) { return w.findChild<T*>(name); }

// QPushButton::click emits clicked at once, so the handler's effects can be checked on the next
// line.
void click(QWidget& w, const QString& button) { c<QPushButton>(w, button)->click(); }
} // namespace

class TestDocDialogs : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // The data folder inside the temporary directory; config and docs are full paths of files in
    // it.
    QString folder;
    QString config;
    QString docs;

    // "WizFileID/Number:Include" of every document, and "key:Include:Copies" of every line.
    QString headerMarks() const
    {
        // Sorting by WizFileID descending, then Number, gives 2/10, 2/11, 2/12, 1/10, the order of
        // the expected strings in marks_data.
        return rows(docs, "SELECT WizFileID || '/' || Number || ':' || Include FROM tTempDocHeaders"
                          " ORDER BY WizFileID DESC, Number").join(',');
    }
    QString lineMarks() const
    {
        // ItemKey is unique across all documents in init, so this order alone fixes the string:
        // A1, B2, C3, D4, E5, F6.
        return rows(docs, "SELECT ItemKey || ':' || Include || ':' || Copies FROM tTempDocLines ORDER BY ItemKey").join(',');
    }
    static QString lineKeys(FrmSelectDocItem& f)
    {
        // Reads the lines model in its shown order; for document 2/10 that is "A1,B2", by LineNum,
        // although B2 is inserted first.
        QStringList out;
        for (int r = 0; r < f.linesModel()->rowCount(); ++r)
            out << f.linesModel()->value(r, "ItemKey").toString();
        return out.join(',');
    }

private slots:
    void initTestCase()
    {
        folder = dir.filePath("data");
        // A false result means success here, and CreateTempDocsDB below reports success with a
        // non-empty result.
        QVERIFY(!PrepareDataFolder(folder));
        config = folder + "/" + dbfiles::Config;
        docs = folder + "/" + dbfiles::TempDocs;
        DbError e;
        QVERIFY(!CreateTempDocsDB(config, folder + "/" + dbfiles::Items, docs, &e).isEmpty());
    }

    // Three documents listed in this order; two of them share the number 10
    // under different recipes, and one has no lines.
    void init()
    {
        // Dates come in three forms (with a space and time, with a T and time, date only) so the
        // date column's parsing is exercised; B2 is inserted before A1 to prove lines are not
        // shown in insert order.
        const DbError e = execOn(docs,
                        "DELETE FROM tTempDocHeaders; DELETE FROM tTempDocLines;"
                        "INSERT INTO tTempDocHeaders (WizFileID, Number, DocType, Reference1, DocDate, AccountKey, Include, CardName) VALUES"
                        " (2, 10, 1, 'SO0001', '2026-03-05 00:00:00', 'C100', 1, 'לקוח ראשון'),"
                        " (2, 11, 1, 'SO0002', '2025-12-31T08:30:00', 'C200', 0, 'Acme Ltd'),"
                        " (2, 12, 1, 'SO0003', '2026-01-01', 'C200', 0, 'Acme Ltd'),"
                        " (1, 10, 3, 'DN0007', '2026-01-09', 'C100', 1, 'לקוח ראשון');"
                        "INSERT INTO tTempDocLines (WizFileID, HeadNumber, LineNum, ItemKey, ItemNameSon, Quantity, Warehouse, Copies, Include) VALUES"
                        " (2, 10, 2, 'B2', 'ברגים', 2.5, 1, 2, 0), (2, 10, 1, 'A1', 'אומים', 1, 1, 1, 1),"
                        " (2, 11, 1, 'C3', 'Nut', 4, 2, 4, 1),"
                        " (1, 10, 1, 'D4', 'x', 1, 1, 1, 0), (1, 10, 2, 'E5', 'y', 3, 1, 3, 1), (1, 10, 3, 'F6', 'z', 1, 1, 1, 1)");
        QVERIFY2(!e, qPrintable(e.message));
        // Types 1 and 3 are fetched and only type 5 takes drafts, giving "101000|000010" for types
        // 1 to 6; ranges become 100/101 for file 1 and 200/201 for file 2, the starting values
        // configGrids expects.
        QVERIFY(!execOn(config, "UPDATE tDocTypes SET Include = DocType IN (1, 3), IncludeDraft = DocType = 5;"
                                "UPDATE tWizFileRanges SET LastIndx = WizFileID * 100, FromIndx = WizFileID * 100 + 1"));
    }

    void currentDocumentDrivesLines_data()
    {
        // row is the header row to move to; date is its column 3 text, e.g. '2025-12-31T08:30:00'
        // shown as 31/12/25.
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("lines");
        QTest::newRow("second, date with a time") << 1 << "31/12/25" << "C3";
        QTest::newRow("document without lines") << 2 << "01/01/26" << "";
        QTest::newRow("same number, other recipe") << 3 << "09/01/26" << "D4,E5,F6";
    }
    void currentDocumentDrivesLines()
    {
        QFETCH(int, row);
        QFETCH(QString, date);
        QFETCH(QString, lines);
        // The dialog opens on the first header, document 2/10, so its lines are A1 and B2 before
        // any move.
        FrmSelectDocItem f(folder, nullptr);
        // The tester checks the lines model's signals and indexes while rows are replaced, failing
        // the test through QtTest.
        QAbstractItemModelTester tester(f.linesModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto* headers = c<BoundGrid>(f, "VSDocHeaders");
        QCOMPARE(lineKeys(f), QString("A1,B2"));
        // Away and back, so every row is reached by a move.
        headers->setCurrentRowIndex(row == 0 ? 1 : 0);
        headers->setCurrentRowIndex(row);
        QCOMPARE(lineKeys(f), lines);
        QCOMPARE(headers->text(row, 3), date);
    }

    // The buttons mark or clear documents, or the current document's lines;
    // ticks and copies typed in the lines reach the file, and a copies value
    // the column refuses is said while the line keeps what it had.
    void marks_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("action"); // a button, or "column value" typed on the current document's second line
        QTest::addColumn<QString>("headers");
        QTest::addColumn<QString>("lines");
        QTest::addColumn<int>("refused");
        // The marks as init leaves them; each row below states only what its action changes.
        const QString lines = "A1:1:1,B2:0:2,C3:1:4,D4:0:1,E5:1:3,F6:1:1", headers = "2/10:1,2/11:0,2/12:0,1/10:1";
        // Builds expected lines where only E5, the second line of document 1/10, changes.
        const auto e5 = [&](const char* mark) { return QString(lines).replace("E5:1:3", mark); };
        QTest::newRow("mark all documents") << 0 << "CmdAllHeaders" << "2/10:1,2/11:1,2/12:1,1/10:1" << lines << 0;
        // Their lines keep their marks, to print again when the documents are marked.
        QTest::newRow("clear all documents") << 0 << "cmdNoneHeaders" << "2/10:0,2/11:0,2/12:0,1/10:0" << lines << 0;
        // Row 3 is document 1/10, so only its unticked line D4 becomes 1.
        QTest::newRow("mark the current document's lines") << 3 << "CmdAllLines" << headers
                                                           << "A1:1:1,B2:0:2,C3:1:4,D4:1:1,E5:1:3,F6:1:1" << 0;
        QTest::newRow("copies") << 3 << "6 7" << headers << e5("E5:1:7") << 0;
        // The copies column refuses -2: one critical message, and E5 keeps 3.
        QTest::newRow("negative copies") << 3 << "6 -2" << headers << lines << 1;
        QTest::newRow("untick a line") << 3 << "7 0" << headers << e5("E5:0:3") << 0;
    }
    void marks()
    {
        QFETCH(int, row);
        QFETCH(QString, action);
        QFETCH(QString, headers);
        QFETCH(QString, lines);
        QFETCH(int, refused);
        auto prompt = std::make_shared<ScriptedPrompt>(nullptr);
        FrmSelectDocItem f(folder, nullptr, prompt);
        c<BoundGrid>(f, "VSDocHeaders")->setCurrentRowIndex(row);
        const QStringList typed = action.split(' ');
        if (typed.size() == 1)
            click(f, action);
        else if (typed[0] == "7")
            f.linesModel()->setData(f.linesModel()->index(1, 7), typed[1].toInt(), Qt::CheckStateRole);
        else
            f.linesModel()->setData(f.linesModel()->index(1, typed[0].toInt()), typed[1], Qt::EditRole);
        QCOMPARE(headerMarks(), headers);
        QCOMPARE(lineMarks(), lines);
        // Zero for every case except the refused copies value.
        QCOMPARE(prompt->criticalCount(), refused);
    }

    // A folder no import has used: empty lists, and the buttons do nothing.
    void nothingImported()
    {
        // An empty directory, with no data files for the dialog to read.
        QTemporaryDir other;
        auto prompt = std::make_shared<ScriptedPrompt>(nullptr);
        FrmSelectDocItem f(other.path(), nullptr, prompt);
        QCOMPARE(f.headersModel()->rowCount(), 0);
        QCOMPARE(f.linesModel()->rowCount(), 0);
        click(f, "CmdAllHeaders");
        click(f, "CmdAllLines");
        QCOMPARE(prompt->criticalCount(), 0);
    }

    // What is ticked or typed in the type and range grids, or set by their
    // buttons, is what the configuration file keeps.
    void configGrids_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("action"); // a button, or "row column value"
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("refused");
        // Include and IncludeDraft of types 1 to 6.
        QTest::newRow("fetch a type") << "types" << "1 2 2" << "111000|000010" << 0;
        // Row 0, column 3 is type 1's IncludeDraft: 000010 becomes 100010.
        QTest::newRow("drafts of a type") << "types" << "0 3 2" << "101000|100010" << 0;
        QTest::newRow("mark all fetches, drafts stay") << "types" << "cmdAllDocTypes" << "111111|000010" << 0;
        // LastIndx/FromIndx of types 1 and 2; the reset reaches every type.
        QTest::newRow("reset them all") << "ranges" << "cmdNoneItems" << "100/0,200/0|0" << 0;
        // Type 1's FromIndx becomes 55; the others keep theirs, so all six stay non-zero.
        QTest::newRow("next read typed") << "ranges" << "0 3 55" << "100/55,200/201|6" << 0;
        QTest::newRow("negative refused") << "ranges" << "0 3 -1" << "100/101,200/201|6" << 1;
    }
    void configGrids()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, action);
        QFETCH(QString, stored);
        QFETCH(int, refused);
        auto prompt = std::make_shared<ScriptedPrompt>(nullptr);
        const bool types = dialog == "types";
        std::unique_ptr<QDialog> f;
        if (types)
            f = std::make_unique<FrmDocType>(folder, prompt);
        else
            f = std::make_unique<FrmEditRanges>(folder, prompt);
        auto* model = f->findChild<BoundGrid*>()->model();
        const QStringList a = action.split(' ');
        // Only the type grid's tick must report success; the range edit's return is not checked,
        // since the refused case is judged by the file and the prompt.
        if (a.size() == 3 && types)
            QVERIFY(model->setData(model->index(a[0].toInt(), a[1].toInt()), a[2].toInt(), Qt::CheckStateRole));
        else if (a.size() == 3)
            model->setData(model->index(a[0].toInt(), a[1].toInt()), a[2], Qt::EditRole);
        else
            click(*f, action);
        // For types, the Include digits of types 1 to 6, then the IncludeDraft digits; for ranges,
        // LastIndx/FromIndx of files 1 and 2, then how many ranges have a non-zero FromIndx.
        QCOMPARE(types ? rows(config, "SELECT group_concat(Include, '') || '|' || group_concat(IncludeDraft, '')"
                                      " FROM (SELECT Include, IncludeDraft FROM tDocTypes ORDER BY DocType)").join(',')
                       : rows(config, "SELECT LastIndx || '/' || FromIndx FROM tWizFileRanges WHERE WizFileID <= 2"
                                      " ORDER BY WizFileID").join(',') + '|'
                             + scalar(config, "SELECT count(*) FROM tWizFileRanges WHERE FromIndx <> 0").toString(),
                 stored);
        QCOMPARE(prompt->criticalCount(), refused);
    }

    // A data folder no import has used yet offers the supplied types, under
    // titles that read whole.
    void freshFolder_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("document types") << "frmDocType";
        QTest::newRow("ranges") << "frmEditRanges";
    }
    void freshFolder()
    {
        QFETCH(QString, dialog);
        auto prompt = std::make_shared<ScriptedPrompt>(nullptr);
        // A path not yet created, one per dialog, so each dialog starts from a folder with no
        // files.
        const QString fresh = dir.filePath("fresh-" + dialog);
        std::unique_ptr<QDialog> f;
        if (dialog == "frmDocType")
            f = std::make_unique<FrmDocType>(fresh, prompt);
        else
            f = std::make_unique<FrmEditRanges>(fresh, prompt);
        auto* grid = f->findChild<BoundGrid*>();
        // Six rows, one per supplied type.
        QCOMPARE(grid->model()->rowCount(), 6);
        // A column at least as wide as its header's size hint shows its whole title.
        for (int col : {2, 3})
            QVERIFY(grid->columnWidth(col) >= grid->horizontalHeader()->sectionSizeHint(col));
        QCOMPARE(prompt->criticalCount(), 0);
    }

};

// QTEST_MAIN supplies main; the moc include is needed because the Q_OBJECT class is declared in
// this source file.
QTEST_MAIN(TestDocDialogs)
#include "tst_docdialogs.moc"
