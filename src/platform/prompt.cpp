/*
 * Turns outside values into text a right-to-left message can show, and routes prompts to a Qt
 * message box or a scripted record. Both pass titles through ShownValue but show the text as
 * given, so callers wrap their values first.
 */
#include "platform/prompt.h"

#include <QMessageBox>

namespace tagora {

namespace {
// PromptIcon::None and any value outside the four named icons give NoIcon.
QMessageBox::Icon boxIcon(PromptIcon icon)
{
    switch (icon) {
    case PromptIcon::Critical: return QMessageBox::Critical;
    case PromptIcon::Question: return QMessageBox::Question;
    case PromptIcon::Exclamation: return QMessageBox::Warning;
    case PromptIcon::Information: return QMessageBox::Information;
    case PromptIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

// Plain text keeps markup in a value from being rendered.
void prepare(QMessageBox& box)
{
    box.setLayoutDirection(Qt::RightToLeft);
    box.setTextFormat(Qt::PlainText);
}
} // namespace

namespace {
// Embedding and override marks (U+202A to U+202E) and isolate marks (U+2066 to U+2069).
bool reordersText(char16_t u)
{
    return (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
}

QString replaced(QString text, bool (*shownAsSpace)(char16_t))
{
    for (QChar& c : text)
        if (shownAsSpace(c.unicode()))
            c = QChar(0x2423);
    return text;
}
} // namespace

// C0 controls, DEL, C1 controls and the line and paragraph separators also count, so a tab or
// newline becomes U+2423.
QString ShownValue(const QString& value)
{
    return replaced(value, [](char16_t u) {
        return u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029 || reordersText(u);
    });
}

// ShownValue has already replaced any U+2069 inside, so the value cannot close its isolate early.
QString Isolated(const QString& value)
{
    return QChar(0x2068) + ShownValue(value) + QChar(0x2069);
}

QString WithOriginal(const QString& sentence, const QString& original)
{
    const QString words = original.trimmed();
    // Only reordering marks are replaced in these words; a blank original leaves the sentence
    // bare.
    if (words.isEmpty())
        return sentence;
    // Inside first-strong isolates: the engine's words keep their own order,
    // and nothing in them can reach out and reorder the sentence.
    return sentence + QStringLiteral(": ") + QChar(0x2068) + replaced(words, reordersText) + QChar(0x2069);
}

void MessageBoxPrompt::message(PromptIcon icon, const QString& title, const QString& text)
{
    QMessageBox box(boxIcon(icon), ShownValue(title), text, QMessageBox::Ok, m_parent);
    prepare(box);
    box.exec();
}

bool MessageBoxPrompt::ask(PromptIcon icon, const QString& title, const QString& text)
{
    QMessageBox box(boxIcon(icon), ShownValue(title), text, QMessageBox::Yes | QMessageBox::No, m_parent);
    prepare(box);
    // Enter alone answers No.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void ScriptedPrompt::write(const QString& line)
{
    // Without a stream the prompt still records and counts.
    if (!m_out)
        return;
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_out);
    std::fputc('\n', m_out);
    std::fflush(m_out);
}

void ScriptedPrompt::message(PromptIcon icon, const QString& title, const QString& text)
{
    if (icon == PromptIcon::Critical)
        ++m_criticalCount;
    m_shown.push_back({icon, ShownValue(title), text, false, false});
    write(ShownValue(title) + QStringLiteral(": ") + text);
}

bool ScriptedPrompt::ask(PromptIcon icon, const QString& title, const QString& text)
{
    bool answer = m_defaultAnswer;
    // Queued answers go first, oldest first; then every question gets the default.
    if (!m_answers.empty()) {
        answer = m_answers.front();
        m_answers.pop_front();
    }
    m_shown.push_back({icon, ShownValue(title), text, true, answer});
    write(ShownValue(title) + QStringLiteral(": ") + text + (answer ? QStringLiteral(" -> yes") : QStringLiteral(" -> no")));
    return answer;
}

QStringList ScriptedPrompt::lines() const
{
    QStringList out;
    for (const Shown& s : m_shown)
        out << s.title + QStringLiteral(": ") + s.text;
    return out;
}

void ScriptedPrompt::clear()
{
    // The queued answers and the default answer stay.
    m_shown.clear();
    m_criticalCount = 0;
}

} // namespace tagora
