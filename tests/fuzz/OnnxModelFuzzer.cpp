// ONNX model bytes: the protobuf reader, the graph checks and constant folding at load.
#include "QuietSonavex.h"

#include "Sonavex/Runtime/MLModel.h"
#include "Sonavex/Runtime/MLModelError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        auto model = sonavex::MLModel::loadFromBytes(fuzz::bytes(data, size));
    } catch (const sonavex::MLModelError &) {
    }
    return 0;
}
