#pragma once
// Generated recogniser models with scripted behaviour, and encoder outputs built frame by frame.

#include "Sonavex/Runtime/MLModel.h"

#include <QString>

#include <array>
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

} // namespace sonavex::asrtest
