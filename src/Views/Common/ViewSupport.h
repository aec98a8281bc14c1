#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace talvoro::views {

// What the shared QML components ask of the application: the clipboard, the desktop's URL
// handler and a forgiving URL parser. In QML: `ViewSupport.copyToClipboard(text)`.
class ViewSupport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit ViewSupport(QObject *parent = nullptr)
        : QObject(parent)
    {}

    // Replaces the clipboard's contents by the text; true when the clipboard took it.
    Q_INVOKABLE static bool copyToClipboard(const QString &text);
    // Opens the address with the desktop's handler (the default browser for web pages).
    Q_INVOKABLE static bool openUrl(const QUrl &url);
    // The URL a text names; an empty URL for an empty text or one that does not parse.
    Q_INVOKABLE static QUrl parseUrl(const QString &text);
};

} // namespace talvoro::views
