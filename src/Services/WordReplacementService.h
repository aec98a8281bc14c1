#pragma once

#include "Platform/Settings.h"

#include <QString>

namespace talvoro {

// Applies the user's replacement rules (settings key "wordReplacements": original text, or
// comma-separated variants, to replacement text) to a finished transcript. Reads the rules at
// every call and never writes them. The caller checks "IsWordReplacementEnabled".
class WordReplacementService {
public:
    static inline const QString rulesKey = QStringLiteral("wordReplacements");
    static inline const QString enabledKey = QStringLiteral("IsWordReplacementEnabled");

    explicit WordReplacementService(platform::Settings &settings)
        : m_settings(settings)
    {}

    QString applyReplacements(const QString &text) const;

    // Latin-like variants match whole words only; Kana, CJK, Hangul and Thai match anywhere.
    static bool usesWordBoundaries(const QString &variant);

private:
    platform::Settings &m_settings;
};

} // namespace talvoro
