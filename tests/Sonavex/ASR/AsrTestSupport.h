#pragma once
// Generated recogniser models with scripted behaviour, and encoder outputs built frame by frame.

#include "Sonavex/Runtime/MLModel.h"

#include <QString>

#include <array>
#include <utility>
#include <memory>
#include <vector>

namespace sonavex::asrtest {

// Runs make_asr_models.py once per process; the folder, or an empty string with `why` set.
QString scriptedModelsFolder(QString &why, bool &skipped);
std::shared_ptr<MLModel> loadScripted(const QString &name);

// One frame's script: token, probability, duration class, and the same three once the
// decoder's label equals the token.
struct Frame {
    float token, prob, dur, altToken, altProb, altDur;
};
// [1, 1024, frames] (or [1, frames, 1024] when `timeMajor`).
MLMultiArray encoderOutput(const std::vector<Frame> &frames, bool timeMajor = false);

// The generated model set of a generation: <generated>/set/<repository folder>.
QString modelSetFolder(const QString &repositoryFolder);

// Audio whose encoder frames (1280 samples each) carry the scripts of the generated model set;
// frames not listed are silence (blank, duration class 0). Keys are frame indices of the audio.
std::vector<float> scriptedAudio(int64_t sampleCount, const std::vector<std::pair<int64_t, Frame>> &frames,
                                 float blank = 8192);

} // namespace sonavex::asrtest
