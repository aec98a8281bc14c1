#pragma once

#include <atomic>
#include <mutex>

// Libraries that only some actions need (media decoding, matrix products, text recognition) are
// opened the first time one of their functions is called instead of when the program starts:
// FFmpeg, OpenBLAS and Tesseract bring well over a hundred libraries of their own, whose loading
// and relocation would otherwise take a good part of the start-up time and memory. The program
// links the small forwarding functions of this folder in their place; each forwards to the
// library's own function, found once.
namespace ondemand {

class Library {
public:
    // Runs once, right after the library has been opened.
    using OpenHook = void (*)(void *handle);

    constexpr Library(const char *fileName, OpenHook opened = nullptr) : m_fileName(fileName), m_opened(opened) {}
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    // The library's function of that name, opening the library first if it is not open yet.
    // A library or function that is missing ends the program with a message naming it: the
    // program's packages install them, so that only happens on a broken installation.
    void *function(const char *name);
    bool isOpen() const { return m_handle.load(std::memory_order_acquire) != nullptr; }
    const char *fileName() const { return m_fileName; }

private:
    void *handle();

    const char *m_fileName;
    OpenHook m_opened;
    std::once_flag m_once;
    std::atomic<void *> m_handle{nullptr};
};

// The libraries of this folder, for diagnostics and tests.
Library &ffmpegFormats();
Library &ffmpegCodecs();
Library &ffmpegResampling();
Library &ffmpegUtilities();
Library &openBlas();
Library &tesseractOcr();

} // namespace ondemand

// The forwarded function `name` of `library` (an expression naming a Library), found once.
#define ONDEMAND_FUNCTION(library, name)                                                                  \
    ([]() {                                                                                             \
        static const auto found = reinterpret_cast<decltype(&::name)>((library).function(#name));        \
        return found;                                                                                   \
    }())
