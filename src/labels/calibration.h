#pragma once

#include "labels/sheet.h"

#include <QPointF>
#include <QRectF>
#include <QString>

namespace tagora {

// Where a point of the page (millimetres from the paper's top left corner)
// lands once the page is corrected for the printer: moved right and down by
// the offsets and scaled about the paper's top right corner, where a sheet
// that is laid out right to left is measured from.
QPointF CalibratedPoint(const SheetGeometry& sheet, const PrinterCalibration& calibration, QPointF mm);

// The box of the label at row r, column c (from 0) on the corrected page, in
// millimetres from the paper's top left corner.
QRectF CalibratedLabel(const SheetGeometry& sheet, const PrinterCalibration& calibration, int r, int c);

// The style declarations that correct a page for the printer, for one
// container that covers the paper from its top left corner (so that its top
// right corner is the paper's): "transform-origin: top right; transform: …".
// Empty when there is nothing to correct.
QString CalibrationStyle(const PrinterCalibration& calibration);

// Writes a page that prints on exactly one sheet of the sheet's paper, as
// the direct job's pages do (Windows-1255, CRLF, written aside and put in
// place when whole): a millimetre ruler along the top, measured from the
// right edge, and along the right edge, measured from the top; crop marks
// just outside each label's corners; the printer's name and its correction
// in the middle. The whole page is corrected by calibration, as a job's page
// is, so printing it shows where a job lands. The page must be printed at
// its own size (no shrinking, no margins). Empty text on success, else the
// reason in Hebrew.
QString WriteCalibrationPage(const QString& file, const SheetGeometry& sheet, const PrinterCalibration& calibration,
                             const QString& printer);

} // namespace tagora
