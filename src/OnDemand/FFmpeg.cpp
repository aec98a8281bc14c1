// FFmpeg's functions that the audio conversion calls, opened on first use.
#include "OnDemand/Library.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

// Turns its argument into a string literal. It needs the macro below as a go-between, because #
// does not expand its operand: used directly on LIBAVFORMAT_VERSION_MAJOR it would give that name
// and not the number.
#define ONDEMAND_TEXT(value) #value
// Here major is expanded before it reaches ONDEMAND_TEXT, and the adjacent literals merge:
// "avformat" with major 61 becomes "libavformat.so.61". The name must be a string literal for this
// to work.
#define ONDEMAND_SONAME(name, major) "lib" name ".so." ONDEMAND_TEXT(major)

namespace ondemand {

// The static is constructed on the first call and shared afterwards. Its file name carries the
// major version of the headers used for the build, because callers access FFmpeg structs by the
// layout of those headers.
Library &ffmpegFormats()
{
    static Library library(ONDEMAND_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR));
    return library;
}

Library &ffmpegCodecs()
{
    static Library library(ONDEMAND_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR));
    return library;
}

Library &ffmpegResampling()
{
    static Library library(ONDEMAND_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR));
    return library;
}

Library &ffmpegUtilities()
{
    static Library library(ONDEMAND_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR));
    return library;
}

} // namespace ondemand

using ondemand::ffmpegCodecs;
using ondemand::ffmpegFormats;
using ondemand::ffmpegResampling;
using ondemand::ffmpegUtilities;

extern "C" {

// libavformat
int avformat_open_input(AVFormatContext **context, const char *url, const AVInputFormat *format, AVDictionary **options)
{
    // The wrapper has FFmpeg's own name and C linkage, so callers include the usual headers and
    // link to this definition instead. Its signature has to match the header's declaration; the
    // same holds for the wrappers below.
    return ONDEMAND_FUNCTION(ffmpegFormats(), avformat_open_input)(context, url, format, options);
}

int avformat_find_stream_info(AVFormatContext *context, AVDictionary **options)
{
    return ONDEMAND_FUNCTION(ffmpegFormats(), avformat_find_stream_info)(context, options);
}

// Returns a stream index, or a negative error code, so 0 is a valid result.
int av_find_best_stream(AVFormatContext *context, enum AVMediaType type, int wanted, int related,
                        const AVCodec **decoder, int flags)
{
    return ONDEMAND_FUNCTION(ffmpegFormats(), av_find_best_stream)(context, type, wanted, related, decoder, flags);
}

// Each packet read successfully must be released with av_packet_unref before the next read, or its
// data leaks.
int av_read_frame(AVFormatContext *context, AVPacket *packet)
{
    return ONDEMAND_FUNCTION(ffmpegFormats(), av_read_frame)(context, packet);
}

// Takes the address of the pointer, since FFmpeg also sets it to null; the other free functions
// here that take a double pointer do likewise.
void avformat_close_input(AVFormatContext **context)
{
    ONDEMAND_FUNCTION(ffmpegFormats(), avformat_close_input)(context);
}

// libavcodec
AVPacket *av_packet_alloc(void)
{
    return ONDEMAND_FUNCTION(ffmpegCodecs(), av_packet_alloc)();
}

void av_packet_free(AVPacket **packet)
{
    ONDEMAND_FUNCTION(ffmpegCodecs(), av_packet_free)(packet);
}

void av_packet_unref(AVPacket *packet)
{
    ONDEMAND_FUNCTION(ffmpegCodecs(), av_packet_unref)(packet);
}

AVCodecContext *avcodec_alloc_context3(const AVCodec *codec)
{
    return ONDEMAND_FUNCTION(ffmpegCodecs(), avcodec_alloc_context3)(codec);
}

void avcodec_free_context(AVCodecContext **context)
{
    ONDEMAND_FUNCTION(ffmpegCodecs(), avcodec_free_context)(context);
}

int avcodec_open2(AVCodecContext *context, const AVCodec *codec, AVDictionary **options)
{
    return ONDEMAND_FUNCTION(ffmpegCodecs(), avcodec_open2)(context, codec, options);
}

// Belongs between avcodec_alloc_context3 and avcodec_open2, so that the decoder opens with the
// stream's parameters.
int avcodec_parameters_to_context(AVCodecContext *context, const AVCodecParameters *parameters)
{
    return ONDEMAND_FUNCTION(ffmpegCodecs(), avcodec_parameters_to_context)(context, parameters);
}

int avcodec_send_packet(AVCodecContext *context, const AVPacket *packet)
{
    return ONDEMAND_FUNCTION(ffmpegCodecs(), avcodec_send_packet)(context, packet);
}

// One packet can yield several frames or none, so call this repeatedly after each send until it
// returns an error code; EAGAIN then just means more input is needed.
int avcodec_receive_frame(AVCodecContext *context, AVFrame *frame)
{
    return ONDEMAND_FUNCTION(ffmpegCodecs(), avcodec_receive_frame)(context, frame);
}

// libswresample
int swr_alloc_set_opts2(struct SwrContext **context, AVChannelLayout *outLayout, enum AVSampleFormat outFormat,
                        int outRate, AVChannelLayout *inLayout, enum AVSampleFormat inFormat, int inRate,
                        int logOffset, void *logContext)
{
    return ONDEMAND_FUNCTION(ffmpegResampling(), swr_alloc_set_opts2)(context, outLayout, outFormat, outRate, inLayout,
                                                                      inFormat, inRate, logOffset, logContext);
}

// Takes effect only between swr_alloc_set_opts2 and swr_init, because the mix is prepared during
// initialisation.
int swr_set_matrix(struct SwrContext *context, const double *matrix, int stride)
{
    return ONDEMAND_FUNCTION(ffmpegResampling(), swr_set_matrix)(context, matrix, stride);
}

int swr_init(struct SwrContext *context)
{
    return ONDEMAND_FUNCTION(ffmpegResampling(), swr_init)(context);
}

int swr_convert(struct SwrContext *context, uint8_t **out, int outCount, const uint8_t **in, int inCount)
{
    return ONDEMAND_FUNCTION(ffmpegResampling(), swr_convert)(context, out, outCount, in, inCount);
}

// Gives an upper bound that includes samples still buffered in the resampler, which suits sizing
// the output for swr_convert.
int swr_get_out_samples(struct SwrContext *context, int inSamples)
{
    return ONDEMAND_FUNCTION(ffmpegResampling(), swr_get_out_samples)(context, inSamples);
}

void swr_free(struct SwrContext **context)
{
    ONDEMAND_FUNCTION(ffmpegResampling(), swr_free)(context);
}

// libavutil
void av_channel_layout_default(AVChannelLayout *layout, int channels)
{
    ONDEMAND_FUNCTION(ffmpegUtilities(), av_channel_layout_default)(layout, channels);
}

AVFrame *av_frame_alloc(void)
{
    return ONDEMAND_FUNCTION(ffmpegUtilities(), av_frame_alloc)();
}

void av_frame_free(AVFrame **frame)
{
    ONDEMAND_FUNCTION(ffmpegUtilities(), av_frame_free)(frame);
}

// Drops the frame's buffers but keeps the frame for reuse; av_frame_free releases both.
void av_frame_unref(AVFrame *frame)
{
    ONDEMAND_FUNCTION(ffmpegUtilities(), av_frame_unref)(frame);
}

// Sets the level for the whole process, not for one context.
void av_log_set_level(int level)
{
    ONDEMAND_FUNCTION(ffmpegUtilities(), av_log_set_level)(level);
}

int av_strerror(int error, char *text, size_t size)
{
    return ONDEMAND_FUNCTION(ffmpegUtilities(), av_strerror)(error, text, size);
}

int av_dict_set(AVDictionary **dictionary, const char *key, const char *value, int flags)
{
    return ONDEMAND_FUNCTION(ffmpegUtilities(), av_dict_set)(dictionary, key, value, flags);
}

// Also needed after avformat_open_input, which leaves unused options in the dictionary for the
// caller to free.
void av_dict_free(AVDictionary **dictionary)
{
    ONDEMAND_FUNCTION(ffmpegUtilities(), av_dict_free)(dictionary);
}

// Limits the size of a single block from FFmpeg's allocator, not the total, and applies to the
// whole process.
void av_max_alloc(size_t max)
{
    ONDEMAND_FUNCTION(ffmpegUtilities(), av_max_alloc)(max);
}

} // extern "C"
