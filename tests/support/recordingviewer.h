#pragma once

#include "platform/pageviewer.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>

// Pages the control would open in a browser, noted instead.
struct RecordingViewer : tagora::PageViewer {
    QStringList shown;
    bool showPage(const QString& path, QString*) override
    {
        shown << path;
        return true;
    }
    // A window moved on to another page shows that page too.
    bool navigate(const QString&, const QString& to, QString*) override
    {
        shown << to;
        return true;
    }
};

// A card page as a browser reads it, in the code page the page declares.
inline QString readCardPage(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QStringDecoder("windows-1255").decode(f.readAll()) : QString();
}
