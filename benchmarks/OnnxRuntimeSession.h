#pragma once
// What the benchmarks that measure the model runtime against ONNX Runtime share: ONNX Runtime in
// this very process (its library from the onnxruntime-node package, loaded at run time and called
// through its C API, so no other process and no script runtime is in the timed path), a session
// that keeps the graph loaded and runs it once per call so that its runs can alternate with the
// model runtime's, the median of a set of times, the load average and the goals' verdict.
//
// The C API is a versioned table of function pointers that OrtGetApiBase() hands out; only the
// few entries used here are declared, by their places in that table (which never move: later
// versions only add entries at the end).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace talvoro::benchmarks {

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

inline QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2)
                                       : QStringLiteral("?");
}

// The process's resident memory.
inline QString residentMemory()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return QStringLiteral("%1 GB").arg(line.mid(6).trimmed().split(' ').value(0).toDouble() / (1 << 20), 0, 'f', 2);
    return QStringLiteral("?");
}

// The processor the figures were taken on, as lscpu names it: model name, family, model and
// whether it has AVX-512.
inline QString processor()
{
    QFile f(QStringLiteral("/proc/cpuinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    QString name, family, model;
    bool avx512 = false;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QString text = QString::fromLatin1(line);
        const QString key = text.section(QLatin1Char(':'), 0, 0).trimmed();
        const QString value = text.section(QLatin1Char(':'), 1).trimmed();
        if (key == QLatin1String("model name") && name.isEmpty())
            name = value;
        else if (key == QLatin1String("cpu family") && family.isEmpty())
            family = value;
        else if (key == QLatin1String("model") && model.isEmpty())
            model = value;
        else if (key == QLatin1String("flags") && !avx512)
            avx512 = value.split(QLatin1Char(' ')).contains(QLatin1String("avx512f"));
        if (key.isEmpty() && !name.isEmpty())
            break; // the first processor's block is enough
    }
    return QStringLiteral("%1, family %2 model %3, %4").arg(name, family, model,
                                                          avx512 ? QStringLiteral("AVX-512") : QStringLiteral("no AVX-512"));
}

// The benchmarks' verdict on their goals. A comparison whose reference did not run is "not
// measured": no goal is met by it. With --goals on the command line the program's exit status
// says the verdict (0 only when every goal was measured and met).
class Goals {
public:
    explicit Goals(const QStringList &arguments)
        : m_strict(arguments.contains(QStringLiteral("--goals")))
    {}
    void missed() { m_missed = true; }
    void notMeasured() { m_unmeasured = true; }
    void check(bool met) { m_missed = m_missed || !met; }
    // Prints the verdict and gives the exit status.
    int finish() const
    {
        std::printf("%s\n", m_missed ? "goal missed" : m_unmeasured ? "goals not measured" : "goals met");
        std::fflush(stdout);
        return m_strict && (m_missed || m_unmeasured) ? 1 : 0;
    }

private:
    bool m_strict;
    bool m_missed = false, m_unmeasured = false;
};

namespace ortc {

// ONNX Runtime's opaque objects and the entries of its C API table used here.
using Status = void *;
enum Slot : int {
    GetErrorMessage = 2,
    CreateEnv = 3,
    CreateSession = 7,
    Run = 9,
    CreateSessionOptions = 10,
    EnableProfiling = 14,
    SetSessionGraphOptimizationLevel = 23,
    SetIntraOpNumThreads = 24,
    SetInterOpNumThreads = 25,
    SessionGetInputCount = 30,
    SessionGetOutputCount = 31,
    SessionGetInputName = 36,
    SessionGetOutputName = 37,
    CreateTensorWithDataAsOrtValue = 49,
    GetTensorMutableData = 51,
    GetTensorElementType = 60,
    GetDimensionsCount = 61,
    GetDimensions = 62,
    GetTensorTypeAndShape = 65,
    CreateCpuMemoryInfo = 69,
    AllocatorFree = 76,
    GetAllocatorWithDefaultOptions = 78,
    ReleaseEnv = 92,
    ReleaseStatus = 93,
    ReleaseMemoryInfo = 94,
    ReleaseSession = 95,
    ReleaseValue = 96,
    ReleaseTensorTypeAndShapeInfo = 99,
    ReleaseSessionOptions = 100,
    SessionEndProfiling = 110,
};
// The version of the table asked for: every entry above is in it.
constexpr uint32_t kApiVersion = 14;

struct ApiBase {
    const void *(*getApi)(uint32_t version);
    const char *(*versionString)();
};

// The C API of the library, loaded once per process (and never unloaded: its thread pools
// outlive any one session).
class Api {
public:
    static const Api &instance()
    {
        static const Api api;
        return api;
    }
    bool ready() const { return m_table != nullptr; }
    const QString &problem() const { return m_problem; }
    const QString &version() const { return m_version; }
    const QString &library() const { return m_library; }
    void *env() const { return m_env; }

    template <typename Function>
    Function at(Slot slot) const
    {
        return reinterpret_cast<Function>(const_cast<void *>(m_table[slot]));
    }
    // The message of a failed call (and the status released), or nothing.
    QString check(Status status) const
    {
        if (!status)
            return {};
        const QString message = QString::fromUtf8(at<const char *(*)(Status)>(GetErrorMessage)(status));
        at<void (*)(Status)>(ReleaseStatus)(status);
        return message.isEmpty() ? QStringLiteral("failed") : message;
    }

    // Where the library is: TALVORO_ONNXRUNTIME_LIBRARY, else inside the onnxruntime-node
    // package in TALVORO_ONNXRUNTIME_NODE_DIR.
    static QString libraryPath()
    {
        const QString path = qEnvironmentVariable("TALVORO_ONNXRUNTIME_LIBRARY");
        if (!path.isEmpty())
            return path;
#if defined(__aarch64__)
        const QString arch = QStringLiteral("arm64");
#else
        const QString arch = QStringLiteral("x64");
#endif
        return qEnvironmentVariable("TALVORO_ONNXRUNTIME_NODE_DIR") +
               QStringLiteral("/node_modules/onnxruntime-node/bin/napi-v6/linux/%1/libonnxruntime.so.1").arg(arch);
    }

private:
    Api()
    {
        m_library = libraryPath();
        if (!QFileInfo::exists(m_library)) {
            m_problem = QStringLiteral("ONNX Runtime is not installed (no %1)").arg(m_library);
            return;
        }
        void *handle = dlopen(QFile::encodeName(m_library).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            m_problem = QStringLiteral("could not load ONNX Runtime: ") + QString::fromLocal8Bit(dlerror());
            return;
        }
        auto getBase = reinterpret_cast<const ApiBase *(*)()>(dlsym(handle, "OrtGetApiBase"));
        const ApiBase *base = getBase ? getBase() : nullptr;
        const void *const *table = base ? static_cast<const void *const *>(base->getApi(kApiVersion)) : nullptr;
        if (!table) {
            m_problem = QStringLiteral("%1 has no C API of version %2").arg(m_library).arg(kApiVersion);
            return;
        }
        m_version = QString::fromLatin1(base->versionString());
        m_table = table;
        const QString failed = check(at<Status (*)(int, const char *, void **)>(CreateEnv)(3 /* errors only */,
                                                                                         "talvoro-benchmark", &m_env));
        if (!failed.isEmpty()) {
            m_problem = QStringLiteral("ONNX Runtime's environment: ") + failed;
            m_table = nullptr;
        }
    }

    const void *const *m_table = nullptr;
    void *m_env = nullptr;
    QString m_problem, m_version, m_library;
};

inline size_t elementSize(int32_t type)
{
    switch (type) {
    case 2:  // uint8
    case 3:  // int8
    case 9:  // bool
        return 1;
    case 4:  // uint16
    case 5:  // int16
    case 10: // float16
        return 2;
    case 1:  // float
    case 6:  // int32
    case 12: // uint32
        return 4;
    case 7:  // int64
    case 11: // double
    case 13: // uint64
        return 8;
    default:
        return 0;
    }
}

} // namespace ortc

// One array: the ONNX element type (as in a model file: 1 float, 6 int32, 7 int64, ...), the
// dimensions and the little-endian data.
struct OrtArray {
    int32_t type = 0;
    std::vector<int64_t> dims;
    QByteArray data;

    // An array file of the model generators (int32 element type, int32 rank, int64 dimensions,
    // data); type 0 when it could not be read.
    static OrtArray fromFile(const QString &path)
    {
        OrtArray a;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return a;
        const QByteArray bytes = f.readAll();
        int32_t type = 0, rank = 0;
        if (bytes.size() < 8)
            return a;
        std::memcpy(&type, bytes.constData(), 4);
        std::memcpy(&rank, bytes.constData() + 4, 4);
        if (rank < 0 || rank > 16 || bytes.size() < 8 + 8 * qsizetype(rank))
            return a;
        a.dims.resize(size_t(rank));
        if (rank > 0)
            std::memcpy(a.dims.data(), bytes.constData() + 8, size_t(rank) * 8);
        a.data = bytes.mid(8 + 8 * qsizetype(rank));
        if (size_t(a.data.size()) != a.count() * ortc::elementSize(type))
            return OrtArray{};
        a.type = type;
        return a;
    }
    template <typename T>
    static OrtArray of(int32_t type, std::vector<int64_t> dims, const T *values, size_t count)
    {
        OrtArray a;
        a.type = type;
        a.dims = std::move(dims);
        a.data = QByteArray(reinterpret_cast<const char *>(values), qsizetype(count * sizeof(T)));
        return a;
    }
    size_t count() const
    {
        size_t n = 1;
        for (int64_t d : dims)
            n *= size_t(std::max<int64_t>(d, 0));
        return n;
    }
    // Writes the array in the array-file form.
    bool write(const QString &path) const
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        const int32_t rank = int32_t(dims.size());
        f.write(reinterpret_cast<const char *>(&type), 4);
        f.write(reinterpret_cast<const char *>(&rank), 4);
        for (int64_t d : dims)
            f.write(reinterpret_cast<const char *>(&d), 8);
        return f.write(data) == data.size();
    }
};

// An ONNX Runtime session in this process that keeps the graph loaded and runs it once per call
// of run(), on the same inputs every time, so that its runs can alternate with the model
// runtime's. Options as the tests' reference uses them: every graph optimisation, `threads`
// threads within an operator, one between operators.
//
// With TALVORO_ONNXRUNTIME_PROFILE=PREFIX in the environment (or profilePrefix given) ONNX
// Runtime's own profiler records every run (PREFIX_<date>.json); finish() ends it, and
// profileByOperator() sums its times per operator type.
class OnnxRuntimeSession {
public:
    // `namedInputs`: NAME=ARRAY_FILE; `outputFolder`: where finish() writes each output as
    // <name>.bin (a "/" in a name becomes "_"), or empty.
    OnnxRuntimeSession(const QString &model, const QStringList &namedInputs, const QString &outputFolder, int threads,
                       const QString &profilePrefix = {})
    {
        std::vector<std::pair<QString, OrtArray>> inputs;
        for (const QString &named : namedInputs) {
            const QString name = named.section(QLatin1Char('='), 0, 0), file = named.section(QLatin1Char('='), 1);
            OrtArray a = OrtArray::fromFile(file);
            if (a.type == 0) {
                m_problem = QStringLiteral("unreadable input ") + file;
                return;
            }
            inputs.emplace_back(name, std::move(a));
        }
        open(model, std::move(inputs), outputFolder, threads, profilePrefix);
    }
    OnnxRuntimeSession(const QString &model, std::vector<std::pair<QString, OrtArray>> inputs,
                       const QString &outputFolder, int threads, const QString &profilePrefix = {})
    {
        open(model, std::move(inputs), outputFolder, threads, profilePrefix);
    }
    ~OnnxRuntimeSession()
    {
        const auto &api = ortc::Api::instance();
        if (!api.ready())
            return;
        releaseOutputs();
        for (void *value : m_inputValues)
            api.at<void (*)(void *)>(ortc::ReleaseValue)(value);
        if (m_session)
            api.at<void (*)(void *)>(ortc::ReleaseSession)(m_session);
        if (m_memory)
            api.at<void (*)(void *)>(ortc::ReleaseMemoryInfo)(m_memory);
    }
    OnnxRuntimeSession(const OnnxRuntimeSession &) = delete;
    OnnxRuntimeSession &operator=(const OnnxRuntimeSession &) = delete;

    bool ready() const { return m_problem.isEmpty(); }
    const QString &problem() const { return m_problem; }

    // Seconds of one more run (ONNX Runtime's Run call alone), or -1. The first call runs the
    // graph once untimed before, so that ONNX Runtime is timed warm, as the model runtime is (a
    // profile holds that run too).
    double run()
    {
        if (!m_warmed) {
            m_warmed = true;
            if (runOnce() < 0)
                return -1;
        }
        return runOnce();
    }

private:
    double runOnce()
    {
        if (!ready())
            return -1;
        const auto &api = ortc::Api::instance();
        releaseOutputs(); // the previous run's, outside the timed span
        m_outputValues.assign(m_outputNames.size(), nullptr);
        std::vector<const char *> inputNames, outputNames;
        for (const std::string &name : m_inputNames)
            inputNames.push_back(name.c_str());
        for (const std::string &name : m_outputNames)
            outputNames.push_back(name.c_str());
        using RunFunction = ortc::Status (*)(void *, const void *, const char *const *, const void *const *, size_t,
                                             const char *const *, size_t, void **);
        const auto runFunction = api.at<RunFunction>(ortc::Run);
        const auto t0 = std::chrono::steady_clock::now();
        const ortc::Status status = runFunction(m_session, nullptr, inputNames.data(), m_inputValues.data(),
                                                m_inputValues.size(), outputNames.data(), outputNames.size(),
                                                m_outputValues.data());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const QString failed = api.check(status);
        if (!failed.isEmpty()) {
            m_problem = QStringLiteral("ONNX Runtime failed: ") + failed;
            m_outputValues.assign(m_outputNames.size(), nullptr);
            return -1;
        }
        return seconds;
    }

public:
    // The last run's output `name`, or an array of type 0.
    OrtArray output(const QString &name) const
    {
        const auto &api = ortc::Api::instance();
        for (size_t i = 0; i < m_outputNames.size() && i < m_outputValues.size(); ++i) {
            if (QString::fromStdString(m_outputNames[i]) != name || !m_outputValues[i])
                continue;
            void *info = nullptr;
            if (!api.check(api.at<ortc::Status (*)(void *, void **)>(ortc::GetTensorTypeAndShape)(m_outputValues[i],
                                                                                                   &info))
                     .isEmpty())
                return {};
            OrtArray a;
            int type = 0;
            size_t rank = 0;
            api.check(api.at<ortc::Status (*)(const void *, int *)>(ortc::GetTensorElementType)(info, &type));
            api.check(api.at<ortc::Status (*)(const void *, size_t *)>(ortc::GetDimensionsCount)(info, &rank));
            a.dims.resize(rank);
            api.check(api.at<ortc::Status (*)(const void *, int64_t *, size_t)>(ortc::GetDimensions)(info, a.dims.data(),
                                                                                                   rank));
            api.at<void (*)(void *)>(ortc::ReleaseTensorTypeAndShapeInfo)(info);
            void *data = nullptr;
            api.check(api.at<ortc::Status (*)(void *, void **)>(ortc::GetTensorMutableData)(m_outputValues[i], &data));
            const size_t bytes = a.count() * ortc::elementSize(type);
            if (!data || ortc::elementSize(type) == 0)
                return {};
            a.type = type;
            a.data = QByteArray(static_cast<const char *>(data), qsizetype(bytes));
            return a;
        }
        return {};
    }

    // Ends the session's work: writes the last outputs to the output folder and ends the
    // profile; what failed, or nothing.
    QString finish()
    {
        if (!m_problem.isEmpty())
            return m_problem;
        if (!m_outputFolder.isEmpty()) {
            QDir().mkpath(m_outputFolder);
            for (const std::string &name : m_outputNames) {
                const QString n = QString::fromStdString(name);
                QString file = n;
                file.replace(QLatin1Char('/'), QLatin1Char('_'));
                if (!output(n).write(QDir(m_outputFolder).filePath(file + QStringLiteral(".bin"))))
                    return QStringLiteral("could not write ONNX Runtime's output ") + n;
            }
        }
        if (m_profiling) {
            const auto &api = ortc::Api::instance();
            void *allocator = nullptr;
            char *file = nullptr;
            api.check(api.at<ortc::Status (*)(void **)>(ortc::GetAllocatorWithDefaultOptions)(&allocator));
            const QString failed =
                api.check(api.at<ortc::Status (*)(void *, void *, char **)>(ortc::SessionEndProfiling)(m_session, allocator,
                                                                                                   &file));
            if (failed.isEmpty() && file) {
                m_profileFile = QString::fromUtf8(file);
                api.check(api.at<ortc::Status (*)(void *, void *)>(ortc::AllocatorFree)(allocator, file));
            }
            m_profiling = false;
        }
        return {};
    }

    // The profile's file, once finish() has ended it.
    const QString &profileFile() const { return m_profileFile; }

    // Microseconds per operator type over the profiled runs (the first, the session's own
    // warm-up, left out), from ONNX Runtime's profile.
    QMap<QString, double> profileByOperator() const
    {
        QMap<QString, double> totals;
        QFile f(m_profileFile);
        if (m_profileFile.isEmpty() || !f.open(QIODevice::ReadOnly))
            return totals;
        const QJsonArray events = QJsonDocument::fromJson(f.readAll()).array();
        int runs = 0;
        for (const QJsonValue &v : events) {
            const QJsonObject e = v.toObject();
            if (e.value(QLatin1String("cat")).toString() == QLatin1String("Session") &&
                e.value(QLatin1String("name")).toString() == QLatin1String("model_run"))
                ++runs;
            if (runs < 1 || e.value(QLatin1String("cat")).toString() != QLatin1String("Node") ||
                !e.value(QLatin1String("name")).toString().endsWith(QLatin1String("_kernel_time")))
                continue;
            totals[e.value(QLatin1String("args")).toObject().value(QLatin1String("op_name")).toString()] +=
                e.value(QLatin1String("dur")).toDouble();
        }
        return totals;
    }

private:
    void open(const QString &model, std::vector<std::pair<QString, OrtArray>> inputs, const QString &outputFolder,
              int threads, QString profilePrefix)
    {
        m_outputFolder = outputFolder;
        if (!m_problem.isEmpty())
            return;
        const auto &api = ortc::Api::instance();
        if (!api.ready()) {
            m_problem = api.problem();
            return;
        }
        void *options = nullptr;
        QString failed = api.check(api.at<ortc::Status (*)(void **)>(ortc::CreateSessionOptions)(&options));
        if (failed.isEmpty())
            failed = api.check(api.at<ortc::Status (*)(void *, int)>(ortc::SetSessionGraphOptimizationLevel)(options, 99));
        if (failed.isEmpty() && threads > 0) {
            failed = api.check(api.at<ortc::Status (*)(void *, int)>(ortc::SetIntraOpNumThreads)(options, threads));
            if (failed.isEmpty())
                failed = api.check(api.at<ortc::Status (*)(void *, int)>(ortc::SetInterOpNumThreads)(options, 1));
        }
        if (profilePrefix.isEmpty())
            profilePrefix = qEnvironmentVariable("TALVORO_ONNXRUNTIME_PROFILE");
        const QByteArray prefix = QFile::encodeName(profilePrefix);
        if (failed.isEmpty() && !prefix.isEmpty()) {
            failed = api.check(api.at<ortc::Status (*)(void *, const char *)>(ortc::EnableProfiling)(options,
                                                                                                 prefix.constData()));
            m_profiling = failed.isEmpty();
        }
        const QByteArray path = QFile::encodeName(model);
        if (failed.isEmpty())
            failed = api.check(api.at<ortc::Status (*)(void *, const char *, const void *, void **)>(ortc::CreateSession)(
                api.env(), path.constData(), options, &m_session));
        if (options)
            api.at<void (*)(void *)>(ortc::ReleaseSessionOptions)(options);
        if (failed.isEmpty())
            failed = api.check(api.at<ortc::Status (*)(int, int, void **)>(ortc::CreateCpuMemoryInfo)(
                0 /* device allocator */, 0 /* default memory */, &m_memory));
        if (!failed.isEmpty()) {
            m_problem = QStringLiteral("ONNX Runtime could not open ") + model + QStringLiteral(": ") + failed;
            return;
        }
        // The output names, in the graph's order.
        void *allocator = nullptr;
        size_t outputs = 0;
        api.check(api.at<ortc::Status (*)(void **)>(ortc::GetAllocatorWithDefaultOptions)(&allocator));
        api.check(api.at<ortc::Status (*)(const void *, size_t *)>(ortc::SessionGetOutputCount)(m_session, &outputs));
        for (size_t i = 0; i < outputs; ++i) {
            char *name = nullptr;
            if (api.check(api.at<ortc::Status (*)(const void *, size_t, void *, char **)>(ortc::SessionGetOutputName)(
                              m_session, i, allocator, &name))
                    .isEmpty() &&
                name) {
                m_outputNames.emplace_back(name);
                api.check(api.at<ortc::Status (*)(void *, void *)>(ortc::AllocatorFree)(allocator, name));
            }
        }
        // The inputs, as tensors over data this session keeps.
        m_inputData.reserve(inputs.size());
        for (auto &[name, array] : inputs) {
            m_inputNames.push_back(name.toStdString());
            m_inputData.push_back(std::move(array));
            OrtArray &a = m_inputData.back();
            void *value = nullptr;
            failed = api.check(
                api.at<ortc::Status (*)(const void *, void *, size_t, const int64_t *, size_t, int, void **)>(
                    ortc::CreateTensorWithDataAsOrtValue)(m_memory, a.data.data(), size_t(a.data.size()), a.dims.data(),
                                                          a.dims.size(), a.type, &value));
            if (!failed.isEmpty()) {
                m_problem = QStringLiteral("ONNX Runtime could not take the input ") + name + QStringLiteral(": ") + failed;
                return;
            }
            m_inputValues.push_back(value);
        }
        // The first run, as the reference always had before it was ready.
        if (run() < 0)
            return;
    }
    void releaseOutputs()
    {
        const auto &api = ortc::Api::instance();
        for (void *&value : m_outputValues)
            if (value) {
                api.at<void (*)(void *)>(ortc::ReleaseValue)(value);
                value = nullptr;
            }
    }

    void *m_session = nullptr;
    void *m_memory = nullptr;
    std::vector<std::string> m_inputNames, m_outputNames;
    std::vector<OrtArray> m_inputData;
    std::vector<void *> m_inputValues, m_outputValues;
    QString m_outputFolder, m_problem, m_profileFile;
    bool m_profiling = false;
    bool m_warmed = false;
};

} // namespace talvoro::benchmarks
