#include "Views/Onboarding/OnboardingModelDownloadModel.h"

#include "Models/PredefinedModels.h"

#include <cmath>

namespace talvoro::views {

std::optional<LocalModel> OnboardingModelDownloadModel::offeredModel()
{
    for (const auto &model : PredefinedModels::predefinedModels())
        if (const auto *local = model.as<LocalModel>(); local && local->name() == offeredModelName)
            return *local;
    return std::nullopt;
}

OnboardingModelDownloadModel::OnboardingModelDownloadModel(OnboardingModelSource &source, LocalModel model,
                                                           QObject *parent)
    : QObject(parent),
      m_source(source),
      m_model(std::move(model))
{
    // The title follows files that come and go.
    connect(&m_source, &OnboardingModelSource::modelsChanged, this, &OnboardingModelDownloadModel::stateChanged);
    connect(&m_source, &OnboardingModelSource::downloadProgressChanged, this,
            &OnboardingModelDownloadModel::downloadProgressChanged);
}

QString OnboardingModelDownloadModel::detailText() const
{
    return m_model.size() + QStringLiteral(" \u2022 ") + TranscriptionModel(m_model).language();
}

QString OnboardingModelDownloadModel::buttonTitle() const
{
    if (m_isModelSet)
        return QStringLiteral("Continue");
    if (m_isDownloading)
        return QStringLiteral("Downloading...");
    if (isOnDisk())
        return QStringLiteral("Set as Default");
    return QStringLiteral("Download Model");
}

void OnboardingModelDownloadModel::appear()
{
    if (!isOnDisk())
        return;
    const bool set = m_source.currentModelName() == m_model.name();
    if (set != m_isModelSet) {
        m_isModelSet = set;
        emit stateChanged();
    }
}

void OnboardingModelDownloadModel::handleAction()
{
    if (m_isModelSet) {
        skip();
        return;
    }
    if (!buttonEnabled())
        return;
    m_error.clear();
    if (isOnDisk()) {
        m_isSettingDefault = true;
        if (m_source.setDefaultModel(m_model.name()))
            m_isModelSet = true;
        m_isSettingDefault = false;
        emit stateChanged();
        return;
    }
    m_isDownloading = true;
    emit stateChanged();
    QPointer<OnboardingModelDownloadModel> self(this);
    m_source.downloadModel(m_model, [self] {
        if (self)
            self->downloadEnded();
    });
}

void OnboardingModelDownloadModel::downloadEnded()
{
    // Only a file on disk counts: a failed or refused download leaves none.
    m_isDownloading = false;
    if (isOnDisk() && m_source.setDefaultModel(m_model.name()))
        m_isModelSet = true;
    else
        m_error = downloadFailedText;
    emit stateChanged();
}

void OnboardingModelDownloadModel::skip()
{
    if (m_showTutorial)
        return;
    m_showTutorial = true;
    emit showTutorialChanged();
}

int OnboardingModelDownloadModel::litDots(double rating)
{
    int lit = 0;
    for (int i = 0; i < 5; ++i)
        if (double(i) / 5.0 <= rating)
            ++lit;
    return lit;
}

QString OnboardingModelDownloadModel::ramUsageText(double gigabytes)
{
    return QString::asprintf("%.1f GB", gigabytes);
}

} // namespace talvoro::views
