#include "recording/i420_conversion.hpp"

#include <immintrin.h>

namespace kelvo {

namespace {

// BT.601 limited range in 1/128 steps; the same weights in both loops, so both give the same
// bytes.
constexpr int kYb = 13, kYg = 64, kYr = 33;
constexpr int kUb = 56, kUg = -37, kUr = -19;
constexpr int kVb = -9, kVg = -47, kVr = 56;

std::uint8_t lumaOf(const std::uint8_t* p) {
  return static_cast<std::uint8_t>(((kYb * p[0] + kYg * p[1] + kYr * p[2] + 64) >> 7) + 16);
}

std::uint8_t chromaOf(int b, int g, int r, int wb, int wg, int wr) {
  return static_cast<std::uint8_t>(((wb * b + wg * g + wr * r + 64) >> 7) + 128);
}

// The pavgb rounding of the vector loop: rows first, then neighbours.
int mean(int a, int b) {
  return (a + b + 1) >> 1;
}

// Pixels [from, width) of a row pair (`below` may be `above`), one chroma sample per pair of
// columns.
void convertTail(const std::uint8_t* above, const std::uint8_t* below, int from, int width,
                 std::uint8_t* yAbove, std::uint8_t* yBelow, std::uint8_t* u, std::uint8_t* v) {
  for (int x = from; x < width; ++x) {
    yAbove[x] = lumaOf(above + 4 * x);
    if (yBelow) yBelow[x] = lumaOf(below + 4 * x);
  }
  for (int x = from; x < width; x += 2) {
    const int right = x + 1 < width ? x + 1 : x;
    int c[3];
    for (int k = 0; k < 3; ++k) {
      c[k] = mean(mean(above[4 * x + k], below[4 * x + k]),
                  mean(above[4 * right + k], below[4 * right + k]));
    }
    u[x / 2] = chromaOf(c[0], c[1], c[2], kUb, kUg, kUr);
    v[x / 2] = chromaOf(c[0], c[1], c[2], kVb, kVg, kVr);
  }
}

#if defined(__x86_64__)
#define KELVO_AVX2 __attribute__((target("avx2")))

KELVO_AVX2 __m256i load(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Luma of 16 pixels, in order.
KELVO_AVX2 __m128i luma16(__m256i first, __m256i second) {
  const __m256i weights = _mm256_set1_epi32(kYb | kYg << 8 | kYr << 16);
  // Per pixel (b·wb + g·wg, r·wr): each lane holds four pixels of `first`, then four of
  // `second`.
  const __m256i sums = _mm256_hadd_epi16(_mm256_maddubs_epi16(first, weights),
                                         _mm256_maddubs_epi16(second, weights));
  const __m256i luma = _mm256_add_epi16(
      _mm256_srli_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(64)), 7), _mm256_set1_epi16(16));
  const __m256i packed = _mm256_packus_epi16(luma, luma);
  return _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
}

KELVO_AVX2 __m256i chromaWeights(int wb, int wg, int wr) {
  return _mm256_set1_epi32((wb & 0xff) | (wg & 0xff) << 8 | (wr & 0xff) << 16);
}

// Two rows of 16 pixels each: 32 luma samples, 8 of U and of V.
KELVO_AVX2 void convert16(const std::uint8_t* above, const std::uint8_t* below,
                          std::uint8_t* yAbove, std::uint8_t* yBelow, std::uint8_t* u,
                          std::uint8_t* v) {
  const __m256i a0 = load(above), a1 = load(above + 32);
  const __m256i b0 = load(below), b1 = load(below + 32);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(yAbove), luma16(a0, a1));
  if (yBelow) _mm_storeu_si128(reinterpret_cast<__m128i*>(yBelow), luma16(b0, b1));

  const __m256 rows0 = _mm256_castsi256_ps(_mm256_avg_epu8(a0, b0));
  const __m256 rows1 = _mm256_castsi256_ps(_mm256_avg_epu8(a1, b1));
  // Even and odd pixels side by side: lane 0 holds pairs 0, 1, 4, 5; lane 1 pairs 2, 3, 6, 7.
  const __m256i pairs = _mm256_avg_epu8(
      _mm256_castps_si256(_mm256_shuffle_ps(rows0, rows1, _MM_SHUFFLE(2, 0, 2, 0))),
      _mm256_castps_si256(_mm256_shuffle_ps(rows0, rows1, _MM_SHUFFLE(3, 1, 3, 1))));
  const __m256i sums = _mm256_hadd_epi16(_mm256_maddubs_epi16(pairs, chromaWeights(kUb, kUg, kUr)),
                                         _mm256_maddubs_epi16(pairs, chromaWeights(kVb, kVg, kVr)));
  const __m256i chroma = _mm256_add_epi16(
      _mm256_srai_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(64)), 7), _mm256_set1_epi16(128));
  const __m256i packed = _mm256_packus_epi16(chroma, chroma);
  // Bytes: U of pairs 0 1 4 5, 2 3 6 7, then V the same; put in order.
  const __m128i grouped = _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
  const __m128i ordered = _mm_shuffle_epi8(
      grouped, _mm_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(u), ordered);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(v), _mm_srli_si128(ordered, 8));
}

// The pixels of a row pair the vector loop converted.
KELVO_AVX2 int convertVectors(const std::uint8_t* above, const std::uint8_t* below, int width,
                              std::uint8_t* yAbove, std::uint8_t* yBelow, std::uint8_t* u,
                              std::uint8_t* v) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    convert16(above + 4 * x, below + 4 * x, yAbove + x, yBelow ? yBelow + x : nullptr, u + x / 2,
              v + x / 2);
  }
  return x;
}

bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

void convertBgrxToI420(const std::uint8_t* bgrx, std::size_t stride, int width, int rows,
                       const I420Planes& into) {
  for (int y = 0; y < rows; y += 2) {
    const std::uint8_t* above = bgrx + static_cast<std::size_t>(y) * stride;
    const bool pair = y + 1 < rows;
    const std::uint8_t* below = pair ? above + stride : above;
    std::uint8_t* yAbove = into.y + y * into.yStride;
    std::uint8_t* yBelow = pair ? yAbove + into.yStride : nullptr;
    std::uint8_t* u = into.u + (y / 2) * into.uvStride;
    std::uint8_t* v = into.v + (y / 2) * into.uvStride;
    int done = 0;
#if defined(__x86_64__)
    if (hasAvx2()) done = convertVectors(above, below, width, yAbove, yBelow, u, v);
#endif
    convertTail(above, below, done, width, yAbove, yBelow, u, v);
  }
}

}  // namespace kelvo
