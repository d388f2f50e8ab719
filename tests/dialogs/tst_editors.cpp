/*
 * Tests the item, alternate-key and account-definition editors on the items file of a temporary
 * data folder. init empties and refills the tables with keys and names holding apostrophes, a
 * percent sign and an underscore, and gives each test a fresh ScriptedPrompt so that queued
 * answers and counts do not carry over. open builds one of the three editors and returns it with
 * its model and table, so that data-driven tests share one body across editors. Tests act through
 * named widgets, the model, or answers queued on prompt and file dialogs. They then compare the
 * file's rows, the model and the prompts shown.
 */
#include "support/dbrows.h"

#include "dialogs/boundgrid.h"
#include "dialogs/frmaccdef.h"
#include "dialogs/frmalteritems.h"
#include "dialogs/frmedititems.h"
#include "localdb/schema.h"
#include "platform/filedialog.h"
#include "platform/platformdefaults.h"
#include "platform/printdialog.h"
#include "platform/prompt.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace tagora;

namespace {
// Finds a child widget by type and object name; findChild gives null when none matches.
template <class T> T* c(QWidget& w, const QString& name) { return w.findChild<T*>(name); }
// Emits clicked at once, so the handler has run when click returns.
void click(QWidget& w, const QString& button) { c<QPushButton>(w, button)->click(); }
} // namespace

class TestEditors : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString folder;
    QString items;
    // Replaced in init, so answers queued and messages counted belong to one test only.
    std::shared_ptr<ScriptedPrompt> prompt;

    // An editor open on its rows: items and alternate keys shown, and two
    // account definitions, the first A'1.
    struct Editor {
        // Owns the editor; model is taken from it and used only while dialog lives, and table
        // names the table the editor writes, for counts and deletes.
        std::unique_ptr<QDialog> dialog;
        BoundTableModel* model;
        QString table;
    };
    // Any name other than "items" and "alter" opens the account definitions. show presses the
    // editor's show button, without which the model stays empty.
    Editor open(const QString& editor, bool show = true)
    {
        if (editor == "items") {
            auto* d = new FrmEditItems(folder, true, prompt);
            if (show)
                click(*d, "cmdShowItems");
            return {std::unique_ptr<QDialog>(d), d->model(), "tItems"};
        }
        if (editor == "alter") {
            auto* d = new FrmAlterItems(folder, prompt, nullptr);
            if (show)
                click(*d, "CmdShowAlterKeys");
            return {std::unique_ptr<QDialog>(d), d->model(), "tAlterKeys"};
        }
        // init has emptied tAccountDef, so these two are the only definitions; the first is A'1.
        const DbError e = execOn(items, "INSERT INTO tAccountDef (AccountKey, LabelName) VALUES ('A''1', 'a.lbl'), ('B2', 'b.lbl')");
        // open returns a value, and QVERIFY can only return from a void function, so a failure
        // stops the run here instead.
        if (e)
            qFatal("%s", qPrintable(e.message));
        // Only price list 3 is offered, so typedCells can refuse 7; the file dialog has nothing
        // queued.
        auto* d = new FrmAccDef(folder, 1, ChoiceList{{3, "מחירון 3"}}, prompt, std::make_shared<ScriptedFileDialog>());
        return {std::unique_ptr<QDialog>(d), d->model(), "tAccountDef"};
    }

private slots:
    void initTestCase()
    {
        folder = dir.filePath("data");
        QVERIFY(!PrepareDataFolder(folder));
        items = folder + "/" + dbfiles::Items;
    }

    void init()
    {
        prompt = std::make_shared<ScriptedPrompt>(nullptr);
        const DbError e = execOn(items,
            "DELETE FROM tAlterKeys; DELETE FROM tItems; DELETE FROM tAccountDef;"
            "INSERT INTO tAlterKeys (AccountKey, ItemKey, AlterNum, AlterBar) VALUES"
            " ('C5', 'B2', 'N2', '200'), ('C5', 'A1', 'N1', '300'), ('C6', 'A1', 'N3', '100'),"
            " ('O''B', 'A1', 'N4', '400'), ('C5', 'X''1', 'N5', NULL);"
            "INSERT INTO tItems (ItemKey, ItemName, BarCode, Coin) VALUES"
            " ('K3', 'Big box', '3', '$'), ('K1', 'Box 10%', '1', '$'), ('K2', 'Nut', '2', '$'),"
            " ('K4', 'shoe''s box', '4', '$'), ('K5', 'a_b', '5', '$'), ('K6', 'axb', '6', '$')");
        QVERIFY2(!e, qPrintable(e.message));
    }

    // Both searches take what is typed as a value, quotes and wildcards
    // included, and match it whole where they match exactly.
    void search_data()
    {
        QTest::addColumn<QString>("editor");
        // Each value goes to the box at the same index in search's list: a combo index, or text
        // for a line edit.
        QTest::addColumn<QStringList>("set"); // the search and sort boxes, in the order of boxes below
        QTest::addColumn<QString>("rows");   // item keys, or card/item for alternate keys, as shown
        const auto alter = [](const char* name, const QStringList& set, const char* rows) {
            QTest::newRow(name) << "alter" << set << rows;
        };
        // Searches by field 1 for A1 and by field 0 for C5; sort index -1 leaves no sort field
        // chosen.
        alter("item A1 and card C5", {"1", "A1", "0", "C5", "-1", "0"}, "C5/A1");
        // C matches no card code exactly, though C5 and C6 start with it.
        alter("exact, not contains", {"0", "C", "0", "", "-1", "0"}, "");
        alter("apostrophe in item", {"1", "X'1", "0", "", "-1", "0"}, "C5/X'1");
        // Barcodes descending: 400, 300, 200, 100, then the NULL barcode of C5/X'1 last.
        alter("sort by barcode descending", {"0", "", "0", "", "3", "1"}, "O'B/A1,C5/A1,C5/B2,C6/A1,C5/X'1");
        const auto item = [](const char* name, const QStringList& set, const char* rows) {
            QTest::newRow(name) << "items" << set << rows;
        };
        // Box 10% and Big box match as well as shoe's box; names descending put them K4, K1, K3.
        item("box in names, name descending", {"1", "box", "1", "1"}, "K4,K1,K3");
        item("apostrophe", {"1", "e's", "0", "0"}, "K4");
        // axb does not match, so the underscore is not a one-character wildcard.
        item("underscore is a character", {"1", "a_b", "0", "0"}, "K5");
        item("empty is all, barcode descending", {"1", "", "2", "1"}, "K6,K5,K4,K3,K2,K1");
    }
    void search()
    {
        QFETCH(QString, editor);
        QFETCH(QStringList, set);
        QFETCH(QString, rows);
        Editor f = open(editor, false);
        // The editor was opened without show, so no rows are loaded yet.
        QCOMPARE(f.model->rowCount(), 0); // empty until the first show
        const bool alter = editor == "alter";
        const QStringList boxes = alter ? QStringList{"cmbAltSearchBy(0)", "txtAltSearchValue(0)", "cmbAltSearchBy(1)",
                                                      "txtAltSearchValue(1)", "cmbAltSortBy", "cmbAltSortOrder"}
                                        : QStringList{"cmbItmSearchBy", "txtItmSearchValue", "cmbItmSortBy", "cmbItmSortOrder"};
        // Tries each name as a combo box first, then as a line edit.
        for (int i = 0; i < boxes.size(); ++i)
            if (auto* list = c<QComboBox>(*f.dialog, boxes[i]))
                list->setCurrentIndex(set[i].toInt());
            else
                c<QLineEdit>(*f.dialog, boxes[i])->setText(set[i]);
        click(*f.dialog, alter ? "CmdShowAlterKeys" : "cmdShowItems");
        QStringList shown;
        for (int r = 0; r < f.model->rowCount(); ++r)
            shown << (alter ? f.model->value(r, "AccountKey").toString() + "/" : QString()) + f.model->value(r, "ItemKey").toString();
        QCOMPARE(shown.join(','), rows);
        // No message of any kind, and the search leaves the six items in the file.
        QVERIFY(prompt->shown().empty());
        QCOMPARE(scalar(items, "SELECT count(*) FROM tItems").toInt(), 6);
    }

    void setBarcodeOnSelectedRows()
    {
        FrmAlterItems f(folder, prompt, nullptr);
        click(f, "CmdShowAlterKeys"); // C5/A1, C5/B2, C5/X'1, C6/A1, O'B/A1
        auto* grid = c<BoundGrid>(f, "VSAlterKeys");
        auto* sel = grid->selectionModel();
        sel->clearSelection();
        // Rows 0, 2 and 4 are C5/A1, C5/X'1 and O'B/A1; the Rows flag selects each whole row from
        // one index.
        for (int r : {0, 2, 4})
            sel->select(f.model()->index(r, 1), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // The apostrophe must be stored as typed.
        c<QLineEdit>(f, "txtAltBarCode")->setText("7'77");
        click(f, "cmdSetAltBar");
        // Only the three selected rows take the barcode; C5/B2 and C6/A1 keep theirs.
        QCOMPARE(rows(items, "SELECT AccountKey || '/' || ItemKey || '=' || ifnull(AlterBar, '-') FROM tAlterKeys"
                             " ORDER BY AccountKey, ItemKey").join(','),
                 QString("C5/A1=7'77,C5/B2=200,C5/X'1=7'77,C6/A1=100,O'B/A1=7'77"));
    }

    void printAsShown_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("printed into the file") << true;
        QTest::newRow("cancelled") << false;
    }
    void printAsShown()
    {
        QFETCH(bool, answered);
        auto files = std::make_shared<ScriptedFileDialog>();
        // A separate file per case, so a file from the other case cannot pass the size check.
        const QString pdf = dir.filePath(QString("alter-%1.pdf").arg(answered));
        // With nothing queued the file dialog answers as cancelled.
        if (answered)
            files->queue(pdf);
        FrmAlterItems f(folder, prompt, std::make_shared<ScriptedPrintDialog>(files.get()));
        click(f, "CmdShowAlterKeys");
        click(f, "cmdPrintAltKeys");
        // A missing file has size 0; a printed page is taken to exceed 1000 bytes.
        QCOMPARE(QFileInfo(pdf).size() > 1000, answered);
        // The file is asked for exactly once, answered or not.
        QCOMPARE(files->asked().size(), size_t(1));
        if (!answered)
            return;
        // Every column reaches the page: the grid's lines between them are
        // the columns of pixels inked from the top of the list to its bottom.
        if (QStandardPaths::findExecutable("pdftoppm").isEmpty())
            QSKIP("pdftoppm is not installed");
        // Renders the one page at 72 dpi; -singlefile writes it to the given root plus .png.
        QVERIFY(QProcess::execute("pdftoppm", {"-r", "72", "-png", "-singlefile", pdf, pdf}) == 0);
        const QImage page(pdf + ".png");
        QVERIFY(!page.isNull());
        // A pixel counts as ink when its grey level is below 230.
        auto inked = [&](int x, int y) { return qGray(page.pixel(x, y)) < 230; };
        // The smallest rectangle holding every inked pixel, taken as the list's extent.
        QRect list;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if (inked(x, y))
                    list |= QRect(x, y, 1, 1);
        int lines = 0;
        bool onLine = false;
        // Counts runs of pixel columns inked over more than 80% of that height, e.g. above 400 for
        // a 500-pixel list; a line several pixels wide is one run and counts once.
        for (int x = list.left(); x <= list.right(); ++x) {
            int down = 0;
            for (int y = list.top(); y <= list.bottom(); ++y)
                down += inked(x, y);
            const bool line = down > list.height() * 8 / 10;
            lines += line && !onLine;
            onLine = line;
        }
        // Four columns shown, four lines between and beside them.
        QVERIFY2(lines >= 4, qPrintable(QStringLiteral("%1 grid lines").arg(lines)));
    }

    // Each editor's delete: asked first, done on Yes, and a record already
    // gone is reported rather than shown as deleted.
    void deleteAsks_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("goneBefore");
        // Nine rows: no, yes and already gone for each of the three editors.
        for (const char* e : {"items", "alter", "accounts"}) {
            QTest::addRow("%s, no", e) << QString(e) << false << false;
            QTest::addRow("%s, yes", e) << QString(e) << true << false;
            QTest::addRow("%s, already gone", e) << QString(e) << true << true;
        }
    }
    void deleteAsks()
    {
        QFETCH(QString, editor);
        QFETCH(bool, yes);
        QFETCH(bool, goneBefore);
        Editor f = open(editor);
        const QString count = "SELECT count(*) FROM " + f.table;
        // Counted before any delete; when the record is already gone this still matches, because
        // the outside delete removes the one row.
        const int left = scalar(items, count).toInt() - (yes ? 1 : 0);
        auto* grid = f.dialog->findChildren<BoundGrid*>().front();
        // Row 0 is the row removed beforehand: K1, C5/A1 or A'1.
        grid->setCurrentRowIndex(0);
        if (goneBefore)
            QVERIFY(!execOn(items, "DELETE FROM " + f.table + " WHERE " + (editor == "items" ? "ItemKey = 'K1'" : editor == "alter" ? "AccountKey = 'C5' AND ItemKey = 'A1'" : "AccountKey = 'A''1'")));
        prompt->queueAnswer(yes);
        // Items and account definitions share the button name DelAccountDef.
        click(*f.dialog, editor == "alter" ? "cmdDelAlterKey" : "DelAccountDef");
        QVERIFY(!prompt->shown().empty() && prompt->shown().front().title == titles::Attention); // asked, not told
        QCOMPARE(scalar(items, count).toInt(), left);
        // Only a record already gone is reported.
        QCOMPARE(prompt->criticalCount(), goneBefore ? 1 : 0);
        // The grid is reloaded to match the file.
        QCOMPARE(grid->model()->rowCount(), left);
    }

    // A value a cell cannot take is refused, with its column named, and the
    // file keeps its row; one it takes is stored as its kind.
    void typedCells_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("taken");
        QTest::newRow("price not a number") << "items" << 8 << "abc" << false;
        QTest::newRow("price with a fraction") << "items" << 8 << "12.5" << true;
        QTest::newRow("empty item key") << "items" << 1 << "" << false;
        QTest::newRow("blank card code") << "alter" << 1 << " " << false;
        // Price list 7 is not among those given to the editor.
        QTest::newRow("price list not listed") << "accounts" << 2 << "7" << false;
        QTest::newRow("check field 9") << "accounts" << 4 << "9" << false;
        QTest::newRow("check field -3") << "accounts" << 4 << "-3" << false;
    }
    void typedCells()
    {
        QFETCH(QString, editor);
        QFETCH(int, column);
        QFETCH(QString, typed);
        QFETCH(bool, taken);
        Editor f = open(editor);
        // Every row, to show a refused value changed nothing.
        const QStringList before = rows(items, "SELECT * FROM " + f.table);
        // setData reports whether the value was taken.
        QCOMPARE(f.model->setData(f.model->index(0, column), typed, Qt::EditRole), taken);
        if (taken) {
            // The one case taken is a price on row 0, K1, and it must be stored as a real number.
            QCOMPARE(rows(items, "SELECT typeof(Price) || ':' || Price FROM tItems WHERE ItemKey = 'K1'"), QStringList{"real:12.5"});
            return;
        }
        QCOMPARE(rows(items, "SELECT * FROM " + f.table), before);
        QCOMPARE(prompt->criticalCount(), 1);
    }

    // Texts read from the right edge in every editor, label files from their
    // start on the left; numbers line up right.
    void alignment_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("alignment");
        // Expected for texts and numbers alike.
        const int right = kAlignRightCentre;
        QTest::newRow("item name in Latin") << "items" << 2 << right;
        QTest::newRow("item price") << "items" << 8 << right;
        QTest::newRow("card code") << "accounts" << 1 << right;
        // AlignAbsolute keeps left as left under a right-to-left layout.
        QTest::newRow("label file") << "accounts" << 3 << int(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
    }
    void alignment()
    {
        QFETCH(QString, editor);
        QFETCH(int, column);
        QFETCH(int, alignment);
        Editor f = open(editor);
        QCOMPARE(f.model->data(f.model->index(0, column), Qt::TextAlignmentRole).value<Qt::Alignment>(),
                 Qt::Alignment(alignment));
    }

    // The label file buttons: a chosen file goes to its cell, a cancel leaves it.
    void chooseLabelFile()
    {
        auto files = std::make_shared<ScriptedFileDialog>();
        FrmAccDef f(folder, 1, ChoiceList{{3, "מחירון 3"}}, prompt, files);
        click(f, "cmdAddAccount");
        click(f, "cmdAddAccount"); // definitions are keyed by their own counter
        // One answer only, so the second choice finds none and acts as a cancel.
        files->queue("/labels/o'neil.lbl");
        // Column 6 of the first definition is its Label2Name; column 3 of the second is its
        // LabelName, left as it was.
        f.chooseLabelFile(0, 6);
        f.chooseLabelFile(1, 3);
        // The label name each new definition starts with.
        const QString label = platformDefault("c:\\mylabel.lbl");
        QCOMPARE(rows(items, "SELECT LabelName || '|' || ifnull(Label2Name, '-') FROM tAccountDef ORDER BY DefID"),
                 (QStringList{label + "|/labels/o'neil.lbl", label + "|-"}));
    }
};

// QTEST_MAIN supplies main; the moc include is needed because the Q_OBJECT class is declared in
// this source file.
QTEST_MAIN(TestEditors)
#include "tst_editors.moc"
