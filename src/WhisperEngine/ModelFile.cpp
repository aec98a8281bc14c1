/*
 * Parses ggml model files front to back through a ByteReader, whose count of unread bytes is the
 * budget that string, filter and tensor sizes are held against before memory is taken for them.
 * The path overload measures the file and hands the stream to the other overload, which reads
 * magic, hyper-parameters, mel filters, vocabulary and tensors in that order. Nothing seeks back
 * once parsing has begun, so the order of the reads is the file layout. A value out of range or a
 * short read throws LoadError through fail, and the partly filled result is dropped.
 */
#include "WhisperEngine/ModelFile.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

namespace whisperengine {

namespace {
[[noreturn]] void fail(const std::string &message)
{
    throw LoadError(message);
}

void checkRange(const char *what, int64_t value, int64_t lo, int64_t hi)
{
    if (value < lo || value > hi)
        fail(std::string("invalid ") + what + ": " + std::to_string(value));
}
} // namespace

// A count above the budget throws before the stream is touched. The budget shrinks only after a
// full read, so m_remaining stays equal to the number of unread bytes.
void ByteReader::bytes(void *dst, uint64_t count, const char *what)
{
    if (count > m_remaining)
        fail(std::string("file truncated while reading ") + what);
    m_in.read(static_cast<char *>(dst), std::streamsize(count));
    if (!m_in || uint64_t(m_in.gcount()) != count)
        fail(std::string("read error while reading ") + what);
    m_remaining -= count;
}

uint32_t ByteReader::u32(const char *what)
{
    uint8_t b[4];
    bytes(b, 4, what);
    // Shifts give the same value on a host of either byte order: the bytes 6c 6d 67 67 become
    // 0x67676d6c, which is kGgmlMagic.
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

int32_t ByteReader::i32(const char *what)
{
    const uint32_t v = u32(what);
    int32_t out;
    // Copies the bit pattern instead of converting the value, so 0xffffffff becomes -1.
    std::memcpy(&out, &v, 4);
    return out;
}

float ByteReader::f32(const char *what)
{
    const uint32_t v = u32(what);
    float out;
    std::memcpy(&out, &v, 4);
    return out;
}

std::string ByteReader::string(uint64_t count, const char *what)
{
    // Tested here as well as in bytes() because the string is allocated first; a damaged length
    // must fail before it can ask for gigabytes.
    if (count > m_remaining)
        fail(std::string("file truncated while reading ") + what);
    std::string s(size_t(count), '\0');
    if (count)
        bytes(s.data(), count, what);
    return s;
}

// A record is dimension count, name length and type, then the dimensions, the name and the data.
// The loop stops only at a budget of zero, so stray bytes after the last tensor are parsed as
// another record.
void readTensors(ByteReader &reader, std::map<std::string, Tensor> &out)
{
    while (reader.remaining() > 0) {
        Tensor t;
        const int32_t nDims = reader.i32("tensor header");
        const int32_t nameLength = reader.i32("tensor header");
        const int32_t type = reader.i32("tensor header");
        checkRange("tensor dimension count", nDims, 0, 4);
        checkRange("tensor name length", nameLength, 1, 255);
        if (!isKnownTensorType(type))
            fail("unsupported tensor type " + std::to_string(type));
        t.type = TensorType(type);
        t.nDims = nDims;
        uint64_t elements = 1;
        for (int i = 0; i < nDims; ++i) {
            const int32_t n = reader.i32("tensor dimensions");
            checkRange("tensor dimension", n, 1, std::numeric_limits<int32_t>::max());
            t.ne[size_t(i)] = n;
            // Tested after each factor, so the product going into a multiplication is at most
            // 2^40. A further factor near 2^31 could still wrap 64 bits, which the builtin
            // reports.
            if (__builtin_mul_overflow(elements, uint64_t(n), &elements) || elements > (uint64_t(1) << 40))
                fail("tensor too large");
        }
        t.name = reader.string(uint64_t(nameLength), "tensor name");
        const uint64_t block = uint64_t(blockElements(t.type));
        if (t.ne[0] % int64_t(block) != 0)
            fail("tensor " + t.name + ": row length " + std::to_string(t.ne[0]) + " is not a multiple of the " +
                 tensorTypeName(t.type) + " block size");
        // Divides without remainder: the product contains ne[0] as a factor, and that was just
        // found to be a multiple of the block size.
        const uint64_t byteCount = elements / block * blockBytes(t.type);
        if (byteCount > reader.remaining())
            fail("file truncated in the data of tensor " + t.name);
        if (out.count(t.name))
            fail("duplicate tensor " + t.name);
        t.data.resize(size_t(byteCount));
        reader.bytes(t.data.data(), byteCount, "tensor data");
        if (t.type == TensorType::F32) {
            for (uint64_t i = 0; i < elements; ++i) {
                float v;
                std::memcpy(&v, t.data.data() + 4 * i, 4);
                if (!std::isfinite(v))
                    fail("tensor " + t.name + " holds a value that is not finite");
            }
        }
        // The name is needed twice, as map key and inside the tensor. Moving t.name itself into
        // the key would leave the stored tensor without its name.
        std::string name = t.name;
        out.emplace(std::move(name), std::move(t));
    }
}

WhisperFile readWhisperFile(std::istream &in, uint64_t size)
{
    ByteReader r(in, size);
    WhisperFile f;
    // The length test comes first so that a file under 4 bytes is reported as a bad magic, not as
    // truncated.
    if (r.remaining() < 4 || r.u32("magic") != kGgmlMagic)
        fail("not a ggml model file (bad magic)");

    WhisperHParams &h = f.hparams;
    h.nVocab = r.i32("hyper-parameters");
    h.nAudioCtx = r.i32("hyper-parameters");
    h.nAudioState = r.i32("hyper-parameters");
    h.nAudioHead = r.i32("hyper-parameters");
    h.nAudioLayer = r.i32("hyper-parameters");
    h.nTextCtx = r.i32("hyper-parameters");
    h.nTextState = r.i32("hyper-parameters");
    h.nTextHead = r.i32("hyper-parameters");
    h.nTextLayer = r.i32("hyper-parameters");
    h.nMels = r.i32("hyper-parameters");
    h.ftype = r.i32("hyper-parameters");
    // The special tokens need at least the English-only vocabulary size.
    checkRange("n_vocab", h.nVocab, 51864, 1 << 20);
    checkRange("n_audio_ctx", h.nAudioCtx, 1, 1500);
    checkRange("n_audio_state", h.nAudioState, 1, 8192);
    checkRange("n_audio_head", h.nAudioHead, 1, 256);
    checkRange("n_audio_layer", h.nAudioLayer, 1, 256);
    checkRange("n_text_ctx", h.nTextCtx, 4, 8192);
    checkRange("n_text_state", h.nTextState, 1, 8192);
    checkRange("n_text_head", h.nTextHead, 1, 256);
    checkRange("n_text_layer", h.nTextLayer, 1, 256);
    checkRange("n_mels", h.nMels, 1, 512);
    // The range checks above have already ruled out a head count of zero, so the remainder is
    // defined. A state of 512 passes with 8 heads and fails with 6.
    if (h.nAudioState % h.nAudioHead != 0 || h.nTextState % h.nTextHead != 0)
        fail("state size is not a multiple of the head count");

    f.filters.nMel = r.i32("mel filters");
    f.filters.nFft = r.i32("mel filters");
    if (f.filters.nMel != h.nMels)
        fail("mel filter count " + std::to_string(f.filters.nMel) + " differs from n_mels " + std::to_string(h.nMels));
    // 201 is kFftSize / 2 + 1, the number of frequency bins of the 400-point transform in
    // LogMel.h.
    if (f.filters.nFft != 201)
        fail("unsupported mel filter width " + std::to_string(f.filters.nFft));
    // With both factors checked this is at most 512 * 201 = 102912 weights, so the byte count
    // below cannot overflow.
    const uint64_t filterCount = uint64_t(f.filters.nMel) * uint64_t(f.filters.nFft);
    if (filterCount * 4 > r.remaining())
        fail("file truncated in the mel filters");
    f.filters.weights.resize(size_t(filterCount));
    r.bytes(f.filters.weights.data(), filterCount * 4, "mel filters");
    for (float w : f.filters.weights)
        if (!std::isfinite(w))
            fail("mel filter weight is not finite");

    const int32_t tokenCount = r.i32("vocabulary size");
    // The file may list fewer tokens than n_vocab, even none; the upper bound also limits the
    // reserve below.
    checkRange("vocabulary size", tokenCount, 0, h.nVocab);
    f.tokens.reserve(size_t(tokenCount));
    for (int32_t i = 0; i < tokenCount; ++i) {
        const uint32_t len = r.u32("token length");
        if (len > 1024)
            fail("token " + std::to_string(i) + " is too long");
        // An empty token is kept, so an index into f.tokens stays the token's position in the
        // file.
        f.tokens.push_back(r.string(len, "token"));
    }

    readTensors(r, f.tensors);
    return f;
}

WhisperFile readWhisperFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot open model file " + path);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0)
        fail("cannot read model file " + path);
    // The reader starts at the current position, so without this rewind the first read would hit
    // the end of the file.
    in.seekg(0, std::ios::beg);
    return readWhisperFile(in, uint64_t(size));
}

} // namespace whisperengine
