#pragma once
// The input sizes a loaded synthesis model declares: the token-id count of "input_ids" and the
// length of the voice reference vector "ref_s". Each is the last dimension of the input's
// declared shape when it has at least two dimensions and that dimension is above 0, else the
// default (124 and 256).

#include "Sonavex/Runtime/MLModel.h"

#include <cstdint>

namespace sonavex::KokoroSynthesizer {

inline constexpr int64_t defaultTokenLength = 124;
inline constexpr int64_t defaultReferenceDimension = 256;

int64_t inferTokenLength(const MLModel &model);
int64_t refDim(const MLModel &model);

} // namespace sonavex::KokoroSynthesizer
