#pragma once
// The start of a target over the application's code: Qt's and the logger's lines dropped.
#include "FuzzSupport.h"

#include "Platform/Log.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietQt();
    talvoro::platform::Logger::setMinimumLevel(talvoro::platform::LogLevel::Fault);
    return 0;
}
