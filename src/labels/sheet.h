#pragma once

#include <QSizeF>
#include <QString>
#include <QVector>

namespace tagora {

struct LabelPageDef;

// A sheet of labels as the paper carries it, in millimetres. Labels are
// placed right to left, top to bottom: the first label's right edge lies
// `side` from the paper's right edge, its top `top` from the paper's top.
struct SheetGeometry {
    QSizeF paper;              // width, height
    double top = 0;
    double side = 0;
    double labelWidth = 0;
    double labelHeight = 0;
    double pitchX = 0;         // from one label's edge to the same edge of the next across
    double pitchY = 0;         // and down
    int rows = 1;
    int cols = 1;

    // The label at row r, column c (from 0): its box measured from the
    // paper's top left corner, as a PDF viewer reads it.
    double labelLeft(int c) const { return paper.width() - side - c * pitchX - labelWidth; }
    double labelTop(int r) const { return top + r * pitchY; }
};

// Paper sizes by name, in millimetres.
inline QSizeF paperA4() { return {210.0, 297.0}; }
inline QSizeF paperLetter() { return {215.9, 279.4}; }

// A sheet product of the label catalogue: "Brand Part" as users know it,
// the maker's description, and its geometry.
struct SheetProduct {
    QString name;
    QString description;
    SheetGeometry sheet;
};

// Per-printer correction of where a direct job lands on paper: offsets in
// millimetres (right and down) and a scale correction in per mille (0 none).
struct PrinterCalibration {
    double offsetX = 0;
    double offsetY = 0;
    double scalePerMille = 0;

    bool isNone() const { return offsetX == 0 && offsetY == 0 && scalePerMille == 0; }
    double scale() const { return 1.0 + scalePerMille / 1000.0; }
};

// The sheet a layout prints on, on paper of the given size (the printer's,
// a setting's or A4). A layout that describes its sheet in millimetres
// (label width and height above 0) is placed as described, on its own paper
// when it names one; a layout of rows and columns only divides the paper,
// within kGridMargin on every side, into equal cells.
constexpr double kGridMargin = 10.0;
SheetGeometry SheetOf(const LabelPageDef& page, QSizeF paper);

// Why a sheet cannot be printed (labels past the paper, a pitch smaller than
// its label), or empty text.
QString CheckSheet(const SheetGeometry& sheet);

} // namespace tagora
