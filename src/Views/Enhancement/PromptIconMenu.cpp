#include "Views/Enhancement/PromptIconMenu.h"

#include <QVariantMap>

namespace talvoro::views {

bool IconMenuSection::endsWithSeparator() const
{
    return title != QLatin1String("Media & Creative");
}

const QList<IconMenuSection> &iconMenuSections()
{
    using I = PromptIcon;
    static const QList<IconMenuSection> sections{
        {QStringLiteral("Document & Text"), {I::documentFill, I::textbox, I::sealedFill}},
        {QStringLiteral("Communication"), {I::chatFill, I::messageFill, I::emailFill}},
        {QStringLiteral("Professional"), {I::meetingFill, I::presentationFill, I::briefcaseFill}},
        {QStringLiteral("Technical"), {I::codeFill, I::terminalFill, I::gearFill}},
        {QStringLiteral("Content"), {I::blogFill, I::notesFill, I::bookFill, I::bookmarkFill, I::pencilFill}},
        {QStringLiteral("Media & Creative"), {I::videoFill, I::micFill, I::musicFill, I::photoFill, I::brushFill}},
    };
    return sections;
}

QVariantList iconMenuLines()
{
    QVariantList lines;
    for (const IconMenuSection &section : iconMenuSections()) {
        lines.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("heading")},
                                 {QStringLiteral("title"), section.title}});
        for (PromptIcon icon : section.icons)
            lines.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("entry")},
                                     {QStringLiteral("icon"), rawValue(icon)},
                                     {QStringLiteral("title"), title(icon)}});
        if (section.endsWithSeparator())
            lines.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("separator")}});
    }
    return lines;
}

} // namespace talvoro::views
