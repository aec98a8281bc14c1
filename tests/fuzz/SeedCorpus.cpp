// Writes the seed corpus of every fuzz target: OUTPUT/<target>/<seed>. Seeds come from the
// program's own encoders where it has them, so they follow its formats as they change, and
// from the shared test data for the model files.
#include "Models/CustomPrompt.h"
#include "Models/DictionaryItem.h"
#include "Models/PredefinedPrompts.h"
#include "Models/Transcription.h"
#include "Platform/PersistentStore.h"
#include "Platform/DesktopSession.h"
#include "Platform/Settings.h"
#include "Platform/WavWriter.h"
#include "PowerMode/PowerModeConfig.h"
#include "Services/SettingsBackupFile.h"
#include "Sonavex/Diarizer/SpeakerTypes.h"
#include "Sonavex/DownloadUtils.h"
#include "Support/HandMadeAudio.h"
#include "Support/HostileOnnxGraphs.h"
#include "Support/OnnxGraphWriter.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <cstdio>

using namespace talvoro;

namespace {

QString g_root;

void write(const char *target, const char *name, const QByteArray &bytes)
{
    const QString folder = g_root + QLatin1Char('/') + QLatin1String(target);
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
}

QByteArray readTestData(const char *name, qint64 limit = -1)
{
    QFile file(QStringLiteral(TALVORO_TESTDATA_DIR "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return limit < 0 ? file.readAll() : file.read(limit);
}

QByteArray wav(int rate, int channels, int frames)
{
    QByteArray data;
    for (int i = 0; i < frames * channels; ++i) {
        const qint16 v = qint16(8000 * std::sin(double(i) * 0.05));
        char le[2];
        qToLittleEndian(v, le);
        data.append(le, 2);
    }
    return platform::WavWriter::header(rate, channels, quint32(data.size())) + data;
}

// Writes an ONNX seed for both ONNX targets: the loader's and the predicting one.
void writeGraph(const char *name, const QByteArray &bytes)
{
    write("onnx_model", name, bytes);
    write("onnx_predict", name, bytes);
}

// Small graphs by hand: a few plain ones, the graphs whose predictions the runtime must refuse,
// and more of the operators those reach with their sizes, values and attributes from inputs, so
// that the values the predicting target feeds reach them.
void writeCraftedGraphs()
{
    using namespace talvoro::testing::onnxgraph;
    const QByteArray y = output("y");
    writeGraph("relu.onnx", model(node("Relu", {"x"}, {"y"}) + input("x", kFloat, {2}) + y));
    writeGraph("add.onnx", model(node("Add", {"x", "w"}, {"y"}) + initializer("w", kFloat, {2}, QByteArray(8, '\0')) +
                                 input("x", kFloat, {2}) + y));
    writeGraph("shape.onnx", model(node("ConstantOfShape", {"s"}, {"c"}) + node("Add", {"x", "c"}, {"y"}) +
                                   initializer("s", kInt64, {1}, int64s({2})) + input("x", kFloat, {2}) + y));
    writeGraph("tile.onnx", model(node("Tile", {"x", "r"}, {"y"}) + initializer("r", kInt64, {1}, int64s({3})) +
                                  input("x", kFloat, {2}) + y));
    for (const talvoro::testing::HostileOnnxGraph &graph : talvoro::testing::hostileOnnxGraphs())
        writeGraph(graph.name, graph.model);

    const QByteArray image = input("x", kFloat, {1, 1, 4, 4});
    const QByteArray kernel = initializer("w", kFloat, {1, 1, 3, 3}, floats({1, 0, 1, 0, 1, 0, 1, 0, 1}));
    writeGraph("conv-empty-kernel-shape.onnx",
               model(node("Conv", {"x", "w"}, {"y"}, {emptyAttribute("kernel_shape")}) + kernel + image + y));
    writeGraph("conv-empty-strides.onnx",
               model(node("Conv", {"x", "w"}, {"y"},
                          {intsAttribute("strides", {}), intsAttribute("dilations", {}), intsAttribute("pads", {})}) +
                     kernel + image + y));
    writeGraph("conv-weights-input.onnx",
               model(node("Conv", {"x", "w", "b"}, {"y"}, {intsAttribute("pads", {1, 1, 1, 1})}) + image +
                     input("w", kFloat, {-1, 1, -1, -1}) + input("b", kFloat, {-1}) + y));
    writeGraph("conv-transpose-weights-input.onnx",
               model(node("ConvTranspose", {"x", "w"}, {"y"}, {intsAttribute("strides", {2, 1})}) + image +
                     input("w", kFloat, {1, -1, -1, -1}) + y));
    writeGraph("max-pool.onnx",
               model(node("MaxPool", {"x"}, {"y"},
                          {intsAttribute("kernel_shape", {3, 2}), intAttribute("ceil_mode", 1),
                           intsAttribute("pads", {0, 1, 2, 1})}) +
                     image + y));
    writeGraph("slice-inputs.onnx",
               model(node("Slice", {"x", "starts", "ends", "axes", "steps"}, {"y"}) + input("x", kFloat, {3, 4}) +
                     input("starts", kInt64, {-1}) + input("ends", kInt64, {-1}) + input("axes", kInt64, {-1}) +
                     input("steps", kInt64, {-1}) + y));
    const QByteArray square = input("x", kFloat, {1, 1, 2, 2});
    writeGraph("resize-scales-input.onnx",
               model(node("Resize", {"x", "", "scales"}, {"y"},
                          {stringAttribute("mode", "linear"), stringAttribute("coordinate_transformation_mode",
                                                                              "align_corners")}) +
                     square + input("scales", kFloat, {4}) + y));
    writeGraph("resize-sizes-input.onnx",
               model(node("Resize", {"x", "", "", "sizes"}, {"y"},
                          {stringAttribute("mode", "nearest"), stringAttribute("nearest_mode", "ceil")}) +
                     square + input("sizes", kInt64, {4}) + y));
    writeGraph("range-inputs.onnx", model(node("Range", {"start", "limit", "delta"}, {"y"}) + input("start", kFloat, {}) +
                                          input("limit", kFloat, {}) + input("delta", kFloat, {}) + y));
    writeGraph("range-integer-inputs.onnx",
               model(node("Range", {"start", "limit", "delta"}, {"y"}) + input("start", kInt64, {}) +
                     input("limit", kInt64, {}) + input("delta", kInt64, {}) + y));
    writeGraph("reshape-shape-input.onnx",
               model(node("Reshape", {"x", "shape"}, {"y"}) + input("x", kFloat, {2, 3}) + input("shape", kInt64, {-1}) + y));
    writeGraph("pad-inputs.onnx",
               model(node("Pad", {"x", "pads", "value"}, {"y"}, {stringAttribute("mode", "reflect")}) +
                     input("x", kFloat, {2, 3}) + input("pads", kInt64, {-1}) + input("value", kFloat, {}) + y));
    writeGraph("expand-shape-input.onnx",
               model(node("Expand", {"x", "shape"}, {"y"}) + input("x", kFloat, {3, 1}) + input("shape", kInt64, {-1}) + y));
    writeGraph("tile-repeats-input.onnx",
               model(node("Tile", {"x", "r"}, {"y"}) + input("x", kFloat, {2, 2}) + input("r", kInt64, {-1}) + y));
    writeGraph("where-ranks.onnx",
               model(node("Where", {"c", "a", "b"}, {"y"}) + input("c", kBool, {2, 1, 3}) + input("a", kFloat, {-1, 3}) +
                     input("b", kFloat, {-1}) + y));
    writeGraph("matmul-batches.onnx", model(node("MatMul", {"a", "b"}, {"y"}) + input("a", kFloat, {-1, 2, 3}) +
                                            input("b", kFloat, {-1, 1, 3, 2}) + y));
    writeGraph("gemm-bias-input.onnx",
               model(node("Gemm", {"a", "b", "c"}, {"y"}, {intAttribute("transB", 1)}) + input("a", kFloat, {2, 3}) +
                     input("b", kFloat, {-1, 3}) + input("c", kFloat, {-1}) + y));
    writeGraph("layer-norm-inputs.onnx",
               model(node("LayerNormalization", {"x", "scale", "bias"}, {"y"}, {intAttribute("axis", -2)}) +
                     input("x", kFloat, {2, 3}) + input("scale", kFloat, {-1, -1}) + input("bias", kFloat, {-1}) + y));
    writeGraph("integer-arithmetic.onnx",
               model(node("Div", {"a", "b"}, {"q"}) + node("Mul", {"q", "a"}, {"p"}) + node("Sub", {"p", "b"}, {"d"}) +
                         node("Neg", {"d"}, {"n"}) + node("ReduceProd", {"n"}, {"y"}) + input("a", kInt64, {3}) +
                         input("b", kInt64, {3}) + output("y", kInt64)));
    writeGraph("cast-and-clip.onnx",
               model(node("Cast", {"x"}, {"i"}, {intAttribute("to", kInt32)}) + node("Clip", {"i", "lo", "hi"}, {"y"}) +
                     input("x", kFloat, {4}) + input("lo", kInt32, {}) + input("hi", kInt32, {}) + output("y", kInt32)));
    writeGraph("cumsum-topk-inputs.onnx",
               model(node("CumSum", {"x", "axis"}, {"c"}) + node("TopK", {"c", "k"}, {"y", "i"}) +
                     input("x", kFloat, {2, 3}) + input("axis", kInt64, {}) + input("k", kInt64, {1}) + y));
}

// The Python interpreter that has onnx and numpy (Debian's first), or nothing.
QString pythonWithOnnx()
{
    QStringList candidates{QStringLiteral("/usr/bin/python3")};
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (!onPath.isEmpty())
        candidates << onPath;
    for (const QString &python : candidates) {
        if (!QFileInfo(python).isExecutable())
            continue;
        QProcess p;
        p.start(python, {QStringLiteral("-c"), QStringLiteral("import onnx, numpy")});
        if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return python;
    }
    return {};
}

// The graphs that the tests' model makers write (those that need only onnx and numpy; the
// networks made with torch hold megabytes of weights that a fuzzer would mutate to no purpose),
// each up to 64 KiB, as seeds of both ONNX targets.
void writeScriptGraphs()
{
    const QString python = pythonWithOnnx();
    if (python.isEmpty()) {
        std::fprintf(stderr, "fuzz_seed_corpus: python3 with onnx and numpy is missing; the ONNX targets get the "
                             "crafted graphs only\n");
        return;
    }
    const QStringList scripts{
        QStringLiteral("tests/Sonavex/Runtime/make_models.py"),
        QStringLiteral("tests/Sonavex/Runtime/make_dynamic_quantize_lstm.py"),
        QStringLiteral("tests/Sonavex/ASR/make_asr_models.py"),
        QStringLiteral("tests/Sonavex/Diarizer/make_diarizer_models.py"),
        QStringLiteral("tests/Sonavex/TextToSpeech/make_tts_models.py"),
    };
    QTemporaryDir scratch;
    for (const QString &script : scripts) {
        const QString maker = QFileInfo(script).completeBaseName();
        const QString folder = scratch.path() + QLatin1Char('/') + maker;
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(python, {QStringLiteral(TALVORO_SOURCE_DIR "/") + script, folder});
        if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            std::fprintf(stderr, "fuzz_seed_corpus: %s failed (%d): %s\n", qPrintable(script), p.exitCode(),
                         p.readAll().right(2000).constData());
            continue;
        }
        // Regular files only: the makers also write a graph that is a link to a device, and a FIFO.
        QDirIterator it(folder, {QStringLiteral("*.onnx")}, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info(path);
            if (!info.isFile() || info.isSymLink() || info.size() > 64 * 1024)
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            QString name = maker + QLatin1Char('-') + QDir(folder).relativeFilePath(path);
            name.replace(QLatin1Char('/'), QLatin1Char('-'));
            writeGraph(name.toLocal8Bit().constData(), file.readAll());
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    g_root = QString::fromLocal8Bit(argv[1]);

    // Model files: the shared test data, whole and as a header only.
    for (const char *name : {"ggml-tiny-vocab-only.bin", "ggml-tiny.en-vocab-only.bin"}) {
        write("whisper_model", name, readTestData(name));
        write("whisper_model", (QByteArray(name) + ".head").constData(), readTestData(name, 2048));
    }
    write("silero_model", "silero.bin", readTestData("silero-v6.2.0-ggml.bin"));
    write("silero_model", "silero.head", readTestData("silero-v6.2.0-ggml.bin", 4096));

    // ONNX graphs: a few of every kind by hand, and those of the tests' model makers.
    writeCraftedGraphs();
    writeScriptGraphs();

    // Audio: WAV at the engines' rate and others, a header with a LIST chunk, a piece of MP3.
    const QByteArray mono = wav(16000, 1, 400);
    write("audio_file", "mono16k.wav", mono);
    write("audio_file", "stereo44k.wav", wav(44100, 2, 300));
    write("audio_file", "three8k.wav", wav(8000, 3, 200));
    write("audio_file", "jfk.mp3", readTestData("jfk.mp3", 6000));
    write("audio_file", "jfk.wav", readTestData("jfk.wav", 2000));
    // Headers no encoder writes: a list whose entry claims 2 GB, a FLAC stream naming no length.
    using namespace talvoro::testing;
    write("audio_file", "info-past-the-end.wav",
          waveFile(pcmFormatChunk() + riffChunk("LIST", 0xfffffff0u, "INFO" + riffChunk("INAM", 0x7fffff00u, {}))));
    write("audio_file", "titled.wav",
          waveFile(pcmFormatChunk() + riffChunk("LIST", "INFO" + riffChunk("INAM", QByteArray("A title"))) +
                   riffChunk("data", QByteArray(800, '\0'))));
    write("audio_file", "lengthless.flac", silentFlac(16000 * 30, 0));
    // The lines the Settings page prints for sway, and a configuration with variables, flags
    // and a line going on.
    const auto sway = platform::HotkeyCommands::forDesktop(QStringLiteral("sway"), QStringLiteral("talvoro"));
    write("sway_config", "printed", sway.configLines.join(QLatin1Char('\n')).toUtf8());
    // A program path with spaces and quotes, as the lines quote it for the shell.
    for (const auto &[name, program] : {std::pair{"quoted", "/opt/My Apps/talvoro"}, std::pair{"double-quoted", "/opt/Ana's $x/talvoro"}})
        write("sway_config", name,
              platform::HotkeyCommands::forDesktop(QStringLiteral("sway"), QString::fromUtf8(program))
                  .configLines.join(QLatin1Char('\n'))
                  .toUtf8());
    write("sway_config", "variables",
          "set $mod Mod4\nset $key space\n# comment\nbindsym --to-code $mod+$key \\\n  exec --no-startup-id "
          "/usr/local/bin/talvoro --toggle-recorder\nbindsym --release $mod+$key exec talvoro --hotkey-release\n");
    write("wav_header", "mono16k.wav", mono.left(300));
    write("wav_header", "stereo16k.wav", wav(16000, 2, 50));
    write("wav_header", "jfk.wav", readTestData("jfk.wav", 400));

    // The settings file with a value of every kind.
    {
        const QString path = g_root + QStringLiteral("/settings_file/settings.json");
        QDir().mkpath(g_root + QStringLiteral("/settings_file"));
        QFile::remove(path);
        auto settings = platform::Settings::makeFileStore(path);
        settings->setBool(QStringLiteral("IsVADEnabled"), true);
        settings->setInt(QStringLiteral("count"), -42);
        settings->setDouble(QStringLiteral("ratio"), 0.25);
        settings->setString(QStringLiteral("SelectedLanguage"), QStringLiteral("de"));
        settings->setData(QStringLiteral("blob"), QByteArray("\x00\x01\xff", 3));
        settings->setStringList(QStringLiteral("list"), {QStringLiteral("a"), QStringLiteral("b")});
        settings->setStringMap(QStringLiteral("map"), {{QStringLiteral("k"), QStringLiteral("v")}});
        settings->setDate(QStringLiteral("when"), QDateTime::fromSecsSinceEpoch(1700000000));
    }

    // The stored lists, as their owners encode them.
    auto settings = platform::Settings::makeInMemory();
    QList<PowerModeConfig> configs{PowerModeConfig::make(
        QUuid::createUuid(), QStringLiteral("Work"), QStringLiteral("💼"), std::nullopt, std::nullopt, true,
        std::nullopt, QStringLiteral("ggml-base"), QStringLiteral("en"), false, QStringLiteral("openAI"),
        std::nullopt, false, true, true, *settings)};
    write("stored_lists", "powermode.json", PowerModeConfig::encodeList(configs));
    const QList<CustomPrompt> prompts = PredefinedPrompts::createDefaultPrompts();
    write("stored_lists", "prompts.json", QJsonDocument(CustomPrompt::listToJson(prompts)).toJson(QJsonDocument::Compact));
    const QList<DictionaryItem> words{DictionaryItem::make(QStringLiteral("Talvoro"), QDateTime::currentDateTimeUtc())};
    write("stored_lists", "dictionary.json", DictionaryItem::encodeList(words));

    write("announcement_feed", "feed.json",
          R"([{"id":"a1","title":"New voices","description":"Two more voices.","url":"https://example.com/a",)"
          R"("minimumAppVersion":"0.1.0","maximumAppVersion":"9.0","startDate":"2026-01-01T00:00:00Z",)"
          R"("endDate":"2027-01-01T00:00:00Z","displayDuration":12},{"id":"a2","title":"T"}])");

    QByteArray listing = "[";
    listing += sonavex::DownloadUtils::encode({QStringLiteral("file"), QStringLiteral("config.json"), 3, std::nullopt});
    listing += ",";
    listing += sonavex::DownloadUtils::encode(
        {QStringLiteral("file"), QStringLiteral("model.onnx"), 134,
         sonavex::DownloadUtils::LFSInfo{5, QStringLiteral("abc"), std::nullopt, 9000}});
    listing += R"(,{"type":"directory","path":"sub","size":0}])";
    write("hub_listing", "listing.json", listing);
    write("hub_listing", "deep.json", QByteArray(80, '[') + QByteArray(80, ']'));

    // The hub's two answers: two bytes of the listing script's length, the listing's script
    // (status, length mode, piece size, body), then the file's (the same, with the length
    // of what an earlier attempt left as its fourth byte).
    const QByteArray fileBody = "weights of a model";
    const QByteArray fileSha = QCryptographicHash::hash(fileBody, QCryptographicHash::Sha256).toHex();
    const QByteArray hubListing =
        "[" +
        sonavex::DownloadUtils::encode({QStringLiteral("file"), QStringLiteral("model.bin"), 134,
                                        sonavex::DownloadUtils::LFSInfo{fileBody.size(), QString::fromLatin1(fileSha),
                                                                        std::nullopt, 134}}) +
        "]";
    auto hubInput = [&](const QByteArray &listingScript, const QByteArray &fileScript) {
        QByteArray out;
        out += char(listingScript.size() >> 8);
        out += char(listingScript.size() & 0xff);
        return out + listingScript + fileScript;
    };
    const QByteArray okListing = QByteArray("\x00\x01\x00", 3) + hubListing;
    write("hub_download", "whole.bin", hubInput(okListing, QByteArray("\x00\x01\x00\x00", 4) + fileBody));
    write("hub_download", "resumed.bin", hubInput(okListing, QByteArray("\x02\x01\x00\x05", 4) + fileBody.mid(5)));
    write("hub_download", "endless-error.bin",
          hubInput(okListing, QByteArray("\x03\x00\x00\x00", 4) + QByteArray(8000, 'e')));
    write("hub_download", "longer.bin", hubInput(okListing, QByteArray("\x00\x00\x01\x00", 4) + fileBody + fileBody));

    sonavex::Speaker speaker(QStringLiteral("3"), QStringLiteral("Speaker 3"), {0.5f, -0.25f, 1.0f}, 4.5f,
                             sonavex::fromReferenceDateSeconds(780000000.25), sonavex::fromReferenceDateSeconds(780000100));
    speaker.updateCount = 2;
    speaker.rawEmbeddings.push_back(sonavex::RawEmbedding{QUuid(QStringLiteral("{12345678-9abc-def0-1234-56789abcdef0}")),
                                                          {0.5f, -0.25f, 1.0f}, sonavex::fromReferenceDateSeconds(780000050)});
    write("speaker_json", "speaker.json", QByteArray::fromStdString(speaker.toJson().dump()));

    write("cloud_response", "openai.json", R"({"text":"Hello there.","language":"en","duration":1.5})");
    write("cloud_response", "groq.json", R"({"text":"Hi","x_groq":{"id":"req_1"},"segments":[{"text":"Hi"}]})");
    write("cloud_response", "ollama-tags.json",
          R"({"models":[{"name":"llama3:8b","modified_at":"2026-01-01T00:00:00Z","size":4661224676,)"
          R"("digest":"sha256:abc","details":{"format":"gguf","family":"llama","parameter_size":"8B"}}]})");
    write("cloud_response", "ollama-generate.json", R"({"model":"llama3","response":"Fixed text.","done":true})");
    write("cloud_response", "error.json", "{\"error\":{\"message\":\"Invalid API key\",\n\"code\":401}}");
    // A run of credential-like names long enough that the log redaction's matcher gives up on it
    // (PCRE2's match limit): the line leaves the text out.
    write("cloud_response", "redaction-match-limit.txt", QByteArray("key").repeated(4000) + " password=hunter2");
    write("deepgram_response", "listen.json",
          R"({"metadata":{"request_id":"r1"},"results":{"channels":[{"alternatives":[{"transcript":"Hello there.",)"
          R"("confidence":0.98,"words":[{"word":"hello","start":0.1,"end":0.4}]}]}]}})");
    write("deepgram_response", "two-channels.json",
          R"({"results":{"channels":[{"alternatives":[{"transcript":""},{"transcript":"b","confidence":null}]},)"
          R"({"alternatives":[]}]}})");
    write("deepgram_response", "error.json", R"({"err_code":"INVALID_AUTH","err_msg":"Invalid credentials."})");
    write("gemini_response", "generate.json",
          R"({"candidates":[{"content":{"parts":[{"text":"  Hello there.\n"}],"role":"model"},"finishReason":"STOP"}],)"
          R"("usageMetadata":{"totalTokenCount":9}})");
    write("gemini_response", "two-candidates.json",
          R"({"candidates":[{"content":{"parts":[{"text":"a"},{"text":"b"}]}},{"content":{"parts":[]}}]})");
    write("gemini_response", "blocked.json", R"({"promptFeedback":{"blockReason":"SAFETY"}})");

    // A history store as the program writes it (long texts on overflow pages), and the same
    // with a page of it overwritten.
    {
        QTemporaryDir scratch;
        const QString path = scratch.filePath(QStringLiteral("default.store"));
        {
            auto store = platform::ModelContainer::open({path, {&Transcription::schema()}});
            if (!store) {
                std::fprintf(stderr, "cannot make a store: %s\n", qPrintable(store.error().message));
                return 1;
            }
            for (int i = 0; i < 6; ++i)
                (*store)->mainContext().insert(Transcription::make(
                    QDateTime::fromSecsSinceEpoch(1700000000 + i), QStringLiteral("Dictation %1 ").arg(i).repeated(i * 90),
                    1.5, std::optional<QString>(QStringLiteral("Enhanced %1").arg(i)), std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt, TranscriptionStatus::completed));
            if (!(*store)->mainContext().save())
                return 1;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray store = file.readAll();
        write("store_file", "records.store", store);
        write("store_file", "page-overwritten.store",
              QByteArray(store).replace(store.size() / 2 / 4096 * 4096, 4096, QByteArray(4096, '\xA5')));
    }

    backup::ExportedSettings exported;
    exported.version = QStringLiteral("1.0.0");
    exported.customPrompts = prompts;
    exported.powerModeConfigs = configs;
    exported.dictionaryItems = words;
    exported.wordReplacements = QMap<QString, QString>{{QStringLiteral("teh"), QStringLiteral("the")}};
    exported.customEmojis = QStringList{QStringLiteral("🎧")};
    write("settings_backup", "backup.json", backup::encode(exported));
    // Lists at the bounds of an import and past them.
    QStringList emojis;
    for (int i = 0; i < 400; ++i)
        emojis << QString::number(i, 36);
    exported.customEmojis = emojis;
    write("settings_backup", "many-emojis.json", backup::encode(exported));
    exported.customEmojis = QStringList(5001, QStringLiteral("x"));
    write("settings_backup", "too-many-emojis.json", backup::encode(exported));
    return 0;
}
