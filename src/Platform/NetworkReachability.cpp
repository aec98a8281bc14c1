/*
 * Answers whether the machine is offline from Qt's process-wide QNetworkInformation, which the
 * constructor loads if nothing else has and isOffline() queries afresh on each call.
 */
#include "Platform/NetworkReachability.h"

#include "Platform/Log.h"

#include <QNetworkInformation>

namespace talvoro::platform {

namespace {

const Logger &log()
{
    static const Logger logger(QStringLiteral("NetworkReachability"));
    return logger;
}

class SystemNetworkReachability final : public NetworkReachability {
public:
    SystemNetworkReachability()
    {
        if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
            log().info(QStringLiteral("No network information service: an offline machine is not told from an "
                                      "unreachable server."));
    }
    bool isOffline() const override
    {
        const QNetworkInformation *information = QNetworkInformation::instance();
        // Only Disconnected counts as offline: Unknown, Local and Site reachability give false, as
        // does a null instance.
        return information && information->reachability() == QNetworkInformation::Reachability::Disconnected;
    }
};

} // namespace

std::unique_ptr<NetworkReachability> makeSystemNetworkReachability()
{
    return std::make_unique<SystemNetworkReachability>();
}

} // namespace talvoro::platform
