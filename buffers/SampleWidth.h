#pragma once
// Reading, writing and converting single integer audio samples and strided runs
// of them between the four container widths: 8 bits (unsigned, zero line 127),
// 16 bits, packed 24 bits (three bytes, no fourth) and 32 bits, all signed
// little-endian apart from 8 bits. No pointer needs any alignment.
//
// The strided routines advance the source and the destination pointer by their
// own stride in bytes after every sample, so one channel of interleaved frames
// is processed in place without gathering it first. Strides must be at least 1
// and counts positive; otherwise nothing is written. Every routine may be
// called on any thread and keeps no state.
#include <cstdint>

#include "platform/VectorLibrary.h"

namespace qv {

// The signed value of three little-endian bytes, sign taken from bit 23.
std::int32_t ReadSample24(const void* p);

// Stores the low 24 bits of value, and sets bit 23 as well when value is
// negative. Values in -8388608 .. 8388607 read back unchanged; outside that
// range only the low 23 bits and the sign survive, so 8388608 and -16777216
// both store 00 00 80.
void WriteSample24(std::int32_t value, void* p);

// Converts count samples of srcBits to dstBits (each 8, 16, 24 or 32). Widths
// scale by the ratio of their positive full scales, truncated toward zero; 8
// to/from 16 and 32 bits use the linear range maps of the scaling primitives.
// Results outside the destination range (the extreme negative codes and 8-bit
// 255 to 24 bits) saturate to it. Equal widths and unknown widths do nothing.
void ConvertSampleFormat(const void* src, int srcBits, int srcStride, void* dst, int dstBits, int dstStride,
                         int count);

// width x height packed 24-bit samples to floats of the same value.
void Sample24ToSingle(const void* src, int srcStride, float* dst, int dstStride, IppiSize region);

// width x height signed 32-bit samples to floats (nearest float).
void Int32ToSingle(const std::int32_t* src, int srcStride, float* dst, int dstStride, IppiSize region);

}  // namespace qv
