#pragma once
// A Parakeet generation from the public ONNX export, as a model set the recogniser runs
// unchanged. The export's repository holds, at its top level:
//
//   nemo128.onnx                   waveforms [B, N] float32, waveforms_lens [B] int64 →
//                                  features [B, 128, T] float32, features_lens [B] int64
//   encoder-model.onnx (+ .data)   float32 encoder, its weights in encoder-model.onnx.data, or
//   encoder-model.int8.onnx        the int8 encoder: audio_signal [B, 128, T], length [B] →
//                                  outputs [B, 1024, T/8], encoded_lengths [B]
//   decoder_joint-model(.int8).onnx  prediction network and joint in one graph:
//                                  encoder_outputs [B, 1024, 1], targets [B, 1] int32,
//                                  target_length [B] int32, input_states_1/2 [2, B, 640] →
//                                  outputs [B, 1, 1, V + 1 + 5] (token logits, blank last, then
//                                  the logits of the durations 0..4), prednet_lengths,
//                                  output_states_1/2
//   vocab.txt                      "<token> <id>" per line, "<blk>" last
//   config.json                    features_size, subsampling_factor
//
// Loading presents the graphs as the four models of AsrModels: the preprocessor and encoder
// under the recogniser's feature names, and the fused graph cut at its encoder input into a
// decoder (token and LSTM states → the projected prediction, once per emitted token) and a joint
// (encoder frame and that projection → token, probability and duration), so the token-and-
// duration decoder, chunking and streaming run on top as they are.
//
// Every operation that touches the disk or the network blocks the calling thread.

#include "Sonavex/ASR/AsrModels.h"
#include "Sonavex/DownloadUtils.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace sonavex {

// Which encoder and decoder graphs of the export a set uses; raw values "float32", "int8".
enum class ParakeetOnnxPrecision { float32, int8 };
QString rawValue(ParakeetOnnxPrecision precision);
std::optional<ParakeetOnnxPrecision> parakeetOnnxPrecision(const QString &rawValue);

namespace ParakeetOnnxFiles {
inline const QString preprocessor = QStringLiteral("nemo128.onnx");
inline const QString encoder = QStringLiteral("encoder-model.onnx");
inline const QString encoderData = QStringLiteral("encoder-model.onnx.data");
inline const QString encoderInt8 = QStringLiteral("encoder-model.int8.onnx");
inline const QString decoderJoint = QStringLiteral("decoder_joint-model.onnx");
inline const QString decoderJointInt8 = QStringLiteral("decoder_joint-model.int8.onnx");
inline const QString vocabulary = QStringLiteral("vocab.txt");
inline const QString config = QStringLiteral("config.json");
// The files a set of that precision needs, in download order.
QStringList required(ParakeetOnnxPrecision precision);
} // namespace ParakeetOnnxFiles

class ParakeetOnnxModels {
public:
    // "istupakov/parakeet-tdt-0.6b-v3-onnx" (v3) and "istupakov/parakeet-tdt-0.6b-v2-onnx".
    static QString defaultRepository(AsrModelVersion version);
    // <data folder>/Sonavex/Models/<the repository's name>; creates nothing.
    static QString defaultCacheDirectory(const QString &repository);

    // Every file the precision needs exists in the folder (existence only).
    static bool modelsExist(const QString &folder, ParakeetOnnxPrecision precision);

    // Fetches the files the folder lacks from the repository, by the model store's rules: the
    // repository's listing names them and their sizes, each is written beside its place and
    // moved there only when it is complete and of the listed size, and a listed size beyond what
    // a model set holds is refused. `progress` gets the fraction of the set's bytes present
    // after each file. Throws AsrModelsError::downloadFailed for a repository without the files,
    // and the model store's errors.
    static void download(const QString &repository, const QString &folder, ParakeetOnnxPrecision precision,
                         const DownloadUtils::ProgressHandler &progress = {});

    // Loads a complete folder. Throws AsrModelsError: modelNotFound for a missing file,
    // loadingFailed for a graph, vocabulary or configuration that does not fit the recogniser.
    static AsrModels load(const QString &folder, AsrModelVersion version, ParakeetOnnxPrecision precision);

    // download, then load; a set that fails to load has its files deleted and fetched once more
    // (the model store's one recovery) and only the second attempt's error reaches the caller. A
    // failed download is not repeated (its partial file resumes next time). Loads and downloads
    // of one folder run one at a time, across threads and processes.
    static AsrModels downloadAndLoad(const QString &repository, const QString &folder, AsrModelVersion version,
                                     ParakeetOnnxPrecision precision,
                                     const DownloadUtils::ProgressHandler &progress = {});

    // Reads vocab.txt: token id → text, without the blank, which must be the last entry and
    // have the generation's blank id (8192 for v3, 1024 for v2).
    static QHash<int, QString> loadVocabulary(const QString &path, AsrModelVersion version);

    // The largest file a set may list (the float32 encoder's weights are about 2.4 GB).
    static constexpr qint64 maxFileBytes = qint64(8) << 30;
};

} // namespace sonavex
