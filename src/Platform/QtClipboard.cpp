/*
 * Gives access to the system clipboard, and to the X11 primary selection, through Qt. A caller can
 * take a snapshot of every format, put its own text in place, and restore the snapshot afterwards.
 * Without an application clipboard, calls do nothing and report nothing or false.
 */
#include "Platform/SystemClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace talvoro::platform {

namespace {

class QtClipboard final : public SystemClipboard {
public:
    Snapshot snapshot(bool primarySelection) override
    {
        Snapshot snapshot;
        auto *clipboard = QGuiApplication::clipboard();
        const QMimeData *data = clipboard ? clipboard->mimeData(mode(primarySelection)) : nullptr;
        if (!data)
            return snapshot;
        for (const QString &format : data->formats()) {
            // The bytes are fetched now, as the offered data is gone once another owner takes the
            // clipboard. A format that is present but empty is kept; only null data is left out.
            const QByteArray bytes = data->data(format);
            if (!bytes.isNull())
                snapshot.append({format, bytes});
        }
        return snapshot;
    }

    bool setText(const QString &text, bool primarySelection) override
    {
        auto *clipboard = QGuiApplication::clipboard();
        if (!clipboard || (primarySelection && !clipboard->supportsSelection()))
            return false;
        // setMimeData takes ownership, so this is not deleted here.
        auto *data = new QMimeData;
        data->setText(text);
        clipboard->setMimeData(data, mode(primarySelection));
        // The X server must know the new owner before keys arrive: a window that asks for the
        // clipboard at once would get the old contents.
        QGuiApplication::sync();
        return true;
    }

    void restore(const Snapshot &snapshot, bool primarySelection) override
    {
        auto *clipboard = QGuiApplication::clipboard();
        // An empty snapshot leaves the clipboard as it is instead of clearing it.
        if (!clipboard || snapshot.isEmpty())
            return;
        // All formats go into one object, because each setMimeData call replaces the whole
        // contents.
        auto *data = new QMimeData;
        for (const auto &[format, bytes] : snapshot)
            data->setData(format, bytes);
        clipboard->setMimeData(data, mode(primarySelection));
    }

    bool supportsSelection() const override
    {
        auto *clipboard = QGuiApplication::clipboard();
        return clipboard && clipboard->supportsSelection();
    }

private:
    static QClipboard::Mode mode(bool primarySelection)
    {
        return primarySelection ? QClipboard::Selection : QClipboard::Clipboard;
    }
};

} // namespace

std::shared_ptr<SystemClipboard> makeQtClipboard()
{
    return std::make_shared<QtClipboard>();
}

} // namespace talvoro::platform
