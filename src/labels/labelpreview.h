#pragma once

#include "labels/directlayout.h"

#include <QString>
#include <QVariant>
#include <QVector>

namespace tagora {

class BarcodeLibrary;

// One label field as the preview record carries it: the record column the
// job would read, whether it is a price, and the value.
struct PreviewField {
    QString name;
    bool isPrice = false;
    QVariant value;
};

// The page a job prints on without a printer's paper (A4), in a browser's
// own pixels (96 to the inch), and the scale that draws it at the 300 dots
// per inch its barcode pictures are made for.
constexpr int kPreviewPageWidth = 794;
constexpr int kPreviewPageHeight = 1123;
constexpr double kPreviewScale = 300.0 / 96.0;

// Writes, in folder, the page of one label for one record (fields by field
// index, then any extra columns by name, such as "CoinSign"), as the direct
// job writes it: its pictures and its page, the layout's own sheet with only
// its first cell filled, and never the print dialog. The first cell is tinted
// so TrimPreviewPicture finds it. *page receives the page's path. Empty text
// on success.
QString WritePreviewPage(const QString& folder, const DirectLabelLayout& layout, const QVector<PreviewField>& fields,
                         const QString& priceFormat, BarcodeLibrary& library, QString* page);

// The browser draws the preview page on a window of the printed page; this
// cuts the picture at path down to the first cell, the size one label has
// on paper, and clears its tint. A picture without the tinted cell is cut to
// what was drawn, with a small margin. False when the picture cannot be read
// or written.
bool TrimPreviewPicture(const QString& path);

} // namespace tagora
