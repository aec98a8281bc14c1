#pragma once
// Parakeet model sets in the layout of the public ONNX export, generated with random weights by
// tests/Sonavex/ASR/make_parakeet_onnx.py (PyTorch) and kept in the build folder between runs,
// and ONNX Runtime (the onnxruntime-node package) as an independent reference.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace talvoro::testing {

struct GeneratedParakeetModels {
    QString folder; // holds parakeet-tdt-0.6b-v3-onnx/, parakeet-tdt-0.6b-v2-onnx/ and reference/
    QString problem;
    bool skipped = false; // PyTorch or onnx is not installed

    QString setFolder(const QString &generation) const
    {
        return folder + QStringLiteral("/parakeet-tdt-0.6b-") + generation + QStringLiteral("-onnx");
    }
    QString reference(const QString &file) const { return folder + QStringLiteral("/reference/") + file; }
    // The generation's recording ("v3" or "v2"): a canonical 16 kHz mono 16-bit WAV file, its
    // samples as the recogniser's services read them (value / 32767), and the text the
    // generated weights give it on the recogniser's single-window road.
    QString dictationWav(const QString &generation) const
    {
        return reference(QStringLiteral("dictation-") + generation + QStringLiteral(".wav"));
    }
    std::vector<float> dictationSamples(const QString &generation) const;
    QString dictationText(const QString &generation) const;
};

// Generates the sets once per generator version (other test processes wait for it meanwhile).
const GeneratedParakeetModels &generatedParakeetModels();

// The real-size encoder of the benchmark (24 layers, d_model 1024): generated into `folder`
// when it is not there yet. Returns an empty string on success, else what failed.
QString generateRealSizeEncoder(const QString &folder, int layers = 24, int dModel = 1024, int heads = 8);

// ONNX Runtime through node: runs `model` on the named array files, writes its outputs as
// `outputFolder`/<name>.bin. Empty on success, else what failed; `unavailable` is set when node
// or the package is missing (TALVORO_ONNXRUNTIME_NODE_DIR names the package's install folder).
QString runOnnxRuntime(const QString &model, const QStringList &namedInputs, const QString &outputFolder,
                       bool &unavailable, int threads = 0, int repeat = 0, QString *timings = nullptr);

} // namespace talvoro::testing
