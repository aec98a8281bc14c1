#include "Application.h"

// The program entry. The development library (talvoro.debug) builds this same file with
// main exported, so a host can load the library and call it.
#if defined(TALVORO_EXPORT_MAIN)
extern "C" __attribute__((visibility("default"))) int main(int argc, char **argv)
#else
int main(int argc, char **argv)
#endif
{
    return talvoro::runApplication(argc, argv);
}
