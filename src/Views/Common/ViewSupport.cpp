#include "Views/Common/ViewSupport.h"

#include "Platform/ClipboardManager.h"
#include "Platform/FloatingPanel.h"

namespace talvoro::views {

bool ViewSupport::copyToClipboard(const QString &text)
{
    return platform::ClipboardManager::copyToClipboard(text);
}

bool ViewSupport::openUrl(const QUrl &url)
{
    if (url.isEmpty() || !url.isValid())
        return false;
    // QML makes this singleton with no arguments: the desktop's handler.
    return platform::UrlOpener::shared().open(url);
}

QUrl ViewSupport::parseUrl(const QString &text)
{
    if (text.isEmpty())
        return {};
    const QUrl url(text, QUrl::StrictMode);
    // Characters a URL cannot hold unescaped (spaces among them) make it no URL at all.
    if (!url.isValid() || text.contains(QLatin1Char(' ')))
        return {};
    return url;
}

} // namespace talvoro::views
