#pragma once

#include "Models/CustomPrompt.h"

namespace talvoro {

// The two built-in prompts, with fixed ids so the rest of the application finds them.
namespace PredefinedPrompts {
// "00000000-0000-0000-0000-000000000001"
QUuid defaultPromptId();
// "00000000-0000-0000-0000-000000000002"
QUuid assistantPromptId();
// [Default, Assistant], built anew at each call.
QList<CustomPrompt> createDefaultPrompts();
// The stored list with the built-in prompts brought up to date: a stored built-in prompt is
// replaced in place, keeping its id, isActive and trigger words and taking the built-in
// title, text, icon, description and wrapper choice; a missing one is appended.
QList<CustomPrompt> refreshBuiltInPrompts(QList<CustomPrompt> stored);
} // namespace PredefinedPrompts

// A ready-made starting point of the prompt editor's template gallery.
struct TemplatePrompt {
    QUuid id;
    QString title;
    QString promptText;
    PromptIcon icon;
    QString description;

    TemplatePrompt(QUuid id, QString title, QString promptText, PromptIcon icon, QString description)
        : id(id),
          title(std::move(title)),
          promptText(std::move(promptText)),
          icon(icon),
          description(std::move(description))
    {}
};

namespace PromptTemplates {
// The five templates in gallery order; every call builds them with new ids.
QList<TemplatePrompt> createTemplatePrompts();
inline QList<TemplatePrompt> all()
{
    return createTemplatePrompts();
}
} // namespace PromptTemplates

} // namespace talvoro
