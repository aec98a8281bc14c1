/*
 * Turns each recogniser error case into its message, used for both what() and
 * localizedDescription(), so the two agree.
 */
#include "Sonavex/ASR/ASRTypes.h"

namespace sonavex {

QString ASRError::describe(Case c, const QString &message)
{
    // Only processingFailed uses the message argument. There is no default label, so compilers can
    // warn when a new case is left out.
    switch (c) {
    case Case::processingFailed:
        return QStringLiteral("ASR processing failed: ") + message;
    case Case::notInitialized:
        return QStringLiteral("AsrManager not initialized. Call initialize() first.");
    case Case::invalidAudioData:
        return QStringLiteral("Invalid audio data provided. Must be at least 1 second of 16kHz audio.");
    case Case::modelLoadFailed:
        return QStringLiteral("Failed to load Parakeet CoreML models.");
    case Case::modelCompilationFailed:
        return QStringLiteral("CoreML model compilation failed after recovery attempts.");
    }
    return {};
}

} // namespace sonavex
