#pragma once

#include "Models/TranscriptionModel.h"

#include <functional>

namespace talvoro::PredefinedModels {

// The eighteen built-in models, built once per process (their ids last for one run).
const QList<TranscriptionModel> &predefinedModels();

// Every selectable model: the built-in rows, then the user's custom cloud models as the custom
// model store holds them at the moment of the call.
QList<TranscriptionModel> models();

// Where models() reads the user's custom cloud models (the custom model store registers itself
// here). Without a source there are none.
using CustomModelSource = std::function<QList<CustomCloudModel>()>;
void setCustomModelSource(CustomModelSource source);

} // namespace talvoro::PredefinedModels
