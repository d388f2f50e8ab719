#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

namespace tagora {

// Why the PDF at path is not a whole one, in Hebrew without naming the file,
// or empty text when it is. A program that runs out of disk still ends well and leaves a file that
// begins like any PDF, and Poppler quietly rebuilds a cross-reference it
// cannot find, so neither the exit status nor a reader's page count tells a
// cut file from a whole one. A whole PDF ends with startxref and %%EOF
// pointing at a cross-reference (a table whose every entry lands on its
// object, or a cross-reference stream) and a trailer naming the catalogue;
// Poppler's pdfinfo then opens it before the deadline, and its pages are
// exactly pages when pages > 0, at least one otherwise.
QString PdfProblem(const QString& path, int pages, QDeadlineTimer deadline);

// The same reading of the file's own structure, without Poppler: empty text
// when the bytes end in a cross-reference that holds, else what is missing.
QString PdfStructureProblem(const QByteArray& pdf);

// Writes bytes to path as a whole file or not at all: written aside in a new
// file (never through a link at either name), every write, the flush to disk
// and the close checked, then renamed into place. False with a Hebrew
// description, and nothing left at the aside name, when any step fails.
bool WriteWholeFile(const QString& path, const QByteArray& bytes, QString* error);

} // namespace tagora
