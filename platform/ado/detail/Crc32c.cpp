// CRC-32C (Castagnoli) of the record-set file: the CRC instruction in three
// lanes, sixteen-block folding with carry-less multiplies where the processor
// has AVX-512 ones, a table eight bytes at a time elsewhere. All give the same
// value (checked against a bit-at-a-time reference in RecordsetFile_test).
#include <cstring>

#include "platform/ado/RecordsetFile.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ADODB {

namespace {

struct Crc32cTable {
  uint32_t t[8][256];
  Crc32cTable() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0x82F63B78u & (0u - (c & 1u)));
      t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
      for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  }
};

uint32_t Crc32cSoftware(const uint8_t* p, size_t n, uint32_t crc) {
  static const Crc32cTable table;
  const auto& t = table.t;
  while (n >= 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    v ^= crc;
    crc = t[7][v & 0xFF] ^ t[6][(v >> 8) & 0xFF] ^ t[5][(v >> 16) & 0xFF] ^ t[4][(v >> 24) & 0xFF] ^
          t[3][(v >> 32) & 0xFF] ^ t[2][(v >> 40) & 0xFF] ^ t[1][(v >> 48) & 0xFF] ^ t[0][v >> 56];
    p += 8;
    n -= 8;
  }
  while (n--) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
  return crc;
}

#if defined(__x86_64__)
// The CRC register after `a` is followed by as many zero bits as `b` stands
// for: a * b modulo the polynomial, bit 31 being x^0 (bits reflected).
uint32_t MultiplyModPoly(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t m = 1u << 31; m != 0; m >>= 1) {
    if (a & m) product ^= b;
    b = (b & 1) ? (b >> 1) ^ 0x82F63B78u : b >> 1;
  }
  return product;
}

// x^bits modulo the polynomial.
uint32_t PowerOfX(uint64_t bits) {
  uint32_t result = 1u << 31, power = 1u << 30;  // x^0, x^1
  for (; bits != 0; bits >>= 1) {
    if (bits & 1) result = MultiplyModPoly(result, power);
    power = MultiplyModPoly(power, power);
  }
  return result;
}

// `crc` moved past the zero bytes that `k` stands for (k = x^(8 * bytes - 33)):
// the carry-less product is crc * k * x, and the CRC instruction over it
// multiplies by x^32 and reduces.
__attribute__((target("sse4.2,pclmul"))) uint32_t ShiftedPast(uint32_t crc, uint32_t k) {
  const __m128i product = _mm_clmulepi64_si128(_mm_cvtsi32_si128(static_cast<int>(crc)),
                                               _mm_cvtsi32_si128(static_cast<int>(k)), 0);
  return static_cast<uint32_t>(_mm_crc32_u64(0, static_cast<uint64_t>(_mm_cvtsi128_si64(product))));
}

__attribute__((target("sse4.2,pclmul"))) uint32_t Crc32cHardware(const uint8_t* p, size_t n,
                                                                 uint32_t crc) {
  // Three lanes at once (the instruction's latency is three times its
  // throughput), joined by shifting the earlier lanes' registers past the
  // later lanes. Short lanes keep the reads one stream that the hardware
  // prefetches (8 KiB lanes ran at half the speed on memory out of the cache).
  constexpr size_t kLane = 256;
  static const uint32_t kPast1 = PowerOfX(8 * kLane - 33), kPast2 = PowerOfX(16 * kLane - 33);
  while (n >= 3 * kLane) {
    uint64_t c0 = crc, c1 = 0, c2 = 0;
    for (size_t i = 0; i < kLane; i += 8) {
      uint64_t v0, v1, v2;
      std::memcpy(&v0, p + i, 8);
      std::memcpy(&v1, p + kLane + i, 8);
      std::memcpy(&v2, p + 2 * kLane + i, 8);
      c0 = _mm_crc32_u64(c0, v0);
      c1 = _mm_crc32_u64(c1, v1);
      c2 = _mm_crc32_u64(c2, v2);
    }
    crc = ShiftedPast(static_cast<uint32_t>(c0), kPast2) ^
          ShiftedPast(static_cast<uint32_t>(c1), kPast1) ^ static_cast<uint32_t>(c2);
    p += 3 * kLane;
    n -= 3 * kLane;
  }
  uint64_t c = crc;
  while (n >= 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    c = _mm_crc32_u64(c, v);
    p += 8;
    n -= 8;
  }
  uint32_t c32 = static_cast<uint32_t>(c);
  while (n--) c32 = _mm_crc32_u8(c32, *p++);
  return c32;
}
// Sixteen 16-byte blocks at once, each folded forward past the 256 bytes that
// follow it by carry-less multiplies (AVX-512), then folded into one block
// whose CRC the instruction gives. Folding the block's first 8 bytes past d
// bytes multiplies by x^(8d + 31), its last 8 by x^(8d - 33) (see ShiftedPast).
constexpr size_t kWideMin = 1024;

#define NUBRA_CRC_WIDE __attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.2")))

NUBRA_CRC_WIDE inline __m128i Fold16(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

NUBRA_CRC_WIDE inline __m512i Fold256(__m512i x, __m512i k, const uint8_t* next) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00),
                                   _mm512_clmulepi64_epi128(x, k, 0x11), _mm512_loadu_si512(next),
                                   0x96);  // a ^ b ^ c
}

NUBRA_CRC_WIDE __m128i FoldConstants(size_t bytes) {
  return _mm_set_epi64x(PowerOfX(8 * bytes - 33), PowerOfX(8 * bytes + 31));
}

// `n` >= kWideMin.
NUBRA_CRC_WIDE uint32_t Crc32cWide(const uint8_t* p, size_t n, uint32_t crc) {
  static const __m128i k16 = FoldConstants(16);
  static const __m512i k256 = _mm512_maskz_broadcast_i32x4(0xFFFF, FoldConstants(256));
  __m512i x[4] = {
      _mm512_xor_si512(_mm512_loadu_si512(p),
                       _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc)))),
      _mm512_loadu_si512(p + 64), _mm512_loadu_si512(p + 128), _mm512_loadu_si512(p + 192)};
  p += 256;
  n -= 256;
  for (; n >= 256; p += 256, n -= 256)
    for (int i = 0; i < 4; ++i) x[i] = Fold256(x[i], k256, p + 64 * i);
  // (The masked extracts: GCC 12 warns of the plain ones reading an undefined register.)
  __m128i acc = _mm512_maskz_extracti32x4_epi32(0xF, x[0], 0);
  for (int i = 0; i < 4; ++i) {
    if (i) acc = _mm_xor_si128(Fold16(acc, k16), _mm512_maskz_extracti32x4_epi32(0xF, x[i], 0));
    acc = _mm_xor_si128(Fold16(acc, k16), _mm512_maskz_extracti32x4_epi32(0xF, x[i], 1));
    acc = _mm_xor_si128(Fold16(acc, k16), _mm512_maskz_extracti32x4_epi32(0xF, x[i], 2));
    acc = _mm_xor_si128(Fold16(acc, k16), _mm512_maskz_extracti32x4_epi32(0xF, x[i], 3));
  }
  for (; n >= 16; p += 16, n -= 16)
    acc = _mm_xor_si128(Fold16(acc, k16), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  uint64_t c = _mm_crc32_u64(0, static_cast<uint64_t>(_mm_cvtsi128_si64(acc)));
  c = _mm_crc32_u64(c, static_cast<uint64_t>(_mm_extract_epi64(acc, 1)));
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    c = _mm_crc32_u64(c, v);
  }
  uint32_t c32 = static_cast<uint32_t>(c);
  while (n--) c32 = _mm_crc32_u8(c32, *p++);
  return c32;
}
#endif

}  // namespace

bool ProcessorHas(Crc32cWay way) {
#if defined(__x86_64__)
  static const bool hw = __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul");
  static const bool wide = hw && __builtin_cpu_supports("avx512f") &&
                           __builtin_cpu_supports("avx512vl") &&
                           __builtin_cpu_supports("vpclmulqdq");
#else
  constexpr bool hw = false, wide = false;
#endif
  switch (way) {
    case Crc32cWay::kTable:
      return true;
    case Crc32cWay::kCrcInstruction:
      return hw;
    case Crc32cWay::kWideFolding:
      return wide;
  }
  return false;
}

uint32_t Crc32cBy(Crc32cWay way, std::span<const uint8_t> bytes, uint32_t crc) {
  crc = ~crc;
#if defined(__x86_64__)
  if (way == Crc32cWay::kWideFolding && bytes.size() >= kWideMin)
    return ~Crc32cWide(bytes.data(), bytes.size(), crc);
  if (way != Crc32cWay::kTable) return ~Crc32cHardware(bytes.data(), bytes.size(), crc);
#endif
  return ~Crc32cSoftware(bytes.data(), bytes.size(), crc);
}

uint32_t Crc32c(std::span<const uint8_t> bytes, uint32_t crc) {
  static const Crc32cWay fastest = ProcessorHas(Crc32cWay::kWideFolding) ? Crc32cWay::kWideFolding
                                   : ProcessorHas(Crc32cWay::kCrcInstruction)
                                       ? Crc32cWay::kCrcInstruction
                                       : Crc32cWay::kTable;
  return Crc32cBy(fastest, bytes, crc);
}

}  // namespace ADODB
