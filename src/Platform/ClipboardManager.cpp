#include "Platform/ClipboardManager.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace talvoro::platform {

bool ClipboardManager::copyToClipboard(const QString &text)
{
    auto *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    auto *data = new QMimeData;
    data->setText(text); // plain text only; every earlier type goes
    clipboard->setMimeData(data, QClipboard::Clipboard);
    return clipboard->ownsClipboard() || clipboard->text(QClipboard::Clipboard) == text;
}

std::optional<QString> ClipboardManager::getClipboardContent()
{
    auto *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return std::nullopt;
    const QMimeData *data = clipboard->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

} // namespace talvoro::platform
