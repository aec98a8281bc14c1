#pragma once
// Helpers of the engine's tests: test data paths, WAV reading, running the NumPy references.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace enginetest {

inline std::string testdata(const char *name)
{
    return std::string(TALVORO_TESTDATA_DIR) + "/" + name;
}

inline std::string script(const char *name)
{
    return std::string(TALVORO_SOURCE_DIR) + "/tests/WhisperEngine/" + name;
}

// The first Python 3 that has NumPy: Debian's own, then whatever "python3" is on the path.
inline const std::string &pythonWithNumpy()
{
    static const std::string found = [] {
        for (const char *candidate : {"/usr/bin/python3", "python3"}) {
            const std::string cmd = std::string(candidate) + " -c 'import numpy' >/dev/null 2>&1";
            if (std::system(cmd.c_str()) == 0)
                return std::string(candidate);
        }
        return std::string();
    }();
    return found;
}

inline bool haveNumpy()
{
    return !pythonWithNumpy().empty();
}

// A fresh temporary folder, removed when the object goes away.
struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "whisperengine-XXXXXX").string();
        path = mkdtemp(templ.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const char *name) const { return (path / name).string(); }
};

// Runs python3 with the arguments; returns true on exit code 0.
inline bool runPython(const std::string &args)
{
    // One BLAS thread: the references are small, and many threads thrash a busy machine.
    const std::string cmd = "OPENBLAS_NUM_THREADS=1 " + pythonWithNumpy() + " " + args;
    return std::system(cmd.c_str()) == 0;
}

inline std::vector<float> readFloats(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// 16-bit mono PCM WAV samples as floats in [-1, 1); walks the chunks to find "data".
inline std::vector<float> readWav16(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> out;
    size_t pos = 12;
    while (pos + 8 <= b.size()) {
        const uint32_t size = b[pos + 4] | (b[pos + 5] << 8) | (b[pos + 6] << 16) | (uint32_t(b[pos + 7]) << 24);
        if (std::memcmp(&b[pos], "data", 4) == 0) {
            for (size_t i = pos + 8; i + 1 < b.size() && i + 1 < pos + 8 + size; i += 2)
                out.push_back(float(int16_t(b[i] | (b[i + 1] << 8))) / 32768.0f);
            break;
        }
        pos += 8 + size + (size & 1);
    }
    return out;
}

} // namespace enginetest

#define REQUIRE_TESTDATA(path)                                                                                         \
    if (!std::filesystem::exists(path))                                                                                \
    GTEST_SKIP() << "test data missing: " << (path)

#define REQUIRE_NUMPY()                                                                                                \
    if (!enginetest::haveNumpy())                                                                                      \
    GTEST_SKIP() << "python3 with numpy is not installed; the NumPy reference cannot run"

namespace enginetest {

// The random-weight models of make_tiny_model.py with their NumPy reference outputs. They are
// made once per version of the script into the build folder and shared by the test processes.
// Returns the folder, or "" when Python with NumPy is missing or the script fails.
inline std::string tinyModels()
{
    static const std::string dir = []() -> std::string {
        if (!haveNumpy())
            return "";
        const std::string scriptPath = script("make_tiny_model.py");
        std::ifstream in(scriptPath, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string base = testdata("ggml-tiny-vocab-only.bin");
        const bool haveBase = std::filesystem::exists(base);
        const std::string key = std::to_string(std::hash<std::string>{}(text)) + (haveBase ? "b" : "s");
        const std::filesystem::path root = std::filesystem::path(TALVORO_BINARY_DIR) / "whisperengine-fixtures";
        const std::filesystem::path target = root / key;
        if (std::filesystem::exists(target / "done"))
            return target.string();
        std::filesystem::create_directories(root);
        std::string templ = (root / "tmp-XXXXXX").string();
        const std::filesystem::path work = mkdtemp(templ.data());
        const std::string cmd = "OPENBLAS_NUM_THREADS=1 " + pythonWithNumpy() + " " + scriptPath + " " + work.string() +
                                (haveBase ? " " + base : std::string());
        if (std::system(cmd.c_str()) != 0) {
            std::filesystem::remove_all(work);
            return "";
        }
        std::ofstream(work / "done") << "ok";
        std::error_code ec;
        std::filesystem::rename(work, target, ec);
        if (ec) // another test process finished first
            std::filesystem::remove_all(work);
        return target.string();
    }();
    return dir;
}

} // namespace enginetest

#define REQUIRE_TINY_MODELS()                                                                                          \
    REQUIRE_NUMPY();                                                                                                   \
    if (enginetest::tinyModels().empty())                                                                              \
    FAIL() << "make_tiny_model.py failed"
