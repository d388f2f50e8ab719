/*
 * Provides the main screen of a label-printing tool as a Qt widget: the constructor fills in any
 * missing services, builds the field-row grids and connects every button, list and option to its
 * handler. Settings move between controls and the settings store through SetGetRegPrm, where
 * Action 1 saves and Action 2 loads, driven by the section and row tables. Printing and the
 * item-list preview both go through prepareLabelData first. Then either direct printing (option
 * code 6) or RunOLE hands the labels to the program chosen by the OptOLE radio buttons, mapped by
 * GetOLEOption. Each dialog receives the data folder and other inputs through m_shared, which the
 * button handler fills just before the dialog opens. The message line and the hand-positioned
 * progress fill are repainted at once so they show during long runs.
 */
#include "control/maincard.h"

#include "control/outputchoice.h"
#include "control/settingstable.h"
#include "dialogs/frmaccdef.h"
#include "dialogs/frmalteritems.h"
#include "dialogs/frmdoctype.h"
#include "dialogs/frmeditranges.h"
#include "dialogs/frmedititems.h"
#include "dialogs/frmlabdef.h"
#include "dialogs/frmselectdocitem.h"
#include "dialogs/frmselectitem.h"
#include "labels/directlayout.h"
#include "labels/itemquery.h"
#include "labels/labelfields.h"
#include "labels/labelprograms.h"
#include "labels/printreceipt.h"
#include "labels/bridges.h"
#include "erp/demosetup.h"
#include "erp/connparams.h"
#include "localdb/schema.h"
#include "platform/datebox.h"
#include "platform/clicklabel.h"
#include "platform/controlbinding.h"
#include "platform/filedialog.h"
#include "platform/namedcontrols.h"
#include "platform/pageviewer.h"
#include "platform/platformdefaults.h"
#include "platform/printercatalog.h"
#include "platform/printdialog.h"
#include "platform/prompt.h"
#include "platform/settingsstore.h"

#include "ui_maincard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

#include <iterator>
#include <vector>

namespace tagora {

namespace {
// Builds the object name of an element of an indexed control set, for example "ChkFldSend" and 3
// give "ChkFldSend(3)".
QString indexed(const char* base, int i)
{
    return QStringLiteral("%1(%2)").arg(QLatin1String(base)).arg(i);
}

// The leading whole number of a caption, as a variable number is read; 0 when none.
int leadingNumber(const QString& text)
{
    // Signs and digits are read only after surrounding spaces are dropped; any other character
    // ends the number. For example, " -7x" gives -7 and "abc" gives 0.
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    long long n = 0;
    // Reading stops once n reaches 1000000, so at most seven digits are taken and the result
    // always fits an int. For example, "12345678" gives 1234567.
    for (; i < t.size() && t[i].isDigit() && n < 1000000; ++i)
        n = n * 10 + t[i].digitValue();
    return int(negative ? -n : n);
}

} // namespace

MainCard::MainCard(QWidget* parent, Services services)
    : QWidget(parent)
    , ui(std::make_unique<Ui::MainCardForm>())
    , m_services(std::move(services))
{
    // Each service left empty by the caller gets a platform default. This keeps every later use of
    // m_services free of null checks.
    if (!m_services.settings)
        m_services.settings = defaultSettingsStore();
    if (!m_services.prompt)
        m_services.prompt = std::make_shared<MessageBoxPrompt>(this);
    if (!m_services.fileDialog)
        m_services.fileDialog = std::make_shared<WidgetFileDialog>(this);
    if (!m_services.printers)
        m_services.printers = systemPrinterCatalog();
    if (!m_services.dialogs)
        m_services.dialogs = std::make_shared<DialogRunner>();
    if (!m_services.pages)
        m_services.pages = std::make_shared<DesktopPageViewer>(m_services.settings.get());

    // setupUi and renameIndexedControls must run before anything looks controls up by their
    // indexed names, such as "OptOLE(3)".
    ui->setupUi(this);
    setLayoutDirection(Qt::RightToLeft);
    renameIndexedControls(this);

    // Captions may show stored values (file names, numbers); never read them as markup.
    for (QLabel* label : findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    // Text boxes hold what the user types in full; expressions and paths can be long.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        edit->setMaxLength(65535);

    buildFieldRows();
    AddCalendarButton(ui->txtFromDate);
    AddCalendarButton(ui->txtToDate);

    // The file dialog wrapper takes its behaviour from the injected provider, so a caller can
    // replace what CmdDir_Click shows.
    m_fileDialog = new CommonDialog(this);
    m_fileDialog->setObjectName(QStringLiteral("ComDlg1"));
    m_fileDialog->setProvider(m_services.fileDialog.get());

    if (auto* version = findChild<QLabel*>(QStringLiteral("lblVersion")))
        version->setText(QStringLiteral("גרסה ") + QStringLiteral(TAGORA_VERSION));

    // The frame is watched for resizes because the fill is positioned by hand. The import button
    // is watched for losing focus, which clears the message.
    ui->ProgressFrame->installEventFilter(this);
    ui->cmdImportDocs->installEventFilter(this);
    connectHandlers();
    setProgress(0);

    // Runs after connectHandlers, so if selecting the starting tab changes the index,
    // MainTab_Click runs as well.
    UserControl_InitProperties();
}

MainCard::~MainCard() = default;

void MainCard::buildFieldRows()
{
    auto heading = [](const QString& text, QWidget* parent) {
        auto* l = new QLabel(text, parent);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        return l;
    };

    // Each row uses four grid columns from colBase: send box, variable-number box, description,
    // then name. The row number is built into each object name so settings and handlers can find
    // the controls again.
    auto addRow = [this](QGridLayout* grid, int gridRow, int colBase, const LabelField& field, QWidget* parent) {
        auto* send = new QCheckBox(parent);
        send->setObjectName(indexed("ChkFldSend", field.row));
        auto* varNum = new ClickLabel(parent);
        varNum->setObjectName(indexed("lblVarNum", field.row));
        varNum->setFrameShape(QFrame::Box);
        varNum->setAlignment(Qt::AlignCenter);
        varNum->setFixedWidth(30);
        varNum->setToolTip(QStringLiteral("מספר הפרמטר ברשימת המדבקות; לחיצה מקדמת אותו"));
        auto* name = new QLabel(QString::fromUtf8(field.name), parent);
        name->setObjectName(indexed("LblFldName", field.row));
        // The field's kind is stored as a one-character Tag on the name label, and its column on
        // the description. The send box carries the column only for expression rows.
        name->setProperty("Tag", QString(QChar::fromLatin1(field.kind)));
        auto* desc = new QLabel(QString::fromUtf8(field.description), parent);
        desc->setObjectName(indexed("LblFldDesc", field.row));
        desc->setProperty("Tag", QString::fromUtf8(field.column));
        if (isExpressionKind(field.kind))
            send->setProperty("Tag", QString::fromUtf8(field.column));
        for (QLabel* l : {static_cast<QLabel*>(varNum), name, desc})
            l->setTextFormat(Qt::PlainText);
        // The field name on the label is Latin text; keep it reading left to right.
        name->setLayoutDirection(Qt::LeftToRight);
        grid->addWidget(send, gridRow, colBase);
        grid->addWidget(varNum, gridRow, colBase + 1);
        grid->addWidget(desc, gridRow, colBase + 2);
        grid->addWidget(name, gridRow, colBase + 3);
        // The row number is captured by value, so each number box advances only its own row.
        connect(varNum, &ClickLabel::clicked, this, [this, r = field.row] { lblVarNum_Click(r); });
        return gridRow;
    };

    // Rows 0..32: two blocks side by side so the tab needs no scrolling on a normal screen.
    if (QWidget* box = findChild<QWidget*>(QStringLiteral("FieldRows5"))) {
        auto* grid = new QGridLayout(box);
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(2);
        // Rounds up so the left block gets the extra row. For example, if FirstExpressionRow were
        // 33, half is 17: rows 0 to 16 fill grid rows 1 to 17 on the left, and rows 17 to 32 fill
        // grid rows 1 to 16 on the right.
        const int half = (FirstExpressionRow + 1) / 2;
        for (int block = 0; block < 2; ++block) {
            const int col = block * 5;
            // The "למלא" heading spans two columns, so it covers both the send box and the
            // variable number.
            grid->addWidget(heading(QStringLiteral("למלא"), box), 0, col, 1, 2);
            grid->addWidget(heading(QStringLiteral("תאור"), box), 0, col + 2);
            grid->addWidget(heading(QStringLiteral("שם במדבקה"), box), 0, col + 3);
        }
        // Column 4 holds nothing; it is the stretching gap between the two blocks, and the second
        // block starts at column 5.
        grid->setColumnMinimumWidth(4, 24);
        grid->setColumnStretch(4, 1);
        for (int r = 0; r < FirstExpressionRow; ++r) {
            const int block = r < half ? 0 : 1;
            addRow(grid, 1 + (block == 0 ? r : r - half), block * 5, labelField(r), box);
        }
        // Stretching the row after the last filled one keeps the rows packed at the top when the
        // box is taller than they need.
        grid->setRowStretch(half + 1, 1);
    }

    // Rows 33..37: the user expressions, each with its expression box.
    if (QWidget* box = findChild<QWidget*>(QStringLiteral("FieldRows7"))) {
        auto* grid = new QGridLayout(box);
        grid->setHorizontalSpacing(8);
        grid->addWidget(heading(QStringLiteral("למלא"), box), 0, 0, 1, 2);
        grid->addWidget(heading(QStringLiteral("תאור"), box), 0, 2);
        grid->addWidget(heading(QStringLiteral("במדבקה"), box), 0, 3);
        grid->addWidget(heading(QStringLiteral("ביטוי"), box), 0, 4);
        for (int r = FirstExpressionRow; r < LabelFieldCount; ++r) {
            // Grid row 0 holds the headings, so expression row FirstExpressionRow lands on grid
            // row 1.
            const int gridRow = 1 + r - FirstExpressionRow;
            addRow(grid, gridRow, 0, labelField(r), box);
            auto* expr = new QLineEdit(box);
            expr->setObjectName(indexed("txtFldExpr", r));
            expr->setMaxLength(65535);
            // Expressions are SQL over English column names.
            expr->setLayoutDirection(Qt::LeftToRight);
            grid->addWidget(expr, gridRow, 4);
        }
        grid->setColumnStretch(4, 1);
        grid->setRowStretch(LabelFieldCount - FirstExpressionRow + 1, 1);
    }
}

void MainCard::connectHandlers()
{
    connect(ui->MainTab, &QTabWidget::currentChanged, this, &MainCard::MainTab_Click);

    // Controls missing from the form are skipped, so a form without some CmdDir or cmdPreview
    // index still loads.
    for (int i = 0; i <= 4; ++i)
        if (auto* b = control<QAbstractButton>(indexed("CmdDir", i)))
            connect(b, &QAbstractButton::clicked, this, [this, i] { CmdDir_Click(i); });
    for (int i = 0; i <= 1; ++i)
        if (auto* b = control<QAbstractButton>(indexed("cmdPreview", i)))
            connect(b, &QAbstractButton::clicked, this, [this, i] { cmdPreview_Click(i); });

    // Pairs each button with its member handler, so one loop connects them all.
    const std::pair<QAbstractButton*, void (MainCard::*)()> buttons[] = {
        {ui->cmdPrintItmes, &MainCard::cmdPrintItmes_Click},
        {ui->cmdPrintDocButt, &MainCard::cmdPrintDocButt_Click},
        {ui->cmdSelectItems, &MainCard::cmdSelectItems_Click},
        {ui->cmdSelectDocItems, &MainCard::cmdSelectDocItems_Click},
        {ui->CmdDocType, &MainCard::CmdDocType_Click},
        {ui->cmdRanges, &MainCard::cmdRanges_Click},
        {ui->cmdAccDef, &MainCard::cmdAccDef_Click},
        {ui->cmdAlterKeys, &MainCard::cmdAlterKeys_Click},
        {ui->cmdEditItems, &MainCard::cmdEditItems_Click},
        {ui->cmdLabDesign, &MainCard::cmdLabDesign_Click},
        {ui->CmdConnect, &MainCard::CmdConnect_Click},
        {ui->CmdImportItems, &MainCard::CmdImportItems_Click},
        {ui->cmdImportDocs, &MainCard::cmdImportDocs_Click},
        {ui->cmdLabByPlate, &MainCard::cmdLabByPlate_Click},
        {ui->cmdUpgrade, &MainCard::cmdUpgrade_Click},
        {ui->cmdPrintHistory, &MainCard::cmdPrintHistory_Click},
    };
    for (const auto& [button, handler] : buttons)
        connect(button, &QAbstractButton::clicked, this, handler);

    // Every settings section that names a save button saves that section by its number.
    for (const SettingSection& section : settingSections())
        if (auto* b = control<QAbstractButton>(section.saveButton))
            connect(b, &QAbstractButton::clicked, this, [this, n = section.number] { cmdSaveDef_Click(n); });

    // Each step picture passes its click on to the button of the same step.
    const std::pair<const char*, const char*> steps[] = {
        {"Image3", "cmdSelectItems"}, {"Image5", "cmdPrintItmes"}, {"Image6", "cmdImportDocs"},
        {"Image7", "cmdSelectDocItems"}, {"Image8", "cmdPrintDocButt"},
    };
    for (const auto& [picture, button] : steps)
        if (auto* l = control<ClickLabel>(QLatin1String(picture)))
            connect(l, &ClickLabel::clicked, this, [this, b = QString::fromLatin1(button)] { stepPicture_Click(b); });

    connect(ui->LblToDate, &ClickLabel::clicked, this, &MainCard::LblToDate_Click);
    // Choosing Direct after the control was shown reads the stored layout
    // first, so a save of the general settings cannot overwrite it with an
    // empty one.
    connect(control<QRadioButton>(QStringLiteral("OptOLE(3)")), &QRadioButton::toggled, this, [this](bool on) {
        if (on && !m_layoutLoaded && isVisible())
            SetGetLabelDefs(2);
    });
    connect(ui->txtFromDocNum, &QLineEdit::textChanged, this, &MainCard::txtFromDocNum_Change);
    // Only the option being turned on updates the caption. The one being turned off emits
    // toggled(false) and is ignored, so a change updates it once.
    for (int i = 0; i < 5; ++i)
        if (auto* option = control<QRadioButton>(indexed("OptOLE", i)))
            connect(option, &QRadioButton::toggled, this, [this](bool on) {
                if (on)
                    updateOutputLabel();
            });
    connect(ui->cmbPrinter, &QComboBox::currentIndexChanged, this, &MainCard::updateOutputLabel);
    connect(ui->cmbOutput, &QComboBox::currentIndexChanged, this, &MainCard::outputChosen);
    // Each text change is written straight to the automation section under its key.
    connect(ui->txtZplHost, &QLineEdit::textChanged, this,
            [this](const QString& text) { outputTextChanged(QStringLiteral("ZplHost"), text); });
    connect(ui->txtJournalFile, &QLineEdit::textChanged, this,
            [this](const QString& text) { outputTextChanged(kJournalKey, text); });
}

QObject* MainCard::control(const QString& name) const
{
    return findControl(this, name);
}

// ---------------------------------------------------------------- lifecycle

void MainCard::UserControl_InitProperties()
{
    LoadConnParams();
    FillPrinterList();
    // Tab 3 is the tab shown first.
    ui->MainTab->setCurrentIndex(3);
}

void MainCard::UserControl_Show()
{
    // The ERP lists are filled before the settings load, so a stored list position has entries to
    // select.
    if (TestConnection())
        FillErpLists();
    // A load on every programmatic show brings the controls back to the stored values, dropping
    // unsaved edits.
    for (int section : showLoadOrder())
        SetGetRegParams(uchar(section), 2);
    // The direct-label layout is read from the store only when direct printing is the chosen
    // option.
    if (control<QRadioButton>(QStringLiteral("OptOLE(3)"))->isChecked())
        SetGetLabelDefs(2);
    // Runs after all loads, because it checks the store and fills in only what holds nothing.
    applyWorkingDefaults();
    // The print tabs show the label file names as captions; printLabels reads the file from these
    // captions, not from the text boxes.
    control<QLabel>(QStringLiteral("lblLabelName(1)"))->setText(ui->txtLabelName->text());
    control<QLabel>(QStringLiteral("lblLabelName(2)"))->setText(ui->txtLabelName2->text());
    updateOutputLabel();
}

void MainCard::applyWorkingDefaults()
{
    // Nothing is applied when ProgramRunsHere() is true or the settings store is not a new user's
    // store.
    if (ProgramRunsHere() || !IsNewUsersStore(*m_services.settings))
        return;
    // On the screen only, and only where the store holds nothing: a save
    // keeps them, a hand-written file is never rewritten by looking at it.
    const QString general = QStringLiteral("GeneralParams");
    auto stored = [this](const QString& section, const QString& key) {
        return m_services.settings->value(kSettingsApp, section, key).has_value();
    };
    const QString printer = m_services.printers ? m_services.printers->defaultPrinter() : QString();
    // findText gives -1 when the default printer is not in the list, which sends the code to the
    // sample-label branch.
    const int listed = printer.isEmpty() ? -1 : ui->cmbPrinter->findText(printer);
    if (listed >= 0) {
        if (!stored(general, QStringLiteral("DefPrinter")))
            ui->cmbPrinter->setCurrentIndex(listed);
        control<QRadioButton>(QStringLiteral("OptOLE(3)"))->setChecked(true);
        // The starter layout is used only when the store has no layout of its own. m_layoutLoaded
        // marks the layout as already present for the OptOLE(3) handler.
        if (!stored(QStringLiteral("LabelDef0"), QStringLiteral("UseCell"))) {
            StarterDirectLayout(directLabelLayout());
            m_layoutLoaded = true;
        }
        return;
    }
    // The gLabels sample of the data folder (written when a print first
    // needs it) through the bridge a new store chooses here.
    const QString sample = SampleLabelPath(ui->txtDBPath->text());
    const std::pair<QLineEdit*, const char*> names[] = {
        {ui->txtLabelName, "LabelName"}, {ui->txtLabelName2, "LabelName2"}, {ui->txtLabelNameHead, "LabelNameHead"}};
    for (const auto& [box, key] : names)
        if (!stored(general, QLatin1String(key)))
            box->setText(sample);
    for (int row : SampleLabelRows())
        if (!stored(QStringLiteral("LabelVars"), QStringLiteral("%1FldSend").arg(row, 2, 10, QLatin1Char('0'))))
            control<QCheckBox>(QStringLiteral("ChkFldSend(%1)").arg(row))->setChecked(true);
}

void MainCard::updateOutputLabel()
{
    // Code 6 is direct printing and 0 means no option is checked. For both, the program-output
    // controls are disabled and the list shows its placeholder.
    const int code = GetOLEOption();
    const QString printer = ui->cmbPrinter->currentIndex() >= 0 ? ui->cmbPrinter->currentText() : QString();
    const OutputSettings output = ReadOutputSettings(*m_services.settings, code);
    ui->lblOutput->setText(OutputDescription(code, output, printer, directLabelLayout().page.PageAutoPrint));
    // The choice shows the chosen program's output; direct labels have none to choose.
    m_showingOutput = true;
    const bool program = code != 6 && code != 0;
    ui->cmbOutput->setEnabled(program);
    // The list index is the OutputKind value, and -1 leaves it blank so the placeholder shows. An
    // unknown bridge name shows in that placeholder.
    ui->cmbOutput->setCurrentIndex(!program || output.kind == OutputKind::Unknown ? -1 : int(output.kind));
    ui->cmbOutput->setPlaceholderText(!program ? QStringLiteral("הדפסה ישירה: ללא תוכנת מדבקות")
                                               : QStringLiteral("'%1' אינו פלט מוכר").arg(output.bridge));
    // Text is set only when it differs, which avoids moving the cursor and firing a change signal.
    if (ui->txtZplHost->text() != output.zplHost)
        ui->txtZplHost->setText(output.zplHost);
    if (ui->txtJournalFile->text() != output.journalFile)
        ui->txtJournalFile->setText(output.journalFile);
    ui->txtZplHost->setEnabled(program && output.kind == OutputKind::Zpl);
    ui->txtJournalFile->setEnabled(program && output.kind == OutputKind::Journal);
    m_showingOutput = false;
}

void MainCard::outputChosen(int index)
{
    // Index -1 comes from clearing the list, not from a choice, so nothing is written.
    if (m_showingOutput || index < 0)
        return;
    const auto kind = OutputKind(index);
    // The journal needs a file; one in the data folder unless one is named.
    if (kind == OutputKind::Journal && ui->txtJournalFile->text().trimmed().isEmpty())
        ui->txtJournalFile->setText(QDir(ui->txtDBPath->text()).filePath(QStringLiteral("labels.journal")));
    // The output kind is saved for the label program currently chosen. A failure shows the store's
    // refusal text.
    if (!WriteProgramOutput(*m_services.settings, GetOLEOption(), kind))
        setMessage(QStringLiteral("שמירת ההגדרות נכשלה: ") + m_services.settings->refusal());
    updateOutputLabel();
}

void MainCard::outputTextChanged(const QString& key, const QString& text)
{
    if (m_showingOutput)
        return;
    // The value is flushed at once, so each edit reaches the store by itself and is not left for a
    // later section save.
    if (!m_services.settings->setValue(kSettingsApp, kAutomationSection, key, text.trimmed())
        || !m_services.settings->flush())
        setMessage(QStringLiteral("שמירת ההגדרות נכשלה: ") + m_services.settings->refusal());
    updateOutputLabel();
}

void MainCard::confirmJob(const PrintReceipt& receipt)
{
    // A finished job shows a full bar and the receipt line.
    setProgress(1.0);
    setMessage(ReceiptLine(receipt));
}

JobLogTarget MainCard::jobLogTarget() const
{
    JobLogTarget t;
    t.logPath = PrintLog::pathIn(ui->txtDBPath->text());
    // The user comes from USER, falling back to USERNAME, and is empty when neither is set.
    t.user = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
    return t;
}

void MainCard::reportLogProblem(const QString& problem)
{
    // An empty problem means the log was written, so nothing is shown.
    if (!problem.isEmpty())
        m_services.prompt->message(PromptIcon::Exclamation, titles::Attention,
                                   QStringLiteral("המדבקות נשלחו, אך תוצאת העבודה לא נרשמה ביומן ההדפסות: ") + problem);
}

int MainCard::automationTimeout() const
{
    // The timeout is read from the output settings of code 0, the same for every label program.
    return ReadOutputSettings(*m_services.settings, 0).timeoutSeconds;
}

void MainCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when restoring a minimized
    // window. Only a show made by the program reloads the settings.
    if (!event->spontaneous())
        UserControl_Show();
    // The geometry is applied again on every show, because the frame's size may not have been
    // final earlier.
    applyProgressGeometry();
}

bool MainCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->ProgressFrame && event->type() == QEvent::Resize)
        applyProgressGeometry();
    else if (watched == ui->cmdImportDocs && event->type() == QEvent::FocusOut)
        ClearMessage();
    // The event is passed on unchanged, so the watched controls still handle it themselves.
    return QWidget::eventFilter(watched, event);
}

void MainCard::FillPrinterList()
{
    QComboBox* list = ui->cmbPrinter;
    // Filled again after a new connection: the printer chosen stays chosen
    // while it is installed, so a save does not drop it.
    const QString chosen = list->currentIndex() >= 0 ? list->currentText() : QString();
    list->clear();
    for (const QString& name : m_services.printers->printerNames())
        if (name != QLatin1String("Rendering Subsystem"))
            list->addItem(name);
    // Gives -1, nothing chosen, when the earlier printer is no longer installed.
    list->setCurrentIndex(chosen.isEmpty() ? -1 : list->findText(chosen));
}

namespace {
// The lists whose entries come from the ERP.
const char* const kErpLists[] = {"cmbPriceField", "cmbUser"};
} // namespace

void MainCard::FillErpLists()
{
    FillCmbPriceField();
    FillCmbUser();
}

void MainCard::RefillErpLists()
{
    // What the user chose stays chosen; a list that was empty (no ERP at show
    // time) takes its stored position now, as the show step would have.
    std::vector<int> chosen;
    for (const char* name : kErpLists)
        chosen.push_back(control<QComboBox>(QLatin1String(name))->currentIndex());
    FillErpLists();
    for (size_t i = 0; i < std::size(kErpLists); ++i) {
        auto* list = control<QComboBox>(QLatin1String(kErpLists[i]));
        // A position is kept only if it still exists. For example, index 3 in a list that now has
        // 5 entries stays, while -1 or 7 falls through to the stored value.
        if (chosen[i] >= 0 && chosen[i] < list->count()) {
            list->setCurrentIndex(chosen[i]);
            continue;
        }
        // The stored value is loaded through each settings row bound to this list, in any section,
        // with that row's default.
        for (const SettingSection& section : settingSections())
            for (const SettingRow& row : settingRows(section.number))
                if (row.control == QLatin1String(kErpLists[i]))
                    SetGetRegPrm(2, kSettingsApp, section.name, row.key, list, uchar(row.kind),
                                 QVariant(row.defaultText));
    }
}

// ---------------------------------------------------------- status and progress

void MainCard::setMessage(const QString& given)
{
    // One line, whatever a printer's or a value's name holds.
    const QString text = ShownValue(given);
    // An unchanged message neither emits messageChanged nor repaints.
    if (ui->Message1->text() == text)
        return;
    ui->Message1->setText(text);
    emit messageChanged(text);
    // repaint paints at once instead of waiting for the event loop, so a message set during a long
    // synchronous run shows before the run ends.
    if (ui->Message1->isVisible())
        ui->Message1->repaint();
}

QString MainCard::message() const
{
    return ui->Message1->text();
}

void MainCard::setProgress(double fraction)
{
    // The fraction is clamped to 0..1, so the fill never spills out of the frame.
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    // The width is compared in whole pixels. For example, on a 200-pixel bar, 0.100 and 0.102 both
    // give 20, so the second call returns without painting.
    const int before = progressWidth(m_progress);
    m_progress = clamped;
    // A run reports every record; the bar is painted only when it moves by a
    // pixel, or painting would cost more than the labels do.
    if (progressWidth(clamped) == before)
        return;
    applyProgressGeometry();
    if (ui->ProgressFrame->isVisible())
        ui->ProgressFrame->repaint();
}

int MainCard::progressWidth(double fraction) const
{
    // Rounds to the nearest pixel. For example, 200 times 0.1234 is 24.68, which gives 25.
    return int(ui->ProgressFrame->contentsRect().width() * fraction + 0.5);
}

void MainCard::applyProgressGeometry()
{
    const QRect inner = ui->ProgressFrame->contentsRect();
    const int w = progressWidth(m_progress);
    // The bar fills from the side where Hebrew text starts.
    const int x = layoutDirection() == Qt::RightToLeft ? inner.right() + 1 - w : inner.left();
    ui->ProgressFill->setGeometry(x, inner.top(), w, inner.height());
    // A zero width hides the fill, so an empty bar shows no stray line.
    ui->ProgressFill->setVisible(w > 0);
}

void MainCard::ClearMessage()
{
    setProgress(0);
    setMessage(QString());
}

// ------------------------------------------------------------------ settings

void MainCard::SetGetRegPrm(uchar Action, const QString& pRegApp, const QString& pRegSection,
                            const QString& pParName, QObject* pObjRef, uchar pObjType, const QVariant& pDefault)
{
    // A missing control or an unknown binding kind does nothing. This lets settings rows name
    // controls that the form lacks.
    if (!pObjRef || !isBindKind(pObjType))
        return;
    const auto kind = BindKind(pObjType);
    if (Action == 1) {
        // No text means the control has no value to save, and the stored value is left as it is.
        const auto text = readBound(pObjRef, kind);
        if (!text)
            return;
        // A list filled from outside (the printers here, the ERP's lists) may
        // lack what was stored: "nothing chosen" must not replace it.
        const auto stored = m_services.settings->value(pRegApp, pRegSection, pParName);
        if (stored && listLacksStored(pObjRef, kind, *stored))
            return;
        // A failed write only sets m_saveFailed. The caller decides what to tell the user after
        // the flush.
        if (!m_services.settings->setValue(pRegApp, pRegSection, pParName, *text))
            m_saveFailed = true;
    } else if (Action == 2) {
        const auto stored = m_services.settings->value(pRegApp, pRegSection, pParName);
        // A key the store lacks loads the row's default, turned into text.
        writeBound(pObjRef, kind, stored ? *stored : variantText(pDefault));
    }
}

bool MainCard::saveBlocked()
{
    // No ERP at show time means the lists behind some settings are empty;
    // saving then would overwrite good stored positions with "nothing chosen".
    // Say so, or the user takes the save for done.
    if (ui->cmbPriceField->count() > 0)
        return false;
    setMessage(QStringLiteral("ההגדרות לא נשמרו: רשימת המחירונים ריקה (אין חיבור לפריוריטי)"));
    return true;
}

void MainCard::SetGetRegParams(uchar MySection, uchar Action)
{
    if (Action == 1 && saveBlocked())
        return;
    const SettingSection* section = settingSection(MySection);
    // An unknown section number loads or saves nothing.
    if (!section)
        return;
    for (const SettingRow& row : settingRows(MySection))
        SetGetRegPrm(Action, kSettingsApp, section->name, row.key, control(row.control), uchar(row.kind),
                     QVariant(row.defaultText));
    // Only a save flushes; a load leaves the store untouched.
    if (Action == 1 && !m_services.settings->flush())
        m_saveFailed = true;
}

void MainCard::cmdSaveDef_Click(int section)
{
    if (saveBlocked())
        return;
    // A store that refuses every write (a file it must not rewrite) is not
    // asked to; the user learns why instead.
    const QString refusal = m_services.settings->refusal();
    if (!refusal.isEmpty()) {
        setMessage(QStringLiteral("שמירת ההגדרות נכשלה: ") + refusal);
        return;
    }
    // Cleared before the save, because SetGetRegPrm and SetGetRegParams only ever set it.
    m_saveFailed = false;
    SetGetRegParams(uchar(section), 1);
    // Saving section 1 with direct printing chosen also saves the label layout.
    if (section == 1 && control<QRadioButton>(QStringLiteral("OptOLE(3)"))->isChecked())
        SetGetLabelDefs(1);
    // The caption is refreshed, because the save may have changed the printer or the program
    // output it describes.
    updateOutputLabel();
    // The save counts only if the final flush succeeds and no single write failed on the way.
    const bool saved = m_services.settings->flush() && !m_saveFailed;
    // The file may have been found foreign only now (another program saved it meanwhile).
    const QString why = m_services.settings->refusal();
    setMessage(saved ? QStringLiteral("ההגדרות נשמרו")
                     : QStringLiteral("שמירת ההגדרות נכשלה: ")
                           + (why.isEmpty() ? QStringLiteral("לא ניתן לכתוב לקובץ ההגדרות") : why));
}

// ---------------------------------------------------------------- tab and helpers

void MainCard::MainTab_Click(int tab)
{
    // Changing tab clears both the message and the progress bar.
    ClearMessage();
    if (tab == 0)
        control<QLabel>(QStringLiteral("lblLabelName(1)"))->setText(ui->txtLabelName->text());
    else if (tab == 1)
        control<QLabel>(QStringLiteral("lblLabelName(2)"))->setText(ui->txtLabelName2->text());
    updateOutputLabel();
}

void MainCard::lblVarNum_Click(int row)
{
    auto* label = control<QLabel>(indexed("lblVarNum", row));
    if (!label)
        return;
    // Clicking steps through blank, 1 up to 20, then blank again. Blank reads as 0 and becomes 1,
    // "20" becomes 21 and is blanked, and a stray "21" becomes 1. Any other value, such as "-5" or
    // "50", is left unchanged.
    const int n = leadingNumber(label->text()) + 1;
    if (n >= 1 && n <= 20)
        label->setText(QString::number(n));
    else if (n == 21)
        label->setText(QString());
    else if (n == 22)
        label->setText(QStringLiteral("1"));
}

void MainCard::LblToDate_Click()
{
    // Copies the start date into the end date for a one-day range.
    ui->txtToDate->setText(ui->txtFromDate->text());
}

void MainCard::txtFromDocNum_Change()
{
    // The end document number follows every keystroke in the start number. An end number typed
    // earlier is overwritten.
    ui->txtToDocNum->setText(ui->txtFromDocNum->text());
}

void MainCard::stepPicture_Click(const QString& buttonName)
{
    if (auto* b = control<QAbstractButton>(buttonName)) {
        // Focus is set first so the click acts like a mouse click. When the import button loses
        // focus again, the event filter clears its message.
        b->setFocus(Qt::OtherFocusReason);
        b->click();
    }
}

void MainCard::CmdDir_Click(int index)
{
    // The file dialog is set for the current label program's files. Cancelling returns an empty
    // name, which changes nothing.
    const QString file = ChooseLabelFile(GetOLEOption(), m_fileDialog, false);
    if (file.isEmpty())
        return;
    switch (index) {
    case 0: ui->txtLabelNameHead->setText(file); break;
    case 1: ui->txtLabelName->setText(file); break;
    case 2: ui->txtLabelName2->setText(file); break;
    // Indexes 3 and 4 change only the print tab's caption, which printLabels reads, and not the
    // stored box.
    case 3: control<QLabel>(QStringLiteral("lblLabelName(2)"))->setText(file); break;
    case 4: control<QLabel>(QStringLiteral("lblLabelName(1)"))->setText(file); break;
    default: break;
    }
}

QString MainCard::dataFile(const QString& fileName) const
{
    // Joins a file name onto the data folder typed in the data-path box.
    return joinDataPath(ui->txtDBPath->text(), fileName);
}

QString MainCard::itemRangeCriteria() const
{
    return ItemRangeCriteria(ui->txtFromItem->text(), ui->txtToItem->text(), ui->txtFromSort->text(),
                             ui->txtToSort->text());
}

// ------------------------------------------------------------------ printing

short MainCard::GetOLEOption()
{
    // Options 0 and 1 return at once. Among options 2 to 4, a later checked one overrides an
    // earlier one, and none checked gives 0.
    auto on = [this](int i) { return control<QRadioButton>(indexed("OptOLE", i))->isChecked(); };
    if (on(0))
        return 5;
    if (on(1))
        return 2;
    short code = 0;
    if (on(2))
        code = 4;
    if (on(3))
        code = 6;
    if (on(4))
        code = 7;
    return code;
}

void MainCard::cmdPrintItmes_Click()
{
    printLabels(1);
}

void MainCard::cmdPrintDocButt_Click()
{
    printLabels(2);
}

// The label data ready for a query of this type: the data folder repaired
// and, for labels by items, the documents database that links the item
// tables. False once the user was told why not.
bool MainCard::prepareLabelData(int queryType)
{
    // Every step below is skipped once an error has been shown, and the caller prints nothing.
    const QString tempDocs = dataFile(dbfiles::TempDocs);
    // A file whose creation was cut short (an earlier version made files in
    // place) is completed before the query trusts it.
    if (DbError error = RepairDataFolder(ui->txtDBPath->text())) {
        m_services.prompt->critical(titles::Fault, error.message);
        return false;
    }
    // Labels by items need the documents database only for its links to the
    // item tables; a first run on a new data folder gets the whole folder ready.
    if (queryType == 1 && !QFileInfo::exists(tempDocs)) {
        DbError error = PrepareDataFolder(ui->txtDBPath->text());
        if (!error)
            CreateTempDocsDB(dataFile(dbfiles::Config), dataFile(dbfiles::Items), tempDocs, &error);
        if (error) {
            m_services.prompt->critical(titles::Fault, error.message);
            return false;
        }
    }
    // Both databases get caseless keys before a query. A missing file passes, and an error is
    // shown to the user.
    return caselessKeys(dataFile(dbfiles::Items)) && caselessKeys(tempDocs);
}

void MainCard::printLabels(int queryType)
{
    const short code = GetOLEOption();
    const QString tempDocs = dataFile(dbfiles::TempDocs);
    if (!prepareLabelData(queryType))
        return;
    // The label file comes from the caption of the matching print tab, lblLabelName(1) for items
    // and lblLabelName(2) for documents.
    const QString labelFile
        = control<QLabel>(queryType == 1 ? QStringLiteral("lblLabelName(1)") : QStringLiteral("lblLabelName(2)"))
              ->text()
              .trimmed();
    if (code == 6) {
        // With a printer chosen, it becomes the system default and the browser printer before
        // direct printing. A failure stops with the error shown. With none chosen, the current
        // defaults are used.
        if (ui->cmbPrinter->currentIndex() >= 0) {
            const QString printer = ui->cmbPrinter->currentText();
            QString error;
            if (!SetDefaultPrinter(printer, &error)) {
                m_services.prompt->critical(titles::Fault, error);
                return;
            }
            SetBrowserPrinter(printer);
        }
        PrintDirectLabels(uchar(queryType), tempDocs);
        return;
    }
    // A header label is printed only for documents, and only when its box is checked.
    const bool header = queryType == 2 && ui->chkPrintHeadLabel->isChecked();
    RunOLE(labelFile, 1, uchar(queryType), code, tempDocs, header, false);
}

// ------------------------------------------------------------------ upgrade

bool MainCard::caselessKeys(const QString& path, bool quiet, CaselessKeysReport* done)
{
    // A missing file has no keys to upgrade and counts as success.
    if (!QFileInfo::exists(path))
        return true;
    CaselessKeysReport local;
    // Without a report from the caller, a local one is used, so the set-aside count below is
    // always available.
    CaselessKeysReport& report = done ? *done : local;
    if (DbError e = UpgradeCaselessKeys(path, &report)) {
        // A quiet call hides only the error. The warning about records set aside is still shown.
        if (!quiet)
            m_services.prompt->critical(titles::Fault, e.message);
        return false;
    }
    // The warning names the file, how many records were moved, and the tables they were moved to.
    if (report.setAside > 0)
        m_services.prompt->message(
            PromptIcon::Exclamation, titles::Attention,
            QStringLiteral("מעתה אין הבדל בין אותיות גדולות לקטנות במפתחות. בקובץ '%1' נמצאו %2 רשומות שמפתחן "
                           "זהה למפתח של רשומה אחרת פרט לגודל האותיות: מכל מפתח נשארה הרשומה הראשונה, והאחרות "
                           "הועברו בשלמותן אל %3.")
                .arg(QDir::toNativeSeparators(path))
                .arg(report.setAside)
                .arg(report.sideTables.join(QStringLiteral(", "))));
    return true;
}

void MainCard::cmdUpgrade_Click()
{
    const QString itemsDb = dataFile(dbfiles::Items);
    bool ok = false;
    CaselessKeysReport keys;
    // The upgrade fails when the items database is missing or its keys cannot be made caseless.
    if (QFileInfo::exists(itemsDb) && caselessKeys(itemsDb, false, &keys)) {
        // A file whose definitions were upgraded long ago and only lacked
        // caseless keys was upgraded now; that is not a second run.
        Database db;
        if (!keys.rebuilt.isEmpty() && !db.open(itemsDb)
            && db.prepare(QStringLiteral("SELECT FldID, FldMaxLen, Label2Name FROM tAccountDef")).isValid()) {
            ok = true;
        } else {
            db.close();
            DbError error;
            // UpgradeAccountDef signals success with a non-empty result. On failure its error is
            // shown.
            ok = !UpgradeAccountDef(itemsDb, &error).isEmpty();
            if (!ok)
                m_services.prompt->critical(titles::Fault, error.message);
        }
    }
    // The bar is filled whether or not the upgrade succeeded. The message tells which.
    setProgress(1.0);
    setMessage(ok ? QStringLiteral("השדרוג הסתיים בהצלחה") : QStringLiteral("השדרוג נכשל"));
}

// ------------------------------------------------------------------ dispatch

void MainCard::cmdSelectItems_Click()
{
    // The shared state is filled before the dialog is built, because the dialog reads it.
    m_shared.dataFolder = ui->txtDBPath->text();
    m_shared.itemRangeCriteria = itemRangeCriteria();
    m_shared.itemTextRtl = ui->chkItmRTL->isChecked();
    m_shared.objectRef = this;
    // The selection searches by key, so an older file gets caseless keys first;
    // like the rest of this sequence, a failure only leaves things as they were.
    caselessKeys(dataFile(dbfiles::Items), true);
    // Unlike the dialogs in showDialog, this one is built here with the range criteria and the
    // card itself.
    FrmSelectItem dialog(m_shared.dataFolder, m_shared.itemRangeCriteria, this, m_services.prompt, this);
    runDialog(dialog);
}

void MainCard::cmdSelectDocItems_Click()
{
    m_shared.dataFolder = ui->txtDBPath->text();
    showDialog(QStringLiteral("frmSelectDocItem"));
}

void MainCard::CmdDocType_Click()
{
    m_shared.dataFolder = ui->txtDBPath->text();
    showDialog(QStringLiteral("frmDocType"));
}

void MainCard::cmdRanges_Click()
{
    m_shared.dataFolder = ui->txtDBPath->text();
    showDialog(QStringLiteral("frmEditRanges"));
}

void MainCard::cmdAccDef_Click()
{
    m_shared.dataFolder = ui->txtDBPath->text();
    // The definitions dialog needs the chosen label program's code as well as the data folder.
    m_shared.labelProgram = GetOLEOption();
    showDialog(QStringLiteral("frmAccDef"));
}

void MainCard::cmdAlterKeys_Click()
{
    m_shared.dataFolder = ui->txtDBPath->text();
    showDialog(QStringLiteral("frmAlterItems"));
}

void MainCard::cmdEditItems_Click()
{
    m_shared.dataFolder = ui->txtDBPath->text();
    m_shared.itemTextRtl = ui->chkItmRTL->isChecked();
    showDialog(QStringLiteral("frmEditItems"));
}

void MainCard::cmdLabDesign_Click()
{
    m_shared.dataFolder = ui->txtDBPath->text();
    m_shared.objectRef = this;
    // objectRef is set only for the designer's run and cleared once showDialog returns.
    showDialog(QStringLiteral("frmLabDef"));
    m_shared.objectRef = nullptr;
}

QStringList MainCard::fieldCaptions() const
{
    QStringList captions;
    // Counts up from index 0 and stops at the first missing description label. For example,
    // descriptions 0 to 37 give 38 captions, and a gap at 5 would stop after 5.
    while (const auto* desc = control<QLabel>(QStringLiteral("LblFldDesc(%1)").arg(captions.size())))
        captions << desc->text();
    return captions;
}

// The dialogs that take only the shared state, by their form names. A name
// without a dialog yet opens nothing.
void MainCard::showDialog(const QString& formName)
{
    // Owning the dialog for this call only means each run builds a new one from the current shared
    // state.
    std::unique_ptr<QDialog> dialog;
    if (formName == QLatin1String("frmDocType"))
        dialog = std::make_unique<FrmDocType>(m_shared.dataFolder, m_services.prompt, this);
    else if (formName == QLatin1String("frmEditRanges"))
        dialog = std::make_unique<FrmEditRanges>(m_shared.dataFolder, m_services.prompt, this);
    else if (formName == QLatin1String("frmSelectDocItem"))
        dialog = std::make_unique<FrmSelectDocItem>(m_shared.dataFolder, this, m_services.prompt, this);
    else if (formName == QLatin1String("frmAccDef"))
        dialog = std::make_unique<FrmAccDef>(m_shared.dataFolder, m_shared.labelProgram,
                                             FillCmbPriceFieldInGrid(currentConnString()), m_services.prompt,
                                             m_services.fileDialog, this);
    else if (formName == QLatin1String("frmAlterItems"))
        dialog = std::make_unique<FrmAlterItems>(
            m_shared.dataFolder, m_services.prompt,
            m_services.printDialog ? m_services.printDialog : std::make_shared<WidgetPrintDialog>(this), this);
    else if (formName == QLatin1String("frmEditItems"))
        dialog = std::make_unique<FrmEditItems>(m_shared.dataFolder, m_shared.itemTextRtl, m_services.prompt, this);
    else if (formName == QLatin1String("frmLabDef")) {
        auto labDef = std::make_unique<FrmLabDef>(directLabelLayout(), fieldCaptions(), m_services.prompt, this);
        // The selection does not change while the designer is open: its first record is read once.
        QVector<PreviewField> fields = previewRecord();
        labDef->setPreviewSource([fields = std::move(fields)] { return fields; }, ui->txtPriceFormat->text());
        const PrintTarget target = directPrintTarget();
        FrmLabDef::Printing printing;
        printing.printer = chosenPrinter();
        printing.dpi = target.resolution();
        printing.calibration = target.calibration;
        // The printer name is captured when the designer opens. A later change of printer on the
        // card does not redirect the save, and a failed save is reported and returns false.
        printing.saveCalibration = [this, printer = printing.printer](const PrinterCalibration& c) {
            if (SaveCalibration(printer, c, *m_services.settings))
                return true;
            m_services.prompt->critical(titles::Fault, QStringLiteral("לא ניתן לשמור את כיול המדפסת %1").arg(printer));
            return false;
        };
        printing.printCalibrationSheet = [this](const DirectLabelLayout& layout, const PrinterCalibration& c) {
            printCalibrationSheet(layout, c);
        };
        printing.showSheetPreview = [this](const DirectLabelLayout& layout) { showSheetPreview(layout, false); };
        labDef->setPrinting(std::move(printing));
        dialog = std::move(labDef);
    }
    // A form name that matches none of the names above leaves dialog empty, and nothing opens.
    if (dialog)
        runDialog(*dialog);
}

void MainCard::CmdImportItems_Click()
{
    m_shared.dataFolder = ui->txtDBPath->text();
    ImportItems();
}

void MainCard::cmdImportDocs_Click()
{
    m_shared.dataFolder = ui->txtDBPath->text();
    ImportDocuments();
}

void MainCard::cmdLabByPlate_Click()
{
    m_shared.dataFolder = ui->txtDBPath->text();
    PrintFromLabelList();
}

void MainCard::cmdPreview_Click(int index)
{
    // Button 0 previews the document labels (type 2) and button 1 the item labels (type 1), the
    // same types printLabels uses.
    const int queryType = index == 0 ? 2 : 1;
    // The list reads what printing would: the same data, made ready the same way.
    if (prepareLabelData(queryType))
        ShowItemList(uchar(queryType), dataFile(dbfiles::TempDocs));
}

} // namespace tagora
