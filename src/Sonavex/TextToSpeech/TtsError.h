#pragma once
// The error of the whole synthesis side: four cases, each carrying a text.

#include <QString>

#include <stdexcept>

namespace sonavex {

class TTSError : public std::runtime_error {
public:
    enum class Case { downloadFailed, corruptedModel, modelNotFound, processingFailed };

    static TTSError downloadFailed(const QString &text) { return TTSError(Case::downloadFailed, text); }
    static TTSError corruptedModel(const QString &text) { return TTSError(Case::corruptedModel, text); }
    static TTSError modelNotFound(const QString &text) { return TTSError(Case::modelNotFound, text); }
    static TTSError processingFailed(const QString &text) { return TTSError(Case::processingFailed, text); }

    Case errorCase() const { return m_case; }
    // The carried text.
    QString text() const { return m_text; }
    // "Download failed: X", "Model X is corrupted", "Model X not found", "Processing failed: X".
    QString errorDescription() const { return describe(m_case, m_text); }
    QString localizedDescription() const { return errorDescription(); }

    static QString describe(Case c, const QString &text)
    {
        switch (c) {
        case Case::downloadFailed:
            return QStringLiteral("Download failed: ") + text;
        case Case::corruptedModel:
            return QStringLiteral("Model ") + text + QStringLiteral(" is corrupted");
        case Case::modelNotFound:
            return QStringLiteral("Model ") + text + QStringLiteral(" not found");
        case Case::processingFailed:
            return QStringLiteral("Processing failed: ") + text;
        }
        return text;
    }

private:
    TTSError(Case c, QString text)
        : std::runtime_error(describe(c, text).toStdString()),
          m_case(c),
          m_text(std::move(text))
    {}
    Case m_case;
    QString m_text;
};

// The English description of any error the synthesis side passes on: its own, the model
// store's, the runtime's and the downloader's all carry their description as what().
inline QString describeFailure(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

} // namespace sonavex
