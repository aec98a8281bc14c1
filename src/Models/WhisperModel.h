#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace talvoro {

// One local whisper model file found in the models folder.
struct WhisperModel {
    QUuid id = QUuid::createUuid();
    QString name; // the file name without its extension
    QUrl url;     // the file
    std::optional<QUrl> coreMLEncoderURL;

    // The encoder archive of the model in the given repository: absent for the quantised
    // models ("q5", "q8" in the name). Kept for the record; this build never fetches it.
    std::optional<QString> coreMLZipDownloadURL(const QString &repositoryAddress) const;

    bool operator==(const WhisperModel &) const = default;
};

} // namespace talvoro
