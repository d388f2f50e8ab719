#pragma once

#include "labels/labelbridge.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <memory>
#include <vector>

namespace tagora {

// Where one label file's records go, record by record, as they are made.
class ZplOutput;

// A thermal printer's own language as the label output. A label file is a
// ZPL template, UTF-8 text, with the label variables written as ${Name}
// (for example ^FD${ItemName}^FS). Each printed record is the template with
// the record's values put in, its copies set with ^PQ in the last format.
// A record goes out as soon as it is made, so memory does not grow with the
// run:
//   - to options.zplHost ("host:port", port 9100 when left out) over TCP,
//     one connection per label file, closed when the file is closed;
//   - else into the job folder, written aside (tgrlab-NNN.zpl.part) and
//     renamed to tgrlab-NNN.zpl (the first free number) only when the file
//     is closed, then sent to the CUPS queue options.printer as a raw job
//     when one is chosen; the file stays there.
// A job that fails part way renames nothing. On a socket, the records the
// printer had already taken have printed: every failure after that says how
// many labels went out, and counts only what the printer acknowledged.
class ZplSink : public LabelSink {
public:
    explicit ZplSink(BridgeOptions options);
    ~ZplSink() override;

    bool openLabel(const QString& file, QString* error) override;
    bool setVariable(const QString& name, const QString& value, QString* error) override;
    bool printRecord(int copies, QString* error) override;
    bool closeLabel(QString* error) override;

    // A part of a parsed template: text as it goes out, a variable, or the
    // quantity of the last format's ^PQ.
    struct Part {
        enum class Kind { Text, Variable, Copies };
        Kind kind = Kind::Text;
        QString text;      // Text: the text; Variable: the name
        bool field = false;   // a variable inside field data
        bool visual = false;  // a variable in a text field: reordered for drawing
        QChar indicator;      // a variable inside field data: the field's hex indicator
        int barcode = -1;     // the barcode field the part belongs to, when its data is only variables
        QByteArray bytes = {}; // Text: the text as it goes out, UTF-8
    };

private:
    bool startOutput(QString* error);
    // Ends the open job after a failure; what had reached a printer is counted.
    void stopOutput();
    // The failure, with what went out before it when a printer was to get the labels.
    bool failed(QString* error, bool outputFailed);

    BridgeOptions m_options;
    QString m_file;               // the open label file; empty when none is open
    std::vector<Part> m_parts;    // its template, parsed
    QSet<QString> m_names;        // the variables its template holds
    QSet<QString> m_parameters;   // those of them used as a command's parameter
    qsizetype m_labelBytes = 0;   // about the size of one record
    QHash<QString, QString> m_values;
    std::unique_ptr<ZplOutput> m_out; // the open file's job, from its first record
    qint64 m_sentLabels = 0;      // labels of this run that reached a printer
    qint64 m_sentRecords = 0;
};

// The text as a left-to-right device must draw it: reordered by the Unicode
// bidirectional algorithm (FriBidi), each line on its own, with mirrored
// brackets on right-to-left runs and the directional marks dropped. A line
// that holds Hebrew is a right-to-left paragraph; any other line takes its
// direction from its first strong character, so Latin-only text is unchanged.
QString VisualOrder(const QString& logical);

// Splits "host:port" (an IPv6 address in brackets); the port is 9100 when
// left out. False for an empty host or a port that is not 1 to 65535.
bool ParseZplHost(const QString& text, QString* host, quint16* port);

} // namespace tagora
