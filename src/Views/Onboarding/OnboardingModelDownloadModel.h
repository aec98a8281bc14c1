#pragma once

#include "Models/TranscriptionModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace talvoro::views {

// What the onboarding's model step needs of the local model store and the model choice. The
// shell fills it over the dictation controller.
class OnboardingModelSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A file of the model is in the models folder.
    virtual bool isModelOnDisk(const QString &name) const = 0;
    // The current transcription model's name; empty without one.
    virtual QString currentModelName() const = 0;
    // The store's progress map (name + "_main" while a download runs).
    virtual QVariantMap downloadProgress() const = 0;
    // Downloads the model into the models folder; done runs on the main thread once the
    // download has ended, whether it worked or not.
    virtual void downloadModel(const LocalModel &model, std::function<void()> done) = 0;
    // Makes the selectable model of that name the current one; false when there is none.
    virtual bool setDefaultModel(const QString &name) = 0;

signals:
    // The model files or the current choice changed.
    void modelsChanged();
    void downloadProgressChanged();
};

// The onboarding step that offers the recommended on-device model: download it, make it the
// current model, or go on to the tutorial. It moves on only once the model file is really on
// disk: a download that ends without the file says so, leaves the downloading phase and keeps
// the button for another try.
class OnboardingModelDownloadModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The onboarding model makes one for the model step")
    Q_PROPERTY(QString modelName READ modelName CONSTANT)
    Q_PROPERTY(QString displayName READ displayName CONSTANT)
    // "547 MB • Multilingual".
    Q_PROPERTY(QString detailText READ detailText CONSTANT)
    Q_PROPERTY(int speedDots READ speedDots CONSTANT)
    Q_PROPERTY(int accuracyDots READ accuracyDots CONSTANT)
    Q_PROPERTY(QString ramText READ ramText CONSTANT)
    Q_PROPERTY(bool isDownloading READ isDownloading NOTIFY stateChanged)
    Q_PROPERTY(bool isModelSet READ isModelSet NOTIFY stateChanged)
    Q_PROPERTY(bool showTutorial READ showTutorial NOTIFY showTutorialChanged)
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY stateChanged)
    Q_PROPERTY(bool buttonEnabled READ buttonEnabled NOTIFY stateChanged)
    // Why the last download did not give the model; empty otherwise.
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap downloadProgress READ downloadProgress NOTIFY downloadProgressChanged)
public:
    static inline const QString offeredModelName = QStringLiteral("ggml-large-v3-turbo-q5_0");
    static inline const QString downloadFailedText =
        QStringLiteral("The model could not be downloaded. Check your connection and try again.");

    // The offered model is the catalogue's row of that name; none when the catalogue lacks it.
    static std::optional<LocalModel> offeredModel();

    OnboardingModelDownloadModel(OnboardingModelSource &source, LocalModel model, QObject *parent = nullptr);

    QString modelName() const { return m_model.name(); }
    QString displayName() const { return m_model.displayName(); }
    QString detailText() const;
    int speedDots() const { return litDots(m_model.speed()); }
    int accuracyDots() const { return litDots(m_model.accuracy()); }
    QString ramText() const { return ramUsageText(m_model.ramUsage()); }
    bool isDownloading() const { return m_isDownloading; }
    bool isModelSet() const { return m_isModelSet; }
    bool showTutorial() const { return m_showTutorial; }
    bool isOnDisk() const { return m_source.isModelOnDisk(m_model.name()); }
    QString buttonTitle() const;
    bool buttonEnabled() const { return !m_isDownloading && !m_isSettingDefault; }
    QString errorText() const { return m_error; }
    QVariantMap downloadProgress() const { return m_source.downloadProgress(); }

    // The step came on screen: a model on disk that is already current starts in the set phase.
    Q_INVOKABLE void appear();
    // The main button.
    Q_INVOKABLE void handleAction();
    // "Skip for now": the tutorial, with nothing downloaded or chosen.
    Q_INVOKABLE void skip();

    // Dot i of five is lit when i / 5 ≤ rating (none for a rating that is no number).
    static int litDots(double rating);
    // "%.1f GB".
    static QString ramUsageText(double gigabytes);

signals:
    void stateChanged();
    void showTutorialChanged();
    void downloadProgressChanged();

private:
    void setModelSet();
    void downloadEnded();

    OnboardingModelSource &m_source;
    LocalModel m_model;
    bool m_isDownloading = false;
    bool m_isModelSet = false;
    bool m_isSettingDefault = false;
    bool m_showTutorial = false;
    QString m_error;
};

} // namespace talvoro::views
