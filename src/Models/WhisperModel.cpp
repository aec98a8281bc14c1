/*
 * Builds encoder archive addresses by name: "ggml-base" ends in
 * "/resolve/main/ggml-base-encoder.mlmodelc.zip", while "ggml-base-q5_1" yields none.
 */
#include "Models/WhisperModel.h"

namespace talvoro {

std::optional<QString> WhisperModel::coreMLZipDownloadURL(const QString &repositoryAddress) const
{
    if (name.contains(QLatin1String("q5")) || name.contains(QLatin1String("q8")))
        return std::nullopt;
    return repositoryAddress + QStringLiteral("/resolve/main/") + name + QStringLiteral("-encoder.mlmodelc.zip");
}

} // namespace talvoro
