/*
 * Shows a sheet's rendered picture with a summary line of paper size, grid and printer, and
 * reports the user's choice through accept (print) or reject (close). The constructor loads the
 * picture once into m_picture. Each show and resize rescales that stored original to the label's
 * current size, so quality never degrades over repeated resizes.
 */
#include "dialogs/frmsheetpreview.h"

#include "ui_frmsheetpreview.h"

#include <QDir>

namespace tagora {

FrmSheetPreview::FrmSheetPreview(const QString& picture, const SheetGeometry& sheet, const QString& printer,
                                 QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::FrmSheetPreviewForm>())
{
    ui->setupUi(this);
    // 'g' with 6 significant digits drops trailing zeros, so 210.0 shows as 210 and 215.9 as
    // 215.9.
    const auto number = [](double v) { return QString::number(v, 'g', 6); };
    ui->lblSheet->setText(QStringLiteral("נייר %1 × %2 מ\"מ · %3 שורות × %4 עמודות · מדפסת: %5")
                              .arg(number(sheet.paper.width()), number(sheet.paper.height()))
                              .arg(sheet.rows)
                              .arg(sheet.cols)
                              .arg(printer.isEmpty() ? QStringLiteral("לא נבחרה") : printer));
    // On a failed load the label keeps this message and m_picture stays null, so fitPicture
    // returns early and never overwrites the text.
    if (!m_picture.load(picture))
        ui->lblPicture->setText(QStringLiteral("לא ניתן להציג את תמונת הגיליון '%1'").arg(QDir::toNativeSeparators(picture)));
    connect(ui->cmdPrint, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->cmdClose, &QPushButton::clicked, this, &QDialog::reject);
}

FrmSheetPreview::~FrmSheetPreview() = default;

void FrmSheetPreview::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    fitPicture();
}

void FrmSheetPreview::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    fitPicture();
}

void FrmSheetPreview::fitPicture()
{
    if (m_picture.isNull())
        return;
    // The whole sheet, never stretched: its proportions are what is checked.
    ui->lblPicture->setPixmap(m_picture.scaled(ui->lblPicture->contentsRect().size(), Qt::KeepAspectRatio,
                                               Qt::SmoothTransformation));
}

void FrmSheetPreview::setPrintOffered(bool offered)
{
    ui->cmdPrint->setVisible(offered);
}

} // namespace tagora
