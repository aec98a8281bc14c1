#include "Support/ModelRepository.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace talvoro::testing {

QByteArray modelListing(const RepositoryFiles &files)
{
    QJsonArray entries;
    for (const auto &[name, content] : files) {
        const QString sha = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
        entries.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("file")},
                                   {QStringLiteral("path"), name},
                                   {QStringLiteral("size"), 134},
                                   {QStringLiteral("lfs"),
                                    QJsonObject{{QStringLiteral("size"), qint64(content.size())},
                                                {QStringLiteral("sha256"), sha},
                                                {QStringLiteral("pointer_size"), 134}}}});
    }
    return QJsonDocument(entries).toJson(QJsonDocument::Compact);
}

void serveModelListing(LoopbackHttpServer &server, const QString &repositoryPath, const RepositoryFiles &files)
{
    server.on("GET", QStringLiteral("/api/models") + repositoryPath + QStringLiteral("/tree/main"),
              ScriptedResponse::json(200, modelListing(files)));
}

} // namespace talvoro::testing
