#pragma once

#include "labels/sheet.h"

#include <QRgb>
#include <QString>

namespace tagora {

// The colour of the label outlines on a sheet preview: one that printed
// labels hardly use, so the outlines stand out from what is printed.
constexpr QRgb kSheetOutline = 0xFFE6007E;
// The resolutions a preview is drawn at, in dots per inch.
constexpr int kPreviewMinDpi = 20;
constexpr int kPreviewMaxDpi = 600;

// Draws the first page of the PDF that goes to the printer into the picture
// png at dpi, with the outline of every label of sheet over it where the
// labels are on paper once the page is corrected by calibration (as the job
// corrects it): what is printed should sit inside the outlines. The picture
// is written aside and renamed into place. Empty text on success, else the
// reason in Hebrew; Poppler's pdftoppm draws the page, within a minute.
QString RenderSheetPreview(const QString& pdf, const QString& png, const SheetGeometry& sheet, int dpi,
                           const PrinterCalibration& calibration = {});

} // namespace tagora
