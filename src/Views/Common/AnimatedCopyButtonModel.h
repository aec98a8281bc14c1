#pragma once

#include "Platform/Clock.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace talvoro::views {

// The copy button's state: a click copies `textToCopy` and shows "Copied" for 1.5 s. Every
// click schedules its own reset and none is cancelled, so the confirmation ends 1.5 s after
// the earliest click whose reset is still pending.
class AnimatedCopyButtonModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString textToCopy READ textToCopy WRITE setTextToCopy NOTIFY textToCopyChanged)
    Q_PROPERTY(bool isCopied READ isCopied NOTIFY isCopiedChanged)
public:
    using CopyFunction = std::function<bool(const QString &)>;
    static constexpr std::chrono::milliseconds kConfirmation{1500};

    explicit AnimatedCopyButtonModel(QObject *parent = nullptr);
    // Tests: another clock and clipboard.
    AnimatedCopyButtonModel(platform::Clock &clock, CopyFunction copy, QObject *parent = nullptr);

    QString textToCopy() const { return m_text; }
    void setTextToCopy(const QString &text);
    bool isCopied() const { return m_isCopied; }

    Q_INVOKABLE void copyToClipboard();

signals:
    void textToCopyChanged();
    void isCopiedChanged();

private:
    void setCopied(bool copied);

    platform::Clock &m_clock;
    CopyFunction m_copy;
    QString m_text;
    bool m_isCopied = false;
};

} // namespace talvoro::views
