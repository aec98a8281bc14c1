#pragma once

#include "Support/LoopbackHttpServer.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace talvoro::testing {

using RepositoryFiles = QList<QPair<QString, QByteArray>>; // file name, content

// The model hub's file list of a repository holding files, each with its size and SHA-256
// in an "lfs" record, as the hub lists model files.
QByteArray modelListing(const RepositoryFiles &files);

// Serves that list where the model store asks for it: "/api/models<repositoryPath>/tree/main"
// for a repository at "<server><repositoryPath>" ("" when the repository is the server's root).
void serveModelListing(LoopbackHttpServer &server, const QString &repositoryPath, const RepositoryFiles &files);

} // namespace talvoro::testing
