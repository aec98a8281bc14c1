#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace talvoro {

// What the download progress of one whisper model shows: the phase title, the fraction of the
// bar and the percentage. Given the model's name (its file's, the key of its progress), the name
// the user knows it by (for the title) and the controller's download progress map (name +
// "_main" for the model file). This platform fetches no Core ML encoder, so the
// model file is the whole download and its fraction is the total.
class DownloadProgressViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString modelName READ modelName WRITE setModelName NOTIFY changed)
    // The title's name of the model ("Base (English)"); the model's name while it is empty.
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY changed)
    Q_PROPERTY(QVariantMap downloadProgress READ downloadProgress WRITE setDownloadProgress NOTIFY changed)
    Q_PROPERTY(QString downloadPhase READ downloadPhase NOTIFY changed)
    Q_PROPERTY(double totalProgress READ totalProgress NOTIFY changed)
    // The bar's fill in [0, 1] (a value that is no number fills nothing).
    Q_PROPERTY(double barFraction READ barFraction NOTIFY changed)
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
public:
    explicit DownloadProgressViewModel(QObject *parent = nullptr)
        : QObject(parent)
    {}

    QString modelName() const { return m_modelName; }
    void setModelName(const QString &name);
    QString displayName() const { return m_displayName; }
    void setDisplayName(const QString &name);
    QVariantMap downloadProgress() const { return m_progress; }
    void setDownloadProgress(const QVariantMap &progress);

    double mainProgress() const;
    double totalProgress() const { return mainProgress(); }
    double barFraction() const;
    QString downloadPhase() const;
    QString percentText() const;

    // The whole part of fraction × 100 followed by "%" ("0%" for values that are no finite
    // number or do not fit a 64-bit integer).
    static QString percentText(double fraction);

signals:
    void changed();

private:
    QString m_modelName;
    QString m_displayName;
    QVariantMap m_progress;
};

} // namespace talvoro
