#pragma once

#include "Platform/Log.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace talvoro {

// Finds the whisper voice-activity model "ggml-silero-v5.1.2.bin" among the application's
// installed data: the "com.tamsek.Talvoro" data folders of the user and the system, then
// "../share/talvoro" beside the program. The file is not a download.
class VADModelManager {
public:
    static inline const QString resourceFileName = QStringLiteral("ggml-silero-v5.1.2.bin");

    VADModelManager() = default;

    // The path of the model file, or nothing (logged) when it is not installed.
    QCoro::Task<std::optional<QString>> getModelPath() const;
    std::optional<QString> modelPathSync() const;

    // The folders searched, in order; tests put their own in front.
    QStringList searchFolders() const;
    void setSearchFolders(std::optional<QStringList> folders) { m_override = std::move(folders); }

private:
    std::optional<QStringList> m_override;
    platform::Logger m_logger{QStringLiteral("ModelManagement"), QStringLiteral("VADModelManager")};
};

} // namespace talvoro
