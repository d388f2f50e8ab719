#pragma once

// Reading back what a job put on paper: a PDF's words with their boxes and
// its pages' sizes (pdftotext), a page as a picture (pdftoppm) and the
// barcodes a reader finds on pictures (zbarimg). Places and sizes are in
// millimetres from the page's top left corner.
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRectF>
#include <QStringList>
#include <QXmlStreamReader>

namespace pdfread {

inline QByteArray outputOf(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(120000);
    return p.readAllStandardOutput();
}

struct Word {
    int page = 0;
    QString text;
    QRectF box;
};

// The words of the PDF, and each page's size when pages is given.
inline QVector<Word> words(const QString& pdf, QVector<QSizeF>* pages = nullptr)
{
    QVector<Word> found;
    QXmlStreamReader xml(outputOf(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")}));
    for (int page = -1; !xml.atEnd();) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto mm = [&xml](const char* name) { return xml.attributes().value(QLatin1String(name)).toDouble() * 25.4 / 72; };
        if (xml.name() == QLatin1String("page")) {
            ++page;
            if (pages)
                pages->append(QSizeF(mm("width"), mm("height")));
        } else if (xml.name() == QLatin1String("word")) {
            const QRectF box(QPointF(mm("xMin"), mm("yMin")), QPointF(mm("xMax"), mm("yMax")));
            found.push_back({page, xml.readElementText(), box});
        }
    }
    return found;
}

// The PDF's first page in grey at dpi dots to the inch, drawn at base.png.
inline QImage firstPage(const QString& pdf, const QString& base, int dpi)
{
    outputOf(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-gray"), QStringLiteral("-png"),
                                          QStringLiteral("-singlefile"), QStringLiteral("-f"), QStringLiteral("1"),
                                          QStringLiteral("-l"), QStringLiteral("1"), pdf, base});
    return QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_Grayscale8);
}

// What the reader finds on the pictures: "SYMBOLOGY:text" once a symbol, sorted.
inline QStringList barcodes(const QStringList& pictures)
{
    QStringList read = QString::fromUtf8(outputOf(QStringLiteral("zbarimg"), QStringList{QStringLiteral("-q")} + pictures))
                           .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    read.sort();
    return read;
}

// The barcodes on every page of the PDF, its pages drawn at 300 dpi in folder.
inline QStringList pdfBarcodes(const QString& pdf, const QString& folder)
{
    outputOf(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"), pdf,
                                          QDir(folder).filePath(QStringLiteral("page"))});
    QStringList pages;
    for (const QString& png : QDir(folder).entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name))
        pages << QDir(folder).filePath(png);
    return barcodes(pages);
}

// Where a printer's calibration puts a point of the sheet: moved by the
// offsets and scaled about the paper's top right corner.
inline QPointF calibrated(double paperWidth, QPointF mm, double offsetX, double offsetY, double perMille)
{
    const double s = 1 + perMille / 1000;
    return {paperWidth + offsetX + s * (mm.x() - paperWidth), offsetY + s * mm.y()};
}

} // namespace pdfread
