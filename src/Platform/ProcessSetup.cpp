#include "Platform/ProcessSetup.h"

#include <QByteArray>
#include <QtGlobal>

#include <malloc.h>

namespace talvoro::platform {

void prepareProcessEnvironment()
{
    if (!qEnvironmentVariableIsSet("LP_NUM_THREADS"))
        qputenv("LP_NUM_THREADS", QByteArrayLiteral("2"));
}

void releaseFreedMemory()
{
    malloc_trim(0);
}

} // namespace talvoro::platform
