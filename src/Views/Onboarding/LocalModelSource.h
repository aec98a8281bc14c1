#pragma once

#include "Platform/TaskScope.h"
#include "Views/Onboarding/OnboardingModelDownloadModel.h"

namespace talvoro {

class LocalModelStore;
class TranscriptionModelCatalogue;

namespace views {

// The model step's source over the whisper model store and the model catalogue. The downloads
// it starts end with it.
class LocalModelSource final : public OnboardingModelSource {
    Q_OBJECT
public:
    LocalModelSource(LocalModelStore &store, TranscriptionModelCatalogue &catalogue, QObject *parent = nullptr);
    ~LocalModelSource() override;

    bool isModelOnDisk(const QString &name) const override;
    QString currentModelName() const override;
    QVariantMap downloadProgress() const override;
    void downloadModel(const LocalModel &model, std::function<void()> done) override;
    bool setDefaultModel(const QString &name) override;

private:
    QCoro::Task<> download(LocalModel model, std::function<void()> done);

    LocalModelStore &m_store;
    TranscriptionModelCatalogue &m_catalogue;
    platform::TaskScope m_tasks;
};

} // namespace views
} // namespace talvoro
