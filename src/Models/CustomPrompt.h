#pragma once

#include "Models/JsonCoding.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace talvoro {

// The icon of a prompt's tile; the raw value is a symbol name, stored in JSON as is.
enum class PromptIcon {
    documentFill,
    textbox,
    sealedFill,
    chatFill,
    messageFill,
    emailFill,
    meetingFill,
    presentationFill,
    briefcaseFill,
    codeFill,
    terminalFill,
    gearFill,
    blogFill,
    notesFill,
    bookFill,
    bookmarkFill,
    pencilFill,
    videoFill,
    micFill,
    musicFill,
    photoFill,
    brushFill,
};

QString rawValue(PromptIcon icon);
QString title(PromptIcon icon);
// Exact, case-sensitive match; anything else gives nothing.
std::optional<PromptIcon> promptIconFromRawValue(const QString &text);
// The 22 icons in menu order; the first is the default of a new prompt.
const QList<PromptIcon> &allPromptIcons();

// The two fixed instruction texts.
namespace AIPrompts {
// The instructions wrapper; its one placeholder "%@" takes a prompt's text.
const QString &customPromptTemplate();
// The text of the built-in Assistant prompt (no placeholder).
const QString &assistantMode();
} // namespace AIPrompts

// One enhancement prompt. A value: a changed prompt is a new value with the same id; only
// isActive is meant to change in place. Build with designated initialisers, e.g.
//   CustomPrompt{.title = "Notes", .promptText = "...", .description = std::nullopt}
struct CustomPrompt {
    QUuid id = QUuid::createUuid();
    QString title;
    QString promptText;
    bool isActive = false;
    PromptIcon icon = PromptIcon::documentFill;
    std::optional<QString> description;
    bool isPredefined = false;
    QStringList triggerWords;
    bool useSystemInstructions = true;

    // promptText inside the instructions wrapper, or promptText alone when the wrapper is off.
    QString finalPromptText() const;

    // All nine fields, in order; trigger words in order.
    bool operator==(const CustomPrompt &) const = default;

    // "description" is written only when there is one.
    QJsonObject toJson() const;
    static DecodeResult<CustomPrompt> fromJson(const QJsonValue &value, const QString &codingPath = {});
    static QJsonArray listToJson(const QList<CustomPrompt> &prompts);
    // Fails as a whole when any element fails.
    static DecodeResult<QList<CustomPrompt>> listFromJson(const QJsonValue &value);
    static DecodeResult<QList<CustomPrompt>> listFromJson(const QByteArray &text);
};

} // namespace talvoro
