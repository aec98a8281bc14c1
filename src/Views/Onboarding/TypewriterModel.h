#pragma once

#include "Platform/Clock.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace talvoro::views {

// The welcome screen's role lines: each line typed one character at a time (0.05 s apart),
// held, deleted from the end (0.03 s apart), then after a gap the next line, round and round.
// A character is a user-perceived one (an accented letter or an emoji sequence is never cut).
// The steps run on the clock and end with this model.
class TypewriterModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The onboarding model makes the welcome screen's role lines")
    Q_PROPERTY(QString displayedText READ displayedText NOTIFY displayedTextChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY displayedTextChanged)
public:
    static constexpr std::chrono::milliseconds typingDelay{50};
    static constexpr std::chrono::milliseconds deleteDelay{30};
    static constexpr std::chrono::milliseconds pauseDuration{1000};
    static constexpr std::chrono::milliseconds gapDuration{300};

    static QStringList defaultRoles();

    TypewriterModel(platform::Clock &clock, QStringList roles = defaultRoles(), QObject *parent = nullptr);

    QString displayedText() const { return m_text; }
    int currentIndex() const { return m_index; }
    const QStringList &roles() const { return m_roles; }

    // The lines came on screen: the first character of the current line shows at once. A
    // second call while the loop runs changes nothing.
    Q_INVOKABLE void start();

    // The text split into user-perceived characters.
    static QStringList graphemes(const QString &text);

signals:
    void displayedTextChanged();

private:
    void typeNext();
    void deleteNext();
    void setText(QString text);

    platform::Clock &m_clock;
    QStringList m_roles;
    QStringList m_current; // the line being typed, in characters
    int m_typed = 0;
    int m_index = 0;
    bool m_running = false;
    QString m_text;
};

} // namespace talvoro::views
