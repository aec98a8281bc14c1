#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace talvoro {

// Whether a file is an audio or video file that file transcription accepts.
struct SupportedMedia {
    // The lower-case extensions accepted without looking at the file.
    static const QSet<QString> &extensions();
    // The top-level media types a file's content type must belong to: audio, then video.
    static const QStringList &contentTypes();

    // True for a known extension (any case; the file need not exist), otherwise when the
    // file exists and shared-mime-info gives it an audio or video type (or a type derived
    // from one). Every lookup failure counts as unsupported. Only local files qualify.
    static bool isSupported(const QUrl &url);
    static bool isSupportedPath(const QString &path);
};

} // namespace talvoro
