#pragma once
// What the processor offers, asked of the processor itself (cpuid), for the paths chosen at
// run time. Every compiler knows these bits, unlike the names __builtin_cpu_supports takes.

#include <cpuid.h>

namespace whisperengine {

// Half-precision conversion (F16C), usable only where AVX state is saved by the system.
inline bool cpuHasF16c()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    __builtin_cpu_init();
    return (ecx & bit_F16C) != 0 && __builtin_cpu_supports("avx");
}

} // namespace whisperengine
