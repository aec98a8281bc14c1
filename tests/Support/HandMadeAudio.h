#pragma once
// Audio files written byte by byte, for headers no encoder writes: a FLAC stream of silence
// that names any length (or none), and RIFF WAVE files of any chunks.

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <cstdint>

namespace talvoro::testing {

namespace flacdetail {

inline uint8_t crc8(const QByteArray &data)
{
    uint8_t crc = 0;
    for (const char c : data) {
        crc ^= uint8_t(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? uint8_t((crc << 1) ^ 0x07) : uint8_t(crc << 1);
    }
    return crc;
}

inline uint16_t crc16(const QByteArray &data)
{
    uint16_t crc = 0;
    for (const char c : data) {
        crc ^= uint16_t(uint8_t(c)) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x8005) : uint16_t(crc << 1);
    }
    return crc;
}

// A frame number in FLAC's UTF-8-like coding.
inline QByteArray codedNumber(uint32_t n)
{
    if (n < 0x80)
        return QByteArray(1, char(n));
    const int bytes = n < 0x800 ? 2 : n < 0x10000 ? 3 : n < 0x200000 ? 4 : 5;
    QByteArray out(bytes, '\0');
    for (int i = bytes - 1; i > 0; --i) {
        out[i] = char(0x80 | (n & 0x3f));
        n >>= 6;
    }
    out[0] = char((0xff00 >> bytes) | n);
    return out;
}

} // namespace flacdetail

// Mono 16-bit FLAC of `samples` samples of silence in frames of 65535 (each a constant
// subframe of a dozen bytes: five hours at 16 kHz take 60 KB). The stream header names
// `declaredSamples` as the length; 0 means none.
inline QByteArray silentFlac(uint64_t samples, uint64_t declaredSamples, int rate = 16000)
{
    constexpr uint32_t block = 65535;
    QByteArray info(34, '\0');
    qToBigEndian<uint16_t>(block, info.data());
    qToBigEndian<uint16_t>(block, info.data() + 2);
    // rate (20 bits), channels - 1 (3), bits per sample - 1 (5), total samples (36)
    const uint64_t packed = uint64_t(rate) << 44 | uint64_t(15) << 36 | (declaredSamples & ((uint64_t(1) << 36) - 1));
    qToBigEndian<uint64_t>(packed, info.data() + 10);
    QByteArray out = "fLaC";
    out += char(0x80); // the last metadata block, STREAMINFO
    out += char(0);
    out += char(0);
    out += char(34);
    out += info;
    const uint64_t frames = (samples + block - 1) / block;
    for (uint64_t i = 0; i < frames; ++i) {
        const uint32_t size = uint32_t(std::min<uint64_t>(block, samples - i * block));
        // Fixed block size, 16-bit size after the number, rate from STREAMINFO, mono, 16 bits.
        QByteArray frame("\xff\xf8\x70\x08", 4);
        frame += flacdetail::codedNumber(uint32_t(i));
        frame += char((size - 1) >> 8);
        frame += char((size - 1) & 0xff);
        frame += char(flacdetail::crc8(frame));
        frame += QByteArray("\x00\x00\x00", 3); // a constant subframe of value 0
        const uint16_t crc = flacdetail::crc16(frame);
        frame += char(crc >> 8);
        frame += char(crc & 0xff);
        out += frame;
    }
    return out;
}

// One RIFF chunk: its name, the size its header claims and its bytes.
inline QByteArray riffChunk(const char (&id)[5], uint32_t claimedSize, const QByteArray &bytes)
{
    QByteArray chunk(id, 4);
    char size[4];
    qToLittleEndian<uint32_t>(claimedSize, size);
    chunk += QByteArray(size, 4);
    return chunk + bytes;
}

inline QByteArray riffChunk(const char (&id)[5], const QByteArray &bytes)
{
    return riffChunk(id, uint32_t(bytes.size()), bytes + (bytes.size() % 2 ? QByteArray(1, '\0') : QByteArray()));
}

// The "fmt " chunk of 16-bit PCM.
inline QByteArray pcmFormatChunk(int rate = 16000, int channels = 1)
{
    QByteArray fmt(16, '\0');
    qToLittleEndian<uint16_t>(1, fmt.data());
    qToLittleEndian<uint16_t>(uint16_t(channels), fmt.data() + 2);
    qToLittleEndian<uint32_t>(uint32_t(rate), fmt.data() + 4);
    qToLittleEndian<uint32_t>(uint32_t(rate * channels * 2), fmt.data() + 8);
    qToLittleEndian<uint16_t>(uint16_t(channels * 2), fmt.data() + 12);
    qToLittleEndian<uint16_t>(16, fmt.data() + 14);
    return riffChunk("fmt ", fmt);
}

// A WAVE file of the given chunks.
inline QByteArray waveFile(const QByteArray &chunks)
{
    return riffChunk("RIFF", uint32_t(chunks.size() + 4), "WAVE" + chunks);
}

} // namespace talvoro::testing
