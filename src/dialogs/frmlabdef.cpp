/*
 * Edits a DirectLabelLayout held by reference: line rows built in code, the form's barcode and
 * sheet boxes, and printer calibration. GetSetFormLabDefs(1) copies the layout into the controls
 * through the binding list. GetSetFormLabDefs(2) reads every control into a staged copy, checks
 * bounds, sheet fit and calibration, and only then overwrites the caller's layout; the close
 * button needs that to succeed before it accepts. stagedLayout reads the same controls without
 * messages for the calibration, sheet-preview and live-preview paths. The live preview waits on a
 * single-shot timer, writes a page, has a headless Chromium process draw it, and uses a generation
 * counter to drop results of superseded runs.
 */
#include "dialogs/frmlabdef.h"

#include "labels/barcode.h"
#include "labels/pagepdf.h"
#include "labels/sheetcatalog.h"
#include "platform/clicklabel.h"
#include "platform/prompt.h"

#include "ui_frmlabdef.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

namespace tagora {

namespace {
// Only rows 0..kLastMovable-1 respond to their insert and delete labels; shifting moves content
// into and out of the last row.
constexpr int kLastMovable = kDirectLines - 1;

// Object name for a row widget, e.g. indexed("cmbXFld", 3) gives "cmbXFld(3)".
QString indexed(const char* base, int i)
{
    return QStringLiteral("%1(%2)").arg(QLatin1String(base)).arg(i);
}

void fill(QComboBox* list, const QStringList& entries)
{
    list->clear();
    list->addItems(entries);
    // A list that the layout does not set has nothing chosen, so confirming
    // leaves its field as it was.
    list->setCurrentIndex(-1);
}

// A whole number of the field's type, rounded as the settings were typed
// ("9.6" is 10); nothing when the text is not a number or does not fit.
template <class Int> std::optional<Int> wholeNumber(const QString& text)
{
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    // nearbyint rounds in the current rounding mode, by default to nearest with halves to even, so
    // "2.5" gives 2 and "9.6" gives 10.
    const double r = std::nearbyint(d);
    // The range test is made on the double before converting, because converting an out-of-range
    // double to an integer type is undefined. For short, "40000" gives nothing.
    if (r < double(std::numeric_limits<Int>::min()) || r > double(std::numeric_limits<Int>::max()))
        return std::nullopt;
    return Int(r);
}

// The hint shown when a whole-number box is refused; for short it names -32768 and 32767.
template <class Int> QString wholeRange()
{
    return QStringLiteral("מספר שלם בין %1 ל-%2")
        .arg(qlonglong(std::numeric_limits<Int>::min()))
        .arg(qlonglong(std::numeric_limits<Int>::max()));
}
} // namespace

// layout is kept by reference, so it must outlive the dialog, and it is written only when
// GetSetFormLabDefs(2) passes. prompt may be null, in which case every message is skipped.
FrmLabDef::FrmLabDef(DirectLabelLayout& layout, const QStringList& fieldCaptions, std::shared_ptr<Prompt> prompt,
                     QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::FrmLabDefForm>())
    , m_layout(layout)
    , m_prompt(std::move(prompt))
{
    ui->setupUi(this);
    // The rows must exist before FillXFld, FillCombos and GetSetFormLabDefs(1) below, because all
    // of them walk m_rows.
    buildRows();
    // Barcode settings are Latin text and numbers; the prefix too.
    ui->txtXLeftPrefix->setLayoutDirection(Qt::LeftToRight);
    // No barcode type shows as chosen until the layout sets one.
    ui->cmbXBarType->setCurrentIndex(-1);
    connect(ui->cmdClose, &QPushButton::clicked, this, &FrmLabDef::cmdClose_Click);
    connect(ui->cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Clicking these caption labels puts a fixed value into their boxes.
    connect(ui->lblDimX, &ClickLabel::clicked, this, [this] { ui->txtDimX->setText(QStringLiteral("0.01")); });
    connect(ui->lblWideBarRatio, &ClickLabel::clicked, this,
            [this] { ui->txtWideBarRatio->setText(QStringLiteral("2.2")); });
    connect(ui->SSTab1, &QTabWidget::currentChanged, this, &FrmLabDef::SSTab1_Click);
    connect(ui->txtDimX, &QLineEdit::textChanged, this, &FrmLabDef::showNarrowBar);
    // The catalogue's products by name; typing finds one.
    ui->cmbSheetProduct->addItem(QString());
    for (const SheetProduct& product : ReadSheetCatalog())
        ui->cmbSheetProduct->addItem(product.name);
    ui->cmbSheetProduct->setLayoutDirection(Qt::LeftToRight);
    ui->cmbSheetProduct->setCurrentIndex(ui->cmbSheetProduct->findText(layout.page.SheetProduct, Qt::MatchFixedString));
    // textActivated fires only when the user chooses an entry, not on the index set above, so
    // opening the dialog does not overwrite the sheet boxes.
    connect(ui->cmbSheetProduct, &QComboBox::textActivated, this, &FrmLabDef::sheetProductChosen);
    // Calibration is checked with its own messages first; then the layout is staged quietly, and a
    // bad box is reported only by its description.
    connect(ui->cmdCalibrate, &QPushButton::clicked, this, [this] {
        PrinterCalibration calibration;
        DirectLabelLayout staged;
        QString why;
        if (!typedCalibration(&calibration))
            return;
        if (!stagedLayout(&staged, &why)) {
            if (m_prompt)
                m_prompt->critical(titles::Fault, why);
            return;
        }
        m_printing.printCalibrationSheet(staged, calibration);
    });
    connect(ui->cmdSheetPreview, &QPushButton::clicked, this, [this] {
        DirectLabelLayout staged;
        QString why;
        if (!stagedLayout(&staged, &why)) {
            if (m_prompt)
                m_prompt->critical(titles::Fault, why);
            return;
        }
        m_printing.showSheetPreview(staged);
    });

    // Order matters: the lists are filled before GetSetFormLabDefs(1) so the positions stored in
    // the layout exist in them. setPrinting with an empty Printing disables the calibration boxes
    // and both buttons until a caller supplies settings.
    ui->SSTab1->setCurrentIndex(0);
    m_fieldCaptions = fieldCaptions;
    FillXFld(fieldCaptions);
    FillCombos();
    GetSetFormLabDefs(1);
    setPrinting({});

    // The preview follows the boxes, but only once the typing stops: each
    // drawing starts a browser.
    m_previewTimer = new QTimer(this);
    // The edit signals below are connected only after the controls are loaded, so loading them
    // schedules no preview.
    m_previewTimer->setSingleShot(true);
    m_previewTimer->setInterval(300);
    // A drawing starts only if the timer fires while the preview tab is shown; otherwise opening
    // that tab schedules one in SSTab1_Click.
    connect(m_previewTimer, &QTimer::timeout, this, [this] {
        if (ui->SSTab1->currentWidget() == ui->tabPreview)
            refreshPreview();
    });
    // Every combo box, line edit and check box in the dialog, the row widgets included, restarts
    // the 300 ms timer when it changes.
    for (QComboBox* c : findChildren<QComboBox*>())
        connect(c, &QComboBox::currentIndexChanged, this, &FrmLabDef::schedulePreview);
    for (QLineEdit* e : findChildren<QLineEdit*>())
        connect(e, &QLineEdit::textChanged, this, &FrmLabDef::schedulePreview);
    for (QCheckBox* c : findChildren<QCheckBox*>())
        connect(c, &QCheckBox::stateChanged, this, &FrmLabDef::schedulePreview);
}

// A running browser is first disconnected, so its finished signal cannot reach this dialog while
// it is being destroyed. It is then killed and waited for up to two seconds.
FrmLabDef::~FrmLabDef()
{
    if (m_browser) {
        m_browser->disconnect(this);
        m_browser->kill();
        m_browser->waitForFinished(2000);
    }
}

// If the source is empty or returns no fields, refreshPreview falls back to sample fields.
void FrmLabDef::setPreviewSource(PreviewSource source, const QString& priceFormat)
{
    m_previewSource = std::move(source);
    m_priceFormat = priceFormat;
    schedulePreview();
}

void FrmLabDef::schedulePreview()
{
    m_previewTimer->start();
}

void FrmLabDef::refreshPreview()
{
    // Each run takes a new generation number, and previewDone ignores any report that does not
    // carry the latest one.
    const int generation = ++m_previewGeneration;
    m_previewPng.clear();
    // A drawing of an older layout is of no use any more.
    if (m_browser) {
        // The old process is detached from this dialog and deletes itself once finished, so its
        // result cannot reach previewDone and m_browser is free for the new run.
        m_browser->disconnect(this);
        m_browser->kill();
        connect(m_browser, &QProcess::finished, m_browser, &QObject::deleteLater);
        m_browser = nullptr;
    }
    // The boxes as they stand, read quietly: a box still being typed in is no fault yet.
    DirectLabelLayout staged;
    if (QString why; !stagedLayout(&staged, &why))
        return previewDone(generation, false, QStringLiteral("אין תצוגה מקדימה: ") + why);
    QVector<PreviewField> fields;
    if (m_previewSource)
        fields = m_previewSource();
    // Without real fields, each caption gets a sample field named F0, F1 and so on, holding the
    // digits 1234567890.
    if (fields.isEmpty()) {
        for (int k = 0; k < m_fieldCaptions.size(); ++k)
            fields.push_back({QStringLiteral("F%1").arg(k), false, QStringLiteral("1234567890")});
    }
    // The temporary folder is made once and reused; a new one is tried only when none exists or
    // the last one could not be created.
    if (!m_previewDir || !m_previewDir->isValid())
        m_previewDir = std::make_unique<QTemporaryDir>();
    if (!m_previewDir->isValid())
        return previewDone(generation, false, QStringLiteral("אין תצוגה מקדימה: לא ניתן ליצור תיקייה זמנית."));
    const QString folder = m_previewDir->filePath(QStringLiteral("page"));
    QString page;
    ZintBarcodeLibrary library;
    // WritePreviewPage reports failure as a non-empty reason and returns the page file's path
    // through page.
    if (const QString why = WritePreviewPage(folder, staged, fields, m_priceFormat, library, &page); !why.isEmpty())
        return previewDone(generation, false, QStringLiteral("אין תצוגה מקדימה: ") + why);

    const QString chromium = findHeadlessBrowser();
    if (chromium.isEmpty())
        return previewDone(generation, false,
                           QStringLiteral("אין תצוגה מקדימה: הדפדפן Chromium אינו מותקן במחשב זה."));
    // Each drawing gets its own picture name: a picture still being written
    // by a browser that was stopped is never taken for the new one.
    const QString png = m_previewDir->filePath(QStringLiteral("preview%1.png").arg(generation));
    // Removing any leftover file of that name means the existence test in the finished handler can
    // only see this run's picture.
    QFile::remove(png);
    ui->lblPreview->setText(QStringLiteral("התצוגה המקדימה נוצרת..."));
    m_browser = new QProcess(this);
    // Success needs a normal exit with code 0, the picture on disk and a successful
    // TrimPreviewPicture. Only then is m_previewPng set for previewDone to load.
    connect(m_browser, &QProcess::finished, this, [this, generation, png](int code, QProcess::ExitStatus status) {
        m_browser->deleteLater();
        m_browser = nullptr;
        const bool ok
            = status == QProcess::NormalExit && code == 0 && QFile::exists(png) && TrimPreviewPicture(png);
        if (ok)
            m_previewPng = png;
        previewDone(generation, ok, ok ? QString() : QStringLiteral("אין תצוגה מקדימה: הדפדפן לא הצליח לצייר את המדבקה."));
    });
    // Only a failure to start is handled here; other error kinds are left to the finished handler
    // above.
    connect(m_browser, &QProcess::errorOccurred, this, [this, generation](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        m_browser->deleteLater();
        m_browser = nullptr;
        previewDone(generation, false, QStringLiteral("אין תצוגה מקדימה: לא ניתן להפעיל את הדפדפן Chromium."));
    });
    // The window is the printed page, so the first cell is as large as one
    // label on paper; the picture is cut to that cell afterwards.
    m_browser->start(chromium, HeadlessBrowserArguments(m_previewDir->filePath(QStringLiteral("profile")))
                                   << QStringLiteral("--hide-scrollbars")
                                   << QStringLiteral("--window-size=%1,%2").arg(kPreviewPageWidth).arg(kPreviewPageHeight)
                                   << QStringLiteral("--force-device-scale-factor=%1").arg(kPreviewScale)
                                   << QStringLiteral("--screenshot=") + png << QUrl::fromLocalFile(page).toString());
}

void FrmLabDef::previewDone(int generation, bool ok, const QString& why)
{
    // Results of superseded runs are dropped, so a slow older drawing never replaces a newer
    // picture or message, and previewFinished is not emitted for it.
    if (generation != m_previewGeneration)
        return;
    if (ok) {
        // Drawn at the printer's dots: shown as large as the tab allows.
        QPixmap picture(m_previewPng);
        // For example, a 400×300 label gives 392×292 of room. A larger picture is shrunk to fit
        // with its proportions kept; a smaller one is shown at its own size.
        const QSize room = ui->lblPreview->size() - QSize(8, 8);
        if (picture.width() > room.width() || picture.height() > room.height())
            picture = picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        ui->lblPreview->setPixmap(picture);
    }
    else
        ui->lblPreview->setText(why);
    emit previewFinished(ok);
}

// The seven line rows of the first and third tabs, under the column captions
// the form lays out.
void FrmLabDef::buildRows()
{
    // m_rows gets kDirectLines entries, and bindings and the row loops rely on that count matching
    // layout.lines.
    m_rows.resize(kDirectLines);
    // The design columns stay together beside their field's caption.
    ui->gridDesign->setColumnStretch(8, 1);
    for (int i = 0; i < kDirectLines; ++i) {
        LineRow& r = m_rows[size_t(i)];
        QWidget* cells = ui->tabCells;
        r.chkXCell = new QCheckBox(cells);
        r.cmbXFld = new QComboBox(cells);
        r.cmbXFld->setMinimumContentsLength(18);
        r.cmbVType = new QComboBox(cells);
        r.CmbAlign = new QComboBox(cells);
        r.CmbDirection = new QComboBox(cells);
        r.txtPrefix = new QLineEdit(cells);
        r.lblAdd = new ClickLabel(cells);
        r.lblDel = new ClickLabel(cells);
        r.lblAdd->setText(QStringLiteral("הכנס"));
        r.lblDel->setText(QStringLiteral("הוצא"));
        for (ClickLabel* l : {r.lblAdd, r.lblDel}) {
            l->setCursor(Qt::PointingHandCursor);
            l->setStyleSheet(QStringLiteral("color: #0645ad; text-decoration: underline;"));
        }
        // The widgets go into grid row i + 1 in this column order, which must match the captions
        // above them.
        const std::pair<QWidget*, const char*> cellRow[] = {
            {r.chkXCell, "chkXCell"}, {r.cmbXFld, "cmbXFld"},     {r.cmbVType, "cmbVType"}, {r.CmbAlign, "CmbAlign"},
            {r.CmbDirection, "CmbDirection"}, {r.txtPrefix, "txtPrefix"}, {r.lblAdd, "lblAdd"}, {r.lblDel, "lblDel"},
        };
        int col = 0;
        for (const auto& [w, name] : cellRow) {
            w->setObjectName(indexed(name, i));
            ui->gridCells->addWidget(w, i + 1, col++);
        }

        QWidget* design = ui->tabDesign;
        r.lblFCap = new QLabel(QStringLiteral("תאור"), design);
        r.lblFCap->setTextFormat(Qt::PlainText);
        r.lblFCap->setMinimumWidth(140);
        r.CmbFont = new QComboBox(design);
        r.txtFontSize = new QLineEdit(design);
        r.txtFontSize->setMaximumWidth(50);
        r.CmbWeight = new QComboBox(design);
        r.ChkItalic = new QCheckBox(design);
        r.ChkUL = new QCheckBox(design);
        r.txtHeight = new QLineEdit(design);
        r.txtHeight->setMaximumWidth(60);
        r.ChkBorder = new QCheckBox(design);
        const std::pair<QWidget*, const char*> designRow[] = {
            {r.lblFCap, "lblFCap"}, {r.CmbFont, "CmbFont"}, {r.txtFontSize, "txtFontSize"}, {r.CmbWeight, "CmbWeight"},
            {r.ChkItalic, "ChkItalic"}, {r.ChkUL, "ChkUL"}, {r.txtHeight, "txtHeight"}, {r.ChkBorder, "ChkBorder"},
        };
        col = 0;
        for (const auto& [w, name] : designRow) {
            w->setObjectName(indexed(name, i));
            ui->gridDesign->addWidget(w, i + 1, col++);
        }

        // i is captured by value, so each label acts on its own row.
        connect(r.lblAdd, &ClickLabel::clicked, this, [this, i] { lblAdd_Click(i); });
        connect(r.lblDel, &ClickLabel::clicked, this, [this, i] { lblDel_Click(i); });
    }
}

// Every row lists the same captions, and a row's FldID is its position in this list.
void FrmLabDef::FillXFld(const QStringList& fieldCaptions)
{
    for (LineRow& r : m_rows)
        fill(r.cmbXFld, fieldCaptions);
}

// The layout stores positions in these lists, so reordering their entries changes what saved
// layouts mean.
void FrmLabDef::FillCombos()
{
    for (LineRow& r : m_rows) {
        fill(r.cmbVType, {QStringLiteral("טקסט:"), QStringLiteral("ברקוד")});
        fill(r.CmbFont, {QStringLiteral("Arial"), QStringLiteral("David"), QStringLiteral("Miriam")});
        fill(r.CmbWeight, {QStringLiteral("רגיל"), QStringLiteral("מודגש"), QStringLiteral("עבה")});
        fill(r.CmbAlign, {QStringLiteral("ימין"), QStringLiteral("מרכז"), QStringLiteral("שמאל")});
        fill(r.CmbDirection, {QStringLiteral("משמאל"), QStringLiteral("מימין")});
    }
}

// The controls and the fields of `layout` they show, in the order they are
// copied: the line rows, then the single controls.
std::vector<FrmLabDef::Binding> FrmLabDef::bindings(DirectLabelLayout& layout) const
{
    std::vector<Binding> out;
    for (int i = 0; i < kDirectLines; ++i) {
        const LineRow& r = m_rows[size_t(i)];
        LabelLineDef& l = layout.lines[size_t(i)];
        // Row numbers in descriptions count from 1, as the messages show them to the user.
        const QString line = QStringLiteral(" בשורה %1").arg(i + 1);
        // The last member is the tab that refuse switches to: 0 for the line cells, 2 for the
        // design rows, and 1 or 4 for the single boxes.
        out.push_back({r.chkXCell, &l.UseCell, QStringLiteral("תוכן המדבקה") + line, 0});
        out.push_back({r.cmbXFld, &l.FldID, QStringLiteral("תוכן המדבקה") + line, 0});
        out.push_back({r.cmbVType, &l.ViewType, QStringLiteral("אופן תצוגה") + line, 0});
        out.push_back({r.CmbFont, &l.Font, QStringLiteral("גופן") + line, 2});
        out.push_back({r.txtFontSize, &l.FontSize, QStringLiteral("גודל הגופן") + line, 2});
        out.push_back({r.CmbWeight, &l.FontWeight, QStringLiteral("עובי") + line, 2});
        out.push_back({r.ChkUL, &l.FontUL, QStringLiteral("קו תחתי") + line, 2});
        out.push_back({r.ChkItalic, &l.FontItalic, QStringLiteral("נטוי") + line, 2});
        out.push_back({r.CmbAlign, &l.Align, QStringLiteral("יישור") + line, 0});
        out.push_back({r.CmbDirection, &l.Direction, QStringLiteral("כיוון") + line, 0});
        out.push_back({r.txtPrefix, &l.Prefix, QStringLiteral("קידומת") + line, 0});
        out.push_back({r.txtHeight, &l.Height, QStringLiteral("גובה") + line, 2});
        out.push_back({r.ChkBorder, &l.Border, QStringLiteral("מסגרת") + line, 2});
    }
    LabelBarDef& b = layout.bar;
    LabelPageDef& p = layout.page;
    const std::vector<Binding> single = {
        {ui->cmbXBarType, &b.BarType, QStringLiteral("סוג הברקוד"), 1},
        {ui->txtXBarH, &b.BarHeight, QStringLiteral("גובה הברקוד"), 1},
        {ui->txtXBarLeftLen, &b.LeftLen, QStringLiteral("מס' תוים משמאל"), 1},
        {ui->txtXLeftPrefix, &b.LeftPrefix, QStringLiteral("קידומת משמאל"), 1},
        {ui->txtUserResoX, &b.UserResoX, QStringLiteral("רוחב בנקודות"), 1},
        {ui->txtUserResoY, &b.UserResoY, QStringLiteral("גובה בנקודות"), 1},
        {ui->chkCDigit, &b.CheckDigit, QStringLiteral("ספרת ביקורת"), 1},
        {ui->ChkShowDesc, &b.ShowDesc, QStringLiteral("הצג גם כטקסט"), 1},
        {ui->txtDimX, &b.DimX, QStringLiteral("עובי קו"), 1},
        {ui->txtWideBarRatio, &b.WideBarRatio, QStringLiteral("יחס עובי"), 1},
        {ui->txtCols, &p.PageCols, QStringLiteral("מדבקות בכל שורה"), 1},
        {ui->txtRows, &p.PageRows, QStringLiteral("שורות"), 1},
        {ui->chkOpenPrintDlg, &p.PageAutoPrint, QStringLiteral("הדפסה אוטומטית למדפסת שנבחרה"), 1},
        {ui->txtMaxTextLen, &p.MaxTextLen, QStringLiteral("מספר תוים מקסימלי לטקסט"), 1},
        {ui->txtLabTop, &p.LabTop, QStringLiteral("שוליים עליונים"), 1},
        {ui->txtLabBottom, &p.LabBottom, QStringLiteral("שוליים תחתונים"), 1},
        {ui->txtPaperW, &p.PaperWidth, QStringLiteral("רוחב הנייר"), 4},
        {ui->txtPaperH, &p.PaperHeight, QStringLiteral("גובה הנייר"), 4},
        {ui->txtSheetTop, &p.SheetTop, QStringLiteral("מראש הנייר למדבקה הראשונה"), 4},
        {ui->txtSheetSide, &p.SheetSide, QStringLiteral("מימין הנייר למדבקה הראשונה"), 4},
        {ui->txtLabelW, &p.LabelWidth, QStringLiteral("רוחב מדבקה"), 4},
        {ui->txtLabelH, &p.LabelHeight, QStringLiteral("גובה מדבקה"), 4},
        {ui->txtPitchX, &p.PitchX, QStringLiteral("מרחק בין מדבקות לרוחב"), 4},
        {ui->txtPitchY, &p.PitchY, QStringLiteral("מרחק בין מדבקות לגובה"), 4},
    };
    // The single boxes come after all the line rows, so a bad line box is found before them.
    out.insert(out.end(), single.begin(), single.end());
    return out;
}

// Action 1 writes the field into the control and action 2 reads the control into the field; other
// actions and other control types do nothing and return true. false means either a stored value
// the list cannot show (action 1) or typed text that does not fit the field (action 2); in the
// second case wanted, if given, receives the hint.
bool FrmLabDef::GetSetFormLabDef(int action, QWidget* pObject, const FieldRef& pProperty, QString* wanted)
{
    if (auto* list = qobject_cast<QComboBox*>(pObject)) {
        if (action == 1) {
            // A QString field has no list position, so it is returned as -1 and left alone, as is
            // any negative stored number.
            const int value = std::visit([](auto* f) -> int {
                using T = std::remove_pointer_t<decltype(f)>;
                if constexpr (std::is_same_v<T, QString>)
                    return -1;
                else
                    return int(*f);
            }, pProperty);
            if (value < 0)
                return true;
            // A position the list does not hold (a field the control no
            // longer has): the list is left as it is.
            if (value >= list->count())
                return false;
            list->setCurrentIndex(value);
        } else if (action == 2 && list->currentIndex() >= 0) {
            // With nothing chosen (-1) the field keeps its value; a bool field becomes true for
            // any position after the first.
            const int pos = list->currentIndex();
            std::visit([pos](auto* f) {
                using T = std::remove_pointer_t<decltype(f)>;
                if constexpr (std::is_same_v<T, bool>)
                    *f = pos != 0;
                else if constexpr (!std::is_same_v<T, QString>)
                    *f = T(pos);
            }, pProperty);
        }
        return true;
    }
    if (auto* box = qobject_cast<QCheckBox*>(pObject)) {
        if (action == 1) {
            // A field counts as on when it holds 1 or -1, so a bool true and a stored -1 both show
            // checked.
            const bool on = std::visit([](auto* f) -> bool {
                using T = std::remove_pointer_t<decltype(f)>;
                if constexpr (std::is_same_v<T, QString>)
                    return false;
                else
                    return *f == T(1) || double(*f) == -1.0;
            }, pProperty);
            box->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        } else if (action == 2) {
            // The grey state is not a yes.
            const bool on = box->checkState() == Qt::Checked;
            // A number field gets -1 for checked and 0 otherwise.
            std::visit([on](auto* f) {
                using T = std::remove_pointer_t<decltype(f)>;
                if constexpr (std::is_same_v<T, bool>)
                    *f = on;
                else if constexpr (!std::is_same_v<T, QString>)
                    *f = on ? T(-1) : T(0);
            }, pProperty);
        }
        return true;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(pObject)) {
        if (action == 1) {
            // Numbers are shown as text: bool as -1 or 0, float as it is, double in millimetres
            // with 0 shown empty, and other integers through int.
            edit->setText(std::visit([](auto* f) -> QString {
                using T = std::remove_pointer_t<decltype(f)>;
                if constexpr (std::is_same_v<T, QString>)
                    return *f;
                else if constexpr (std::is_same_v<T, bool>)
                    return *f ? QStringLiteral("-1") : QStringLiteral("0");
                else if constexpr (std::is_same_v<T, float>)
                    return QString::number(double(*f));
                else if constexpr (std::is_same_v<T, double>)
                    return *f == 0 ? QString() : QString::number(*f); // millimetres; empty is none
                else
                    return QString::number(int(*f));
            }, pProperty));
            return true;
        }
        if (action != 2)
            return true;
        const QString text = edit->text();
        return std::visit([&](auto* f) -> bool {
            using T = std::remove_pointer_t<decltype(f)>;
            if constexpr (std::is_same_v<T, QString>) {
                *f = text;
                return true;
            } else if constexpr (std::is_same_v<T, float>) {
                bool ok = false;
                const double d = text.trimmed().toDouble(&ok);
                // Text beyond float's range is refused as not a number, not stored as infinity.
                if (!ok || !std::isfinite(d) || std::abs(d) > double(std::numeric_limits<float>::max())) {
                    if (wanted)
                        *wanted = QStringLiteral("מספר");
                    return false;
                }
                *f = float(d);
                return true;
            } else if constexpr (std::is_same_v<T, double>) {
                // Millimetres on a sheet: none (empty or 0) up to two metres.
                bool ok = text.trimmed().isEmpty();
                const double d = ok ? 0.0 : text.trimmed().toDouble(&ok);
                if (!ok || !(d >= 0 && d <= 2000)) {
                    if (wanted)
                        *wanted = QStringLiteral("מספר מילימטרים בין 0 ל-2000");
                    return false;
                }
                *f = d;
                return true;
            } else if constexpr (std::is_same_v<T, bool>) {
                // A bool line-edit field takes any whole number in short's range, and only 0 means
                // false: "5" stores true and "0.4" rounds to 0, false.
                const auto n = wholeNumber<short>(text);
                if (!n) {
                    if (wanted)
                        *wanted = QStringLiteral("0 או -1");
                    return false;
                }
                *f = *n != 0;
                return true;
            } else {
                // Every other integer field takes a whole number within its own type's limits,
                // which wholeRange names in the hint.
                const auto n = wholeNumber<T>(text);
                if (!n) {
                    if (wanted)
                        *wanted = wholeRange<T>();
                    return false;
                }
                *f = *n;
                return true;
            }
        }, pProperty);
    }
    return true;
}

// Returns false for any action other than 1 or 2, and whenever a box is refused.
bool FrmLabDef::GetSetFormLabDefs(int action)
{
    if (action == 1) {
        // A value one control cannot show is skipped; the others still show theirs.
        for (const Binding& b : bindings(m_layout))
            GetSetFormLabDef(1, b.control, b.field);
        return true;
    }
    if (action != 2)
        return false;
    // Every box is read into a copy first, so that one wrong box leaves the
    // whole layout as it was instead of half of it changed.
    DirectLabelLayout staged = m_layout;
    // These bindings point into staged, so reading the boxes fills the copy and leaves m_layout
    // untouched.
    const std::vector<Binding> boxes = bindings(staged);
    // Switches to the box's tab, focuses the box, selects a line edit's text and shows its text,
    // description and hint. It always returns false, so callers can return its result directly.
    auto refuse = [this](const Binding& b, const QString& wanted) {
        auto* edit = qobject_cast<QLineEdit*>(b.control);
        const QString text = edit ? edit->text() : QString();
        ui->SSTab1->setCurrentIndex(b.tab);
        b.control->setFocus();
        if (edit)
            edit->selectAll();
        if (m_prompt)
            m_prompt->critical(titles::Fault,
                               QStringLiteral("הערך \"%1\" בשדה \"%2\" אינו תקין: יש לרשום בו %3. "
                                              "הגדרות המדבקה לא עודכנו.")
                                   .arg(text, b.description, wanted));
        return false;
    };
    for (const Binding& b : boxes) {
        QString wanted;
        if (!GetSetFormLabDef(2, b.control, b.field, &wanted))
            return refuse(b, wanted);
    }
    // What the print would refuse is refused here, at the box that holds it,
    // by the same rules the print applies.
    if (const auto bound = FirstOutOfBounds(staged)) {
        // Every setting the print bounds has its box.
        const auto box = std::find_if(boxes.begin(), boxes.end(), [&](const Binding& b) {
            // The box is matched by the address of its field in staged, compared as const void*,
            // so FirstOutOfBounds must report an address inside staged.
            return std::visit([](auto* f) { return static_cast<const void*>(f); }, b.field) == bound->field;
        });
        Q_ASSERT(box != boxes.end());
        if (box != boxes.end())
            refuse(*box, QStringLiteral("מספר בין %1 ל-%2").arg(QString::number(bound->low), QString::number(bound->high)));
        return false;
    }
    // A sheet in millimetres must hold its labels on its paper (the
    // printer's paper, A4 when unknown, for a sheet that names none).
    staged.page.SheetProduct = FindSheetProduct(ui->cmbSheetProduct->currentText()) ? ui->cmbSheetProduct->currentText() : QString();
    if (staged.page.hasSheet()) {
        const QString why = CheckSheet(SheetOf(staged.page, paperA4()));
        if (!why.isEmpty()) {
            ui->SSTab1->setCurrentWidget(ui->tabSheet);
            ui->txtLabelW->setFocus();
            if (m_prompt)
                m_prompt->critical(titles::Fault, why + QStringLiteral(". הגדרות המדבקה לא עודכנו."));
            return false;
        }
    }
    PrinterCalibration calibration;
    // Calibration is checked only after the layout passes, and it shows its own message.
    if (!typedCalibration(&calibration))
        return false;
    // Calibration is saved only when a printer is chosen, a save function is given and one of the
    // three values changed. A failed save refuses the whole close and leaves m_layout unchanged.
    if (!m_printing.printer.isEmpty() && m_printing.saveCalibration
        && (calibration.offsetX != m_printing.calibration.offsetX || calibration.offsetY != m_printing.calibration.offsetY
            || calibration.scalePerMille != m_printing.calibration.scalePerMille)) {
        if (!m_printing.saveCalibration(calibration))
            return false;
        m_printing.calibration = calibration;
    }
    // Only now, with every check passed, is the caller's layout replaced.
    m_layout = staged;
    return true;
}

// Empty boxes count as 0, and each value must lie within ±limit: offsets in -50..50 and the scale
// in -200..200. Values are written box by box, so after a failure calibration may hold some of
// them.
bool FrmLabDef::typedCalibration(PrinterCalibration* calibration)
{
    struct Box {
        QLineEdit* edit;
        double* field;
        double limit;
        const char* name;
    };
    const Box boxes[] = {{ui->txtCalibX, &calibration->offsetX, 50, "הזזה ימינה"},
                         {ui->txtCalibY, &calibration->offsetY, 50, "הזזה למטה"},
                         {ui->txtCalibScale, &calibration->scalePerMille, 200, "תיקון קנה מידה"}};
    for (const Box& b : boxes) {
        const QString text = b.edit->text().trimmed();
        bool ok = text.isEmpty();
        const double d = ok ? 0.0 : text.toDouble(&ok);
        // Written as !(... <= limit) so that NaN is refused too.
        if (!ok || !(std::fabs(d) <= b.limit)) {
            ui->SSTab1->setCurrentWidget(ui->tabSheet);
            b.edit->setFocus();
            b.edit->selectAll();
            if (m_prompt)
                m_prompt->critical(titles::Fault, QStringLiteral("הערך \"%1\" בשדה \"%2\" אינו תקין: יש לרשום בו מספר בין %3 ל-%4. "
                                                                 "הגדרות המדבקה לא עודכנו.")
                                                      .arg(text, QString::fromUtf8(b.name))
                                                      .arg(-b.limit)
                                                      .arg(b.limit));
            return false;
        }
        *b.field = d;
    }
    return true;
}

// Calibration boxes are enabled only when a printer is named, and each button only when its
// callback is set.
void FrmLabDef::setPrinting(Printing printing)
{
    m_printing = std::move(printing);
    ui->lblCalibPrinter->setText(m_printing.printer.isEmpty()
                                     ? QStringLiteral("לא נבחרה מדפסת בלשונית הכללית. הכיול נשמר לכל מדפסת בנפרד.")
                                     : QStringLiteral("המדפסת: %1 (%2 נקודות לאינץ')").arg(m_printing.printer).arg(m_printing.dpi));
    const PrinterCalibration& c = m_printing.calibration;
    ui->txtCalibX->setText(QString::number(c.offsetX));
    ui->txtCalibY->setText(QString::number(c.offsetY));
    ui->txtCalibScale->setText(QString::number(c.scalePerMille));
    for (QLineEdit* e : {ui->txtCalibX, ui->txtCalibY, ui->txtCalibScale})
        e->setEnabled(!m_printing.printer.isEmpty());
    ui->cmdCalibrate->setEnabled(bool(m_printing.printCalibrationSheet));
    ui->cmdSheetPreview->setEnabled(bool(m_printing.showSheetPreview));
    // The narrow-bar hint depends on the printer's dpi, so it is worked out again.
    showNarrowBar();
}

// Reads every box into a copy of m_layout without messages, and without the bounds, sheet and
// calibration checks of GetSetFormLabDefs(2). why names the first box that cannot be read.
bool FrmLabDef::stagedLayout(DirectLabelLayout* staged, QString* why) const
{
    *staged = m_layout;
    for (const Binding& b : bindings(*staged)) {
        if (!GetSetFormLabDef(2, b.control, b.field)) {
            *why = QStringLiteral("הערך בשדה \"%1\" אינו תקין.").arg(b.description);
            return false;
        }
    }
    return true;
}

void FrmLabDef::sheetProductChosen(const QString& name)
{
    // Names not in the catalogue, including the empty first entry, change nothing.
    const auto product = FindSheetProduct(name);
    if (!product)
        return;
    const SheetGeometry& s = product->sheet;
    const std::pair<QLineEdit*, double> values[] = {
        {ui->txtPaperW, s.paper.width()}, {ui->txtPaperH, s.paper.height()}, {ui->txtSheetTop, s.top},
        {ui->txtSheetSide, s.side},       {ui->txtLabelW, s.labelWidth},    {ui->txtLabelH, s.labelHeight},
        {ui->txtPitchX, s.pitchX},        {ui->txtPitchY, s.pitchY}};
    // Values are written with up to six significant digits, so 210 shows as 210 and 63.5 as 63.5.
    for (const auto& [edit, value] : values)
        edit->setText(QString::number(value, 'g', 6));
    ui->txtRows->setText(QString::number(s.rows));
    ui->txtCols->setText(QString::number(s.cols));
    ui->lblSheetNote->setText(product->description);
}

// The narrow bar as it reaches paper: whole printer dots.
void FrmLabDef::showNarrowBar()
{
    bool ok = false;
    const double inches = ui->txtDimX->text().trimmed().toDouble(&ok);
    // When the dpi is unknown, the hint assumes 300.
    const int dpi = m_printing.dpi > 0 ? m_printing.dpi : 300;
    // Text that is not a number, or not in 0..0.5 inches, shows only the range hint.
    if (!ok || !(inches > 0 && inches <= 0.5)) {
        ui->lblHintDimX->setText(QStringLiteral("0.005 - 0.5"));
        return;
    }
    // For example, 0.01 inch at 300 dpi is 3 dots, shown as 0.254 mm. A width under half a dot
    // still counts as one.
    const int dots = std::max(1, int(std::lround(inches * dpi)));
    ui->lblHintDimX->setText(QStringLiteral("בהדפסה %1 מ\"מ, %2 נקודות במדפסת של %3 נקודות לאינץ'")
                                 .arg(dots * 25.4 / dpi, 0, 'f', 3)
                                 .arg(dots)
                                 .arg(dpi));
}

// Copies every line-row control from FromCell to ToCell, the prefix and design included. Indices
// outside the rows do nothing.
void FrmLabDef::MoveCell(int FromCell, int ToCell, bool WithClean)
{
    if (FromCell < 0 || FromCell >= kDirectLines || ToCell < 0 || ToCell >= kDirectLines)
        return;
    const LineRow& from = m_rows[size_t(FromCell)];
    LineRow& to = m_rows[size_t(ToCell)];
    to.chkXCell->setCheckState(from.chkXCell->checkState());
    to.cmbXFld->setCurrentIndex(from.cmbXFld->currentIndex());
    to.cmbVType->setCurrentIndex(from.cmbVType->currentIndex());
    to.CmbFont->setCurrentIndex(from.CmbFont->currentIndex());
    to.CmbWeight->setCurrentIndex(from.CmbWeight->currentIndex());
    to.CmbAlign->setCurrentIndex(from.CmbAlign->currentIndex());
    to.CmbDirection->setCurrentIndex(from.CmbDirection->currentIndex());
    to.txtFontSize->setText(from.txtFontSize->text());
    to.txtPrefix->setText(from.txtPrefix->text());
    to.txtHeight->setText(from.txtHeight->text());
    to.ChkUL->setCheckState(from.ChkUL->checkState());
    to.ChkItalic->setCheckState(from.ChkItalic->checkState());
    to.ChkBorder->setCheckState(from.ChkBorder->checkState());
    if (WithClean) {
        // Only what makes a line print is cleared; its design stays for reuse.
        from.chkXCell->setCheckState(Qt::Unchecked);
        from.cmbXFld->setCurrentIndex(-1);
        from.cmbVType->setCurrentIndex(0);
    }
}

// Opens an empty line at index by shifting rows index..kLastMovable-1 down one, bottom first so
// nothing is overwritten before it is copied; the last row's old content is lost. With seven rows,
// index 2 moves 5→6, 4→5, 3→4 and 2→3, leaving row 2 with no field.
void FrmLabDef::lblAdd_Click(int index)
{
    if (index < 0 || index >= kLastMovable)
        return;
    for (int k = kLastMovable - 1; k >= index; --k)
        MoveCell(k, k + 1, true);
}

// Removes row index by shifting each row below it up one, top first. The last row is then left
// unused, with no field chosen, but keeps its design.
void FrmLabDef::lblDel_Click(int index)
{
    if (index < 0 || index >= kLastMovable)
        return;
    for (int k = index; k < kLastMovable; ++k)
        MoveCell(k + 1, k, true);
}

// The design rows name the field each of them styles.
void FrmLabDef::SSTab1_Click(int tab)
{
    // Opening the preview tab schedules a drawing, because the timer draws only while that tab is
    // shown.
    if (ui->SSTab1->widget(tab) == ui->tabPreview)
        schedulePreview();
    // Tab 2 holds the design rows; their captions are refreshed from the chosen fields each time
    // it is opened.
    if (tab != 2)
        return;
    for (LineRow& r : m_rows)
        r.lblFCap->setText(r.cmbXFld->currentText());
}

void FrmLabDef::cmdClose_Click()
{
    // The dialog closes only when every box is read and every check passes; otherwise it stays
    // open at the refused box.
    if (GetSetFormLabDefs(2))
        accept();
}

} // namespace tagora
