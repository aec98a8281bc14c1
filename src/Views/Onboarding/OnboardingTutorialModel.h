#pragma once

#include "Services/HotkeySettings.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace talvoro {

namespace platform {
class GlobalShortcuts;
}

namespace views {

// The last onboarding screen, "Try It Out!": the dictation shortcut, four instructions and a
// text field into which the user's first dictation is pasted. "Complete Setup" (once the field
// holds text) and "Skip for now" both end onboarding.
class OnboardingTutorialModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The onboarding model makes one for the tutorial")
    // "keyCaps" (a recorded custom shortcut), "chip" (a modifier key's name) or "none".
    Q_PROPERTY(QString shortcutDisplay READ shortcutDisplay NOTIFY shortcutChanged)
    Q_PROPERTY(QList<QString> keyCaps READ keyCaps NOTIFY shortcutChanged)
    // Where the desktop binds the key (Wayland): the key its portal or its configuration
    // reports, else the key of the lines the Settings page shows.
    Q_PROPERTY(QString hotkeyName READ hotkeyName NOTIFY shortcutChanged)
    // What to do first while the desktop has no key bound to Talvoro yet; empty otherwise.
    Q_PROPERTY(QString hotkeyHint READ hotkeyHint NOTIFY shortcutChanged)
    // The text area stands below the instructions (a narrow window) rather than beside them;
    // the first instruction says where it is.
    Q_PROPERTY(bool stacked READ stacked WRITE setStacked NOTIFY stackedChanged)
    Q_PROPERTY(QStringList instructions READ instructions NOTIFY stackedChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool canComplete READ canComplete NOTIFY textChanged)
public:
    static inline const QString shortcutName = QStringLiteral("toggleMiniRecorder");

    // finish: ends onboarding (stores "hasCompletedOnboarding").
    OnboardingTutorialModel(HotkeySettings &hotkeys, platform::GlobalShortcuts &shortcuts, std::function<void()> finish,
                            QObject *parent = nullptr);

    QString shortcutDisplay() const;
    QStringList keyCaps() const;
    QString hotkeyName() const;
    QString hotkeyHint() const;
    bool stacked() const { return m_stacked; }
    void setStacked(bool stacked);
    QStringList instructions() const;
    // 1 to 4; empty for any other number. The first names where the text area is.
    static QString instructionText(int number, bool stacked = false);

    QString text() const { return m_text; }
    void setText(const QString &text);
    // Any text counts, a lone space or line break too.
    bool canComplete() const { return !m_text.isEmpty(); }

    Q_INVOKABLE void complete();
    Q_INVOKABLE void skip();

signals:
    void shortcutChanged();
    void textChanged();
    void stackedChanged();

private:
    // The desktop has bound a key to Talvoro (where it binds the key).
    bool desktopKeyKnown() const;

    HotkeySettings &m_hotkeys;
    platform::GlobalShortcuts &m_shortcuts;
    std::function<void()> m_finish;
    QString m_text;
    bool m_stacked = false;
};

} // namespace views
} // namespace talvoro
