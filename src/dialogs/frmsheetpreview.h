#pragma once

#include "labels/sheet.h"

#include <QDialog>
#include <QPixmap>
#include <memory>

namespace Ui {
class FrmSheetPreviewForm;
}

namespace tagora {

// A sheet as it will print, before it is printed: the picture of the page
// with the labels' outlines (RenderSheetPreview), scaled to the window, and
// a line naming the paper, the grid and the printer. "הדפסה" accepts,
// "סגירה" rejects.
class FrmSheetPreview : public QDialog {
    Q_OBJECT
public:
    FrmSheetPreview(const QString& picture, const SheetGeometry& sheet, const QString& printer,
                    QWidget* parent = nullptr);
    ~FrmSheetPreview() override;

    // Without a job to print (the designer's preview) only "סגירה" is offered.
    void setPrintOffered(bool offered);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fitPicture();

    std::unique_ptr<Ui::FrmSheetPreviewForm> ui;
    QPixmap m_picture;
};

} // namespace tagora
