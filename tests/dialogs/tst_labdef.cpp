/*
 * Qt Test suite that builds an FrmLabDef dialog over a DirectLabelLayout, drives its child
 * controls by object name, clicks its buttons and checks what reaches the layout. Layouts are
 * compared through stored(), which writes them into an in-memory SettingsStore, so the assertions
 * are on "section/key" text rather than on struct fields. Per-row controls are named "base(i)" and
 * are found with c<>(), which aborts the run if a name is missing. One ScriptedPrompt is shared by
 * every dialog and cleared before each test, so its count of critical messages starts at zero.
 */
#include "dialogs/frmlabdef.h"
#include "platform/prompt.h"
#include "platform/settingsstore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTabWidget>
#include <QtTest>
#include <map>

using namespace tagora;

namespace {
// Keeps what the layout writes, so two layouts compare as their stored form.
class MemoryStore : public SettingsStore {
public:
    // Keys are "section/key"; the first parameter of value and setValue is ignored, so every file
    // name shares this one map.
    std::map<QString, QString> values;
    std::optional<QString> value(const QString&, const QString& section, const QString& key) const override
    {
        const auto it = values.find(section + QLatin1Char('/') + key);
        return it == values.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    // Every write reports success, so a failed store write never takes part in these tests.
    bool setValue(const QString&, const QString& section, const QString& key, const QString& text) override
    {
        values[section + QLatin1Char('/') + key] = text;
        return true;
    }
};

// Writes a copy of the layout into a fresh store, so two results are equal exactly when the two
// layouts store the same keys with the same text.
std::map<QString, QString> stored(DirectLabelLayout layout)
{
    MemoryStore s;
    SetGetLabelDefs(1, layout, s);
    return s.values;
}

// Ten captions give the field lists positions 0 to 9; savesAsStored selects position 9 and expects
// FldID 9, so the list position is the field number.
QStringList captions()
{
    QStringList c;
    for (int k = 0; k < 10; ++k)
        c << QStringLiteral("שדה %1").arg(k);
    return c;
}

// qFatal stops the whole run rather than failing one test, so a renamed control is reported at
// once.
template <class T> T* c(QWidget& w, const QString& name)
{
    T* found = w.findChild<T*>(name);
    if (!found)
        qFatal("no control %s", qPrintable(name));
    return found;
}

// row("txtPrefix", 0) gives "txtPrefix(0)".
QString row(const char* base, int i) { return QStringLiteral("%1(%2)").arg(QLatin1String(base)).arg(i); }

} // namespace

class TestLabDef : public QObject {
    Q_OBJECT
    std::shared_ptr<ScriptedPrompt> prompt = std::make_shared<ScriptedPrompt>(nullptr);

private slots:
    // The preview is the engine's own page as a browser draws it: its
    // barcode reads back as the record's value. Without a browser the
    // preview says why, and the dialog goes on working.
    void previewBarcodeReadsBack_data()
    {
        QTest::addColumn<bool>("browser");
        QTest::newRow("drawn by Chromium") << true;
        QTest::newRow("no browser on the path") << false;
    }
    void previewBarcodeReadsBack()
    {
        QFETCH(bool, browser);
        const QString zbarimg = QStandardPaths::findExecutable("zbarimg");
        // Only the browser row can be skipped; the row without a browser runs on any machine.
        if (browser && (QStandardPaths::findExecutable("chromium").isEmpty() || zbarimg.isEmpty()))
            QSKIP("chromium or zbarimg is not installed");
        // A name line over a Code 128 barcode of field 1, shown at the picture's own size.
        DirectLabelLayout layout;
        layout.lines[0].UseCell = layout.lines[1].UseCell = true;
        layout.lines[0].FldID = 0;
        layout.lines[1].FldID = 1;
        layout.lines[1].ViewType = 1;
        layout.bar.BarType = 2;
        layout.bar.DimX = 0.01f;
        layout.bar.BarHeight = 0.3f;
        layout.bar.UserResoX = layout.bar.UserResoY = 0;
        FrmLabDef d(layout, captions(), nullptr);
        // The second record's value is what zbarimg must read back from the drawn barcode.
        d.setPreviewSource([] { return QVector<PreviewField>{{"VNItemName", false, "פריט לדוגמה"}, {"BarCode", false, "TAGORA-12345"}}; },
                           QString());
        QSignalSpy done(&d, &FrmLabDef::previewFinished);
        QTemporaryDir empty;
        const QByteArray path = qgetenv("PATH");
        // PATH points at an empty temporary folder only while refreshPreview runs and is restored
        // right after, so the browser lookup must happen inside that call.
        if (!browser)
            qputenv("PATH", empty.path().toUtf8());
        d.refreshPreview();
        qputenv("PATH", path);
        // The signal may already have fired during refreshPreview; otherwise wait up to two
        // minutes for it.
        QVERIFY(done.count() == 1 || done.wait(120000));
        auto* shown = c<QLabel>(d, "lblPreview");
        // The signal's first argument is true only when a picture was drawn; the label's text
        // becomes the failure message.
        QVERIFY2(done.last().at(0).toBool() == browser, qPrintable(shown->text()));
        if (!browser) {
            // After a failed preview the dialog must still save edits when Close is clicked.
            c<QLineEdit>(d, row("txtPrefix", 0))->setText(QStringLiteral("שם:"));
            c<QPushButton>(d, "cmdClose")->click();
            QCOMPARE(layout.lines[0].Prefix, QStringLiteral("שם:"));
            return;
        }
        QVERIFY(!shown->pixmap().isNull());
        QProcess reader;
        reader.start(zbarimg, {"-q", d.previewPicture()});
        QVERIFY(reader.waitForFinished(60000));
        // With -q, zbarimg prints only "TYPE:data" for each symbol found.
        QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()).trimmed(), QStringLiteral("CODE-128:TAGORA-12345"));
    }

    // Runs before every test row, so criticalCount() only counts the current row's messages.
    void init() { prompt->clear(); }

    // One control changed reaches its stored key as the store writes it, and
    // no other key changes; a list left on nothing keeps the old value, a
    // grey tick is no tick, and untouched boxes store the layout as it was.
    void savesAsStored_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("value"); // text, list position, or check state
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        // An empty key matches no stored key, so setting txtRows to "6" must leave every key as it
        // was.
        QTest::newRow("nothing changed") << "txtRows" << "6" << "" << "";
        // A ticked line stores UseCell as "-1".
        QTest::newRow("used line") << "chkXCell(2)" << "2" << "LabelDef2/UseCell" << "-1";
        QTest::newRow("narrow bar") << "txtDimX" << "0.01" << "LabelBar/DimX" << "0.01";
        // The spaces are trimmed and 9.6 is rounded to 10 before it is stored.
        QTest::newRow("rounded size") << "txtFontSize(4)" << " 9.6 " << "LabelDef4/FontSize" << "10";
        QTest::newRow("field") << "cmbXFld(6)" << "9" << "LabelDef6/FldID" << "9";
        // Index -1 leaves the list on nothing, and the layout's BarType of 3 survives.
        QTest::newRow("no barcode type keeps the old") << "cmbXBarType" << "-1" << "LabelBar/BarType" << "3";
        // Check state 1 is Qt::PartiallyChecked, which stores "0" like an untick.
        QTest::newRow("grey line tick") << "chkXCell(0)" << "1" << "LabelDef0/UseCell" << "0";
    }
    void savesAsStored()
    {
        QFETCH(QString, control);
        QFETCH(QString, value);
        QFETCH(QString, key);
        QFETCH(QString, text);
        DirectLabelLayout layout;
        // Values that differ from a fresh layout, so a control that keeps the old value can be
        // told apart from one reset to the default.
        layout.bar.DimX = 0.3f;
        layout.bar.BarType = 3;
        layout.lines[0].UseCell = true;
        layout.lines[1].Font = 2;
        const auto before = stored(layout);
        FrmLabDef f(layout, captions(), prompt);
        // The control kind is chosen by which lookup succeeds, checkbox first, then list, else
        // line edit.
        if (auto* box = f.findChild<QCheckBox*>(control))
            box->setCheckState(Qt::CheckState(value.toInt()));
        else if (auto* list = f.findChild<QComboBox*>(control))
            list->setCurrentIndex(value.toInt());
        else
            c<QLineEdit>(f, control)->setText(value);
        c<QPushButton>(f, "cmdClose")->click();
        QCOMPARE(f.result(), int(QDialog::Accepted));
        const auto after = stored(layout);
        // Only keys present before are checked; at() throws if the edit dropped a key.
        for (const auto& [k, v] : before)
            QVERIFY2(after.at(k) == (k == key ? text : v), qPrintable(k + " = " + after.at(k)));
    }

    void moveLines_data()
    {
        QTest::addColumn<bool>("insert");
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("used");   // ticks of rows 0-6 after
        QTest::addColumn<QString>("fields"); // field positions of rows 0-6 after
        QTest::addColumn<QString>("sizes");  // font sizes of rows 0-6 after
        // Before: rows 0-2 used with fields 3, 4, 5; font sizes 10 to 16.
        QTest::newRow("remove at 6") << false << 6 << "1110000" << "3,4,5,-1,-1,-1,-1" << "10,11,12,13,14,15,16";
        // Removing row 0 shifts every row up one; the last row comes back empty but keeps the old
        // last font size 16.
        QTest::newRow("remove at 0") << false << 0 << "1100000" << "4,5,-1,-1,-1,-1,-1" << "11,12,13,14,15,16,16";
        // The new row 1 is empty with size 11, the size of the row it pushed down; the old last
        // row (16) falls off the end.
        QTest::newRow("insert at 1") << true << 1 << "1011000" << "3,-1,4,5,-1,-1,-1" << "10,11,11,12,13,14,15";
    }
    void moveLines()
    {
        QFETCH(bool, insert);
        QFETCH(int, at);
        QFETCH(QString, used);
        QFETCH(QString, fields);
        QFETCH(QString, sizes);
        DirectLabelLayout layout;
        // The expected strings have seven entries, one per row, so they assume kDirectLines is 7.
        for (int i = 0; i < kDirectLines; ++i) {
            layout.lines[size_t(i)].FontSize = uchar(10 + i);
            if (i < 3) {
                layout.lines[size_t(i)].UseCell = true;
                layout.lines[size_t(i)].FldID = short(3 + i);
                layout.lines[size_t(i)].ViewType = 1;
            }
        }
        FrmLabDef f(layout, captions(), prompt);
        if (insert)
            f.lblAdd_Click(at);
        else
            f.lblDel_Click(at);
        QString u;
        QStringList fl, sz;
        for (int i = 0; i < kDirectLines; ++i) {
            u += c<QCheckBox>(f, row("chkXCell", i))->isChecked() ? '1' : '0';
            fl << QString::number(c<QComboBox>(f, row("cmbXFld", i))->currentIndex());
            sz << c<QLineEdit>(f, row("txtFontSize", i))->text();
            // A row left empty shows text, a moved one keeps its barcode view.
            const int view = c<QComboBox>(f, row("cmbVType", i))->currentIndex();
            // Used rows must show view 1 after the move and empty rows view 0.
            QCOMPARE(view, u.endsWith('1') ? 1 : 0);
        }
        QCOMPARE(u, used);
        QCOMPARE(fl.join(','), fields);
        QCOMPARE(sz.join(','), sizes);
    }

    // One wrong box refuses the whole confirmation: nothing before or after it
    // changes, the dialog stays on the box's tab. What the print would refuse
    // is wrong here too (line 1 is a barcode in use).
    void badBoxAppliesNothing_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("mended");
        // Tab 2 holds the per-line boxes, and tab 1 holds the page and bar boxes.
        QTest::newRow("empty font size") << "txtFontSize(3)" << "" << 2 << "12";
        QTest::newRow("font size above a byte") << "txtFontSize(3)" << "256" << 2 << "12";
        QTest::newRow("no rows") << "txtRows" << "0" << 1 << "12";
        QTest::newRow("columns above the limit") << "txtCols" << "101" << 1 << "12";
        // The mended width here is 0.02, while the other rows mend with 12.
        QTest::newRow("bar width the library refuses") << "txtDimX" << "2" << 1 << "0.02";
        QTest::newRow("margin past the label") << "txtLabTop" << "5000" << 1 << "12";
    }
    void badBoxAppliesNothing()
    {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(int, tab);
        QFETCH(QString, mended);
        DirectLabelLayout layout;
        const auto before = stored(layout);
        FrmLabDef f(layout, captions(), prompt);
        f.show();
        // Valid edits made before the bad box; none of them may reach the layout while it is
        // refused.
        c<QCheckBox>(f, "chkXCell(0)")->setChecked(true);
        c<QComboBox>(f, "cmbVType(0)")->setCurrentIndex(1);
        c<QLineEdit>(f, "txtPrefix(0)")->setText(QStringLiteral("X"));
        c<QLineEdit>(f, "txtLabBottom")->setText(QStringLiteral("7"));
        c<QLineEdit>(f, box)->setText(text);
        // A refused confirmation leaves the dialog open instead of accepting it.
        c<QPushButton>(f, "cmdClose")->click();
        QVERIFY(f.isVisible());
        QVERIFY(stored(layout) == before);
        QCOMPARE(prompt->criticalCount(), 1);
        QCOMPARE(c<QTabWidget>(f, "SSTab1")->currentIndex(), tab);
        // Mended, the same confirmation goes through in full.
        c<QLineEdit>(f, box)->setText(mended);
        c<QPushButton>(f, "cmdClose")->click();
        QCOMPARE(f.result(), int(QDialog::Accepted));
        QVERIFY(layout.lines[0].UseCell);
        QCOMPARE(layout.page.LabBottom, short(7));
    }

    void cancelKeepsTheLayout()
    {
        DirectLabelLayout layout;
        FrmLabDef f(layout, captions(), prompt);
        c<QComboBox>(f, "cmbXFld(2)")->setCurrentIndex(7);
        c<QPushButton>(f, "cmdCancel")->click();
        // A fresh layout's line field is -1, and Cancel leaves it untouched.
        QCOMPARE(layout.lines[2].FldID, short(-1));
    }
};

// QTEST_MAIN creates a QApplication, which the dialog's widgets need.
QTEST_MAIN(TestLabDef)
#include "tst_labdef.moc"
