#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>

namespace talvoro::platform {

// The desktop's clipboard (and PRIMARY selection) as the paste sees it: read in full, replaced
// by a text, put back. X11 goes through Qt's clipboard; a Wayland compositor with the
// clipboard-control protocol is set directly, so native windows read the new text at once.
class SystemClipboard {
public:
    using Snapshot = QList<QPair<QString, QByteArray>>; // (MIME type, data), in order

    virtual ~SystemClipboard() = default;
    // The clipboard's (or the selection's) types with their data, for a restore; empty when it
    // is empty. Qt's clipboard gives every type; a Wayland clipboard every type too, in a
    // bounded time and size, the text, HTML, copied files and images first (see
    // WaylandClipboard.cpp).
    virtual Snapshot snapshot(bool primarySelection = false) = 0;
    // Replaces the contents by the text (plain text only); true when the desktop took it.
    virtual bool setText(const QString &text, bool primarySelection = false) = 0;
    // Puts a snapshot back; an empty one changes nothing.
    virtual void restore(const Snapshot &snapshot, bool primarySelection = false) = 0;
    virtual bool supportsSelection() const = 0;
};

// Qt's clipboard of the application (X11, or XWayland's bridge).
std::shared_ptr<SystemClipboard> makeQtClipboard();

// The clipboard's plain text, for the enhancement's context of a dictation. The event loop
// runs on while the owner sends it; the read is bounded as the paste's snapshot is (a second,
// 64 MiB). The Wayland clipboard reads it through data-control, whatever window is in front
// (XWayland hands the compositor's clipboard to X11 clients only while one of theirs has the
// focus).
class ClipboardTextReader {
public:
    virtual ~ClipboardTextReader() = default;
    // Nothing when the clipboard holds no text, or its owner did not send all of it in time.
    virtual QCoro::Task<std::optional<QString>> clipboardText() = 0;
};

// A clipboard text in memory that counts its reads.
class FakeClipboardTextReader final : public ClipboardTextReader {
public:
    std::optional<QString> text;
    int reads = 0;

    QCoro::Task<std::optional<QString>> clipboardText() override
    {
        ++reads;
        co_return text;
    }
};

// A clipboard in memory that counts what it is asked.
class FakeClipboard final : public SystemClipboard {
public:
    Snapshot clipboard, selection;
    int sets = 0, restores = 0;

    Snapshot snapshot(bool primarySelection) override { return primarySelection ? selection : clipboard; }
    bool setText(const QString &text, bool primarySelection) override
    {
        ++sets;
        (primarySelection ? selection : clipboard) = {{QStringLiteral("text/plain"), text.toUtf8()}};
        return true;
    }
    void restore(const Snapshot &snapshot, bool primarySelection) override
    {
        ++restores;
        if (!snapshot.isEmpty())
            (primarySelection ? selection : clipboard) = snapshot;
    }
    bool supportsSelection() const override { return true; }
};

} // namespace talvoro::platform
