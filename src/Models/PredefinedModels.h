#pragma once

#include "Models/TranscriptionModel.h"

#include <functional>

namespace talvoro::PredefinedModels {

// The eighteen built-in models, built once per process (their ids last for one run).
const QList<TranscriptionModel> &predefinedModels();

// Every selectable model: the built-in rows, then the user's custom cloud models.
QList<TranscriptionModel> models(const QList<CustomCloudModel> &customModels);

// Where a model list reads the user's custom cloud models at the moment it is built (the custom
// model store); an empty source gives none.
using CustomModelSource = std::function<QList<CustomCloudModel>()>;

} // namespace talvoro::PredefinedModels
