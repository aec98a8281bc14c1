#pragma once
// The start of a target over the audio-model library: Qt's and the library's log lines dropped.
#include "FuzzSupport.h"

#include "Sonavex/Shared/AppLogger.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietQt();
    sonavex::AppLogger::setSystemLogSink([](const sonavex::AppLogger::Record &) {});
    return 0;
}
