#include "OnDemand/Library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace ondemand {

namespace {
[[noreturn]] void fail(const char *what, const char *name, const char *library)
{
    const char *reason = dlerror();
    std::fprintf(stderr, "Talvoro cannot %s %s%s%s: %s\n", what, name, library ? " in " : "", library ? library : "",
                 reason ? reason : "not found");
    std::fflush(stderr);
    std::abort();
}
} // namespace

void *Library::handle()
{
    std::call_once(m_once, [this] {
        // Local: the library's symbols reach only the forwarding functions, never replace others.
        void *opened = dlopen(m_fileName, RTLD_NOW | RTLD_LOCAL);
        if (!opened)
            fail("open", m_fileName, nullptr);
        if (m_opened)
            m_opened(opened);
        m_handle.store(opened, std::memory_order_release);
    });
    return m_handle.load(std::memory_order_acquire);
}

void *Library::function(const char *name)
{
    void *library = handle();
    dlerror();
    void *found = dlsym(library, name);
    if (!found)
        fail("find", name, m_fileName);
    return found;
}

} // namespace ondemand
