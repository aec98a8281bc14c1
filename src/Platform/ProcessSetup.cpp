#include "Platform/ProcessSetup.h"

#include <QByteArray>
#include <QtGlobal>

namespace talvoro::platform {

void prepareProcessEnvironment()
{
    if (!qEnvironmentVariableIsSet("LP_NUM_THREADS"))
        qputenv("LP_NUM_THREADS", QByteArrayLiteral("2"));
}

} // namespace talvoro::platform
