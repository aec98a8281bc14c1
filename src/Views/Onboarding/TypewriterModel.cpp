#include "Views/Onboarding/TypewriterModel.h"

#include <QTextBoundaryFinder>

namespace talvoro::views {

QStringList TypewriterModel::defaultRoles()
{
    return {QStringLiteral("Your Writing Assistant"), QStringLiteral("Your Vibe-Coding Assistant"),
            QStringLiteral("Works Everywhere on Linux with a click"), QStringLiteral("100% offline & private")};
}

TypewriterModel::TypewriterModel(platform::Clock &clock, QStringList roles, QObject *parent)
    : QObject(parent),
      m_clock(clock),
      m_roles(std::move(roles))
{}

QStringList TypewriterModel::graphemes(const QString &text)
{
    QStringList parts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            parts.append(text.mid(start, end - start));
        start = end;
    }
    return parts;
}

void TypewriterModel::start()
{
    if (m_running || m_index >= m_roles.size())
        return;
    m_running = true;
    m_current = graphemes(m_roles.at(m_index));
    m_typed = 0;
    typeNext();
}

void TypewriterModel::typeNext()
{
    if (m_typed < m_current.size()) {
        ++m_typed;
        setText(m_current.mid(0, m_typed).join(QString()));
        m_clock.schedule(typingDelay, [this] { typeNext(); }, this);
        return;
    }
    m_clock.schedule(pauseDuration, [this] { deleteNext(); }, this);
}

void TypewriterModel::deleteNext()
{
    if (m_typed > 0) {
        --m_typed;
        setText(m_current.mid(0, m_typed).join(QString()));
        m_clock.schedule(deleteDelay, [this] { deleteNext(); }, this);
        return;
    }
    m_index = int((m_index + 1) % m_roles.size());
    emit displayedTextChanged();
    m_clock.schedule(
        gapDuration,
        [this] {
            m_current = graphemes(m_roles.at(m_index));
            m_typed = 0;
            typeNext();
        },
        this);
}

void TypewriterModel::setText(QString text)
{
    if (text == m_text)
        return;
    m_text = std::move(text);
    emit displayedTextChanged();
}

} // namespace talvoro::views
