#include "results/slot_histogram.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

// Compiled once per vector target the processor family offers; the best
// one present is chosen when the program first counts, by the compiler's
// own processor check: the vector library's run-time dispatch lives in its
// shared library, whose load alone (a timer calibration) costs more than a
// small board's whole count. Elsewhere the build's own target is the one
// form: NEON is part of every aarch64, and Windows does not keep the
// stack aligned for the wide registers' spills.
#if defined(__x86_64__) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#define KWZ_CHOOSE_AT_RUN_TIME 1
#include <cpuid.h>
#else
#define HWY_COMPILE_ONLY_STATIC 1
#endif
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "results/slot_histogram.cc"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

// The forms with 512-bit registers and mask registers (any width up to 512).
#define KWZ_AVX512 (HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3)

HWY_BEFORE_NAMESPACE();
namespace kwz {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128

void countSlotsVectors(const std::uint8_t* bytes, std::size_t size, std::int64_t* byValue, std::size_t values) {
    countSlotsPlain({bytes, size}, {byValue, values});
}

#else

// Beyond this many values the plain loop's one increment a slot wins (a
// byte key holds at most 255 of them).
#if KWZ_AVX512
constexpr std::size_t kMostVectorValues = 255;
#else
constexpr std::size_t kMostVectorValues = 64;
#endif
// Byte counters wrap after 255 matches: at most this many vectors a round.
constexpr std::size_t kVectorsPerRound = 255;
// A slot's key: its low byte when its high byte is 0, else 255, which is
// above every compared value. So each slot becomes one byte lane.
constexpr std::uint8_t kNoValue = 255;
using Bytes = hn::ScalableTag<std::uint8_t>;

// Up to this many values one pass of compares costs less than the bit
// planes' fixed work (measured for each form; Arm's is assumed like SSE4's).
#if KWZ_AVX512
constexpr std::size_t kMostValuesByComparing = 2;
#elif HWY_TARGET == HWY_AVX2
constexpr std::size_t kMostValuesByComparing = 11;
#else
constexpr std::size_t kMostValuesByComparing = 3;
#endif
// Values counted in one pass over the slots, each with a counter kept in a
// register: the wider register files hold more of them.
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL || HWY_TARGET == HWY_NEON
constexpr std::size_t kValuesPerPass = 12;
#else
constexpr std::size_t kValuesPerPass = 6;
#endif

// Two vectors of slots, each capped at 255 (so its high byte is 0), as one
// vector of their low bytes. Lanes may come out in another order: a count
// does not care.
#if HWY_ARCH_X86
// Signed saturation is exact for slots already capped at 255.
HWY_INLINE __m128i packedBytes(__m128i first, __m128i second) { return _mm_packus_epi16(first, second); }
#if HWY_TARGET <= HWY_AVX2
HWY_INLINE __m256i packedBytes(__m256i first, __m256i second) { return _mm256_packus_epi16(first, second); }
#endif
#if KWZ_AVX512
HWY_INLINE __m512i packedBytes(__m512i first, __m512i second) { return _mm512_packus_epi16(first, second); }
#endif
#endif

template <class D, class V16>
HWY_INLINE hn::Vec<D> narrowed(D d, V16 first, V16 second) {
#if HWY_ARCH_X86
    (void)d;
    return hn::Vec<D>{packedBytes(first.raw, second.raw)};
#else
    return hn::ConcatEven(d, hn::BitCast(d, second), hn::BitCast(d, first));
#endif
}

// The keys of the 2 * Lanes(d) slots at `at`.
template <class D>
HWY_INLINE hn::Vec<D> keysAt(D d, const std::uint8_t* at) {
    const hn::Repartition<std::uint16_t, D> d16;
    const auto highest = hn::Set(d16, kNoValue);
    const auto first = hn::Min(hn::BitCast(d16, hn::LoadU(d, at)), highest);
    const auto second = hn::Min(hn::BitCast(d16, hn::LoadU(d, at + hn::Lanes(d))), highest);
    return narrowed(d, first, second);
}

template <class D>
std::int64_t sumOfLanes(D, hn::Vec<D> counters) {
    const hn::Repartition<std::uint64_t, D> d64;
    return static_cast<std::int64_t>(hn::GetLane(hn::SumOfLanes(d64, hn::SumsOf8(counters))));
}

#if KWZ_AVX512
// A subtraction under the mask: turning the mask into a vector first made
// this form slower than AVX2 on processors that split 512-bit work.
HWY_INLINE __m512i plusOneWhere(__m512i counter, __mmask64 match) {
    return _mm512_mask_sub_epi8(counter, match, counter, _mm512_set1_epi8(-1));
}
HWY_INLINE __m256i plusOneWhere(__m256i counter, __mmask32 match) {
    return _mm256_mask_sub_epi8(counter, match, counter, _mm256_set1_epi8(-1));
}
HWY_INLINE __m128i plusOneWhere(__m128i counter, __mmask16 match) {
    return _mm_mask_sub_epi8(counter, match, counter, _mm_set1_epi8(-1));
}
#endif

// One more in each lane where `match` holds.
template <class D, class V, class M>
HWY_INLINE V countWhere(D d, V counter, M match) {
#if KWZ_AVX512
    (void)d;
    return V{plusOneWhere(counter.raw, match.raw)};
#else
    return hn::Sub(counter, hn::VecFromMask(d, match));
#endif
}

// Adds the slots equal to each of the values first to first + sizeof...(I)
// - 1, one pass over the slots: each key is formed once for them all and
// compared while still in a register.
template <class D, std::size_t... I>
HWY_INLINE void countPass(D d, const std::uint8_t* bytes, std::size_t vectors, std::int64_t* byValue, std::size_t first,
                          std::index_sequence<I...>) {
    const std::size_t step = 2 * hn::Lanes(d);
    const hn::Vec<D> wanted[] = {hn::Set(d, static_cast<std::uint8_t>(first + I))...};
    for (std::size_t done = 0; done < vectors;) {
        const std::size_t round = std::min(kVectorsPerRound, vectors - done);
        hn::Vec<D> counters[] = {(static_cast<void>(I), hn::Zero(d))...};
        const std::uint8_t* at = bytes + step * done;
        for (std::size_t v = 0; v < round; ++v, at += step) {
            const auto key = keysAt(d, at);
            ((counters[I] = countWhere(d, counters[I], hn::Eq(key, wanted[I]))), ...);
        }
        ((byValue[first + I] += sumOfLanes(d, counters[I])), ...);
        done += round;
    }
}

// A pass for the `count` values from `first`, with exactly as many counters.
template <class D, std::size_t Most>
void countPassOf(D d, const std::uint8_t* bytes, std::size_t vectors, std::int64_t* byValue, std::size_t first,
                 std::size_t count) {
    if constexpr (Most > 1) {
        if (count < Most) return countPassOf<D, Most - 1>(d, bytes, vectors, byValue, first, count);
    }
    countPass(d, bytes, vectors, byValue, first, std::make_index_sequence<Most>());
}

// Compares every slot against all values: for so few values one pass of
// compares costs less than the bit planes' fixed work.
void countByComparing(const std::uint8_t* bytes, std::size_t vectors, std::int64_t* byValue, std::size_t values) {
    const Bytes d;
    for (std::size_t first = 0; first < values && vectors > 0; first += kValuesPerPass) {
        const std::size_t count = std::min(kValuesPerPass, values - first);
        countPassOf<decltype(d), kValuesPerPass>(d, bytes, vectors, byValue, first, count);
    }
}

// Counting by bit planes: each slot becomes a lane with one bit set for its
// value (none when it is no value counted in this pass), and carry-save
// adders sum those lanes bit by bit; only every 16th vector's carries are
// counted out. The cost per slot grows with each 8 or 16 values, not with
// each value.
constexpr std::size_t kValuesPerGroup = 16;  // one table lookup's reach
constexpr std::size_t kValuesPerPlane = 8;
constexpr std::size_t kInputsPerStep = 16;
constexpr std::size_t kPlaneKeyBytes = 16 * 1024;

#if KWZ_AVX512
template <int Table>
HWY_INLINE __m512i ternary(__m512i a, __m512i b, __m512i c) {
    return _mm512_ternarylogic_epi32(a, b, c, Table);
}
template <int Table>
HWY_INLINE __m256i ternary(__m256i a, __m256i b, __m256i c) {
    return _mm256_ternarylogic_epi32(a, b, c, Table);
}
template <int Table>
HWY_INLINE __m128i ternary(__m128i a, __m128i b, __m128i c) {
    return _mm_ternarylogic_epi32(a, b, c, Table);
}
#endif

// high:low = a + b + c, bit by bit.
template <class V>
HWY_INLINE void carrySave(V& high, V& low, V a, V b, V c) {
#if KWZ_AVX512
    high = V{ternary<0xE8>(a.raw, b.raw, c.raw)};  // the majority
    low = V{ternary<0x96>(a.raw, b.raw, c.raw)};   // the odd ones
#else
    const V either = hn::Xor(a, b);
    high = hn::OrAnd(hn::And(a, b), either, c);
    low = hn::Xor(either, c);
#endif
}

// Adds weight times the lanes with each bit set to the counts of the
// values that bit stands for.
template <class D>
HWY_INLINE void countBits(D d, hn::Vec<D> plane, std::int64_t weight, std::int64_t* byValue, std::size_t bits) {
    using Lane = hn::TFromD<D>;
    for (std::size_t bit = 0; bit < bits; ++bit) {
        const auto set = hn::TestBit(plane, hn::Set(d, static_cast<Lane>(1u << bit)));
        byValue[bit] += weight * static_cast<std::int64_t>(hn::CountTrue(d, set));
    }
}

// Counts the values of the low `bits` bits of lanes of `inputs` vectors
// (a multiple of kInputsPerStep), each lane with at most one bit set.
template <class D, class Input>
HWY_INLINE void sumBitPlanes(D d, std::size_t inputs, const Input& input, std::int64_t* byValue, std::size_t bits) {
    using V = hn::Vec<D>;
    V ones = hn::Zero(d), twos = ones, fours = ones, eights = ones;
    V twosA, twosB, foursA, foursB, eightsA, eightsB, sixteens;
    for (std::size_t v = 0; v < inputs; v += kInputsPerStep) {
        carrySave(twosA, ones, ones, input(v), input(v + 1));
        carrySave(twosB, ones, ones, input(v + 2), input(v + 3));
        carrySave(foursA, twos, twos, twosA, twosB);
        carrySave(twosA, ones, ones, input(v + 4), input(v + 5));
        carrySave(twosB, ones, ones, input(v + 6), input(v + 7));
        carrySave(foursB, twos, twos, twosA, twosB);
        carrySave(eightsA, fours, fours, foursA, foursB);
        carrySave(twosA, ones, ones, input(v + 8), input(v + 9));
        carrySave(twosB, ones, ones, input(v + 10), input(v + 11));
        carrySave(foursA, twos, twos, twosA, twosB);
        carrySave(twosA, ones, ones, input(v + 12), input(v + 13));
        carrySave(twosB, ones, ones, input(v + 14), input(v + 15));
        carrySave(foursB, twos, twos, twosA, twosB);
        carrySave(eightsB, fours, fours, foursA, foursB);
        carrySave(sixteens, eights, eights, eightsA, eightsB);
        countBits(d, sixteens, 16, byValue, bits);
    }
    countBits(d, eights, 8, byValue, bits);
    countBits(d, fours, 4, byValue, bits);
    countBits(d, twos, 2, byValue, bits);
    countBits(d, ones, 1, byValue, bits);
}

#if KWZ_AVX512
// With a shift per 16-bit lane, each slot is its own bit's index: 1 << slot
// is 0 for every slot of 16 and above (a negative one too), so no keys are
// formed; 16 values a pass.
void countByBitPlanes(const std::uint8_t* bytes, std::size_t vectors, std::int64_t* byValue, std::size_t values) {
    const hn::ScalableTag<std::uint16_t> d16;
    const std::size_t inputs = vectors * 2 / kInputsPerStep * kInputsPerStep;
    const auto one = hn::Set(d16, std::uint16_t{1});
    for (std::size_t first = 0; first < values; first += 16) {
        const auto offset = hn::Set(d16, static_cast<std::uint16_t>(first));
        const auto input = [&](std::size_t v) {
            const auto slots = hn::LoadU(d16, reinterpret_cast<const std::uint16_t*>(bytes) + hn::Lanes(d16) * v);
            return hn::Vec<decltype(d16)>{_mm512_sllv_epi16(one.raw, hn::Sub(slots, offset).raw)};
        };
        sumBitPlanes(d16, inputs, input, byValue + first, std::min<std::size_t>(16, values - first));
    }
    const std::size_t done = inputs / 2;
    countByComparing(bytes + 4 * hn::Lanes(d16) * done, vectors - done, byValue, values);
}

#else
// Elsewhere a byte lookup turns each key into a byte with one bit set,
// 8 values a byte.

// The keys of values first to first + 15 as lookup indexes 0 to 15, every
// other key as one the lookup turns into 0 (its top bit set on x86, 16 or
// more on Arm, both elsewhere).
template <class D>
HWY_INLINE hn::Vec<D> groupIndexes(D d, hn::Vec<D> keys, std::size_t first) {
    const auto shifted = first == 0 ? keys : hn::Sub(keys, hn::Set(d, static_cast<std::uint8_t>(first)));
#if HWY_ARCH_X86
    return hn::SaturatedAdd(shifted, hn::Set(d, std::uint8_t{0x70}));
#elif HWY_ARCH_ARM
    return shifted;
#else
    const auto flag = hn::Set(d, std::uint8_t{0x70});
    return hn::Xor(hn::SaturatedAdd(shifted, flag), flag);
#endif
}

template <class D>
void storeGroupIndexes(D d, const std::uint8_t* bytes, std::size_t vectors, std::size_t first, std::uint8_t* indexes) {
    const std::size_t lanes = hn::Lanes(d);
    for (std::size_t v = 0; v < vectors; ++v) {
        hn::Store(groupIndexes(d, keysAt(d, bytes + 2 * lanes * v), first), d, indexes + lanes * v);
    }
}

// One byte of bits for the values plane * 8 to plane * 8 + 7 of the group
// the stored indexes were made for.
template <class D>
void countPlane(D d, const std::uint8_t* indexes, std::size_t vectors, std::size_t plane, std::int64_t* byValue,
                std::size_t bits) {
    const std::size_t lanes = hn::Lanes(d);
    HWY_ALIGN std::uint8_t table[16] = {};
    for (std::size_t bit = 0; bit < kValuesPerPlane; ++bit) {
        table[plane * kValuesPerPlane + bit] = static_cast<std::uint8_t>(1u << bit);
    }
    const auto bitOf = hn::LoadDup128(d, table);
    sumBitPlanes(
        d, vectors, [&](std::size_t v) { return hn::TableLookupBytesOr0(bitOf, hn::Load(d, indexes + lanes * v)); },
        byValue, bits);
}

// Each group of 16 values: its keys stored as lookup indexes once, then one
// pass over them for each 8 values.
void countByBitPlanes(const std::uint8_t* bytes, std::size_t vectors, std::int64_t* byValue, std::size_t values) {
    const Bytes d;
    const std::size_t lanes = hn::Lanes(d);
    HWY_ALIGN std::uint8_t indexes[kPlaneKeyBytes];
    const std::size_t chunk = kPlaneKeyBytes / lanes / kInputsPerStep * kInputsPerStep;
    std::size_t done = 0;
    while (vectors - done >= kInputsPerStep) {
        const std::size_t count = std::min(chunk, (vectors - done) / kInputsPerStep * kInputsPerStep);
        for (std::size_t first = 0; first < values; first += kValuesPerGroup) {
            storeGroupIndexes(d, bytes + 2 * lanes * done, count, first, indexes);
            const std::size_t end = std::min(values, first + kValuesPerGroup);
            for (std::size_t from = first; from < end; from += kValuesPerPlane) {
                countPlane(d, indexes, count, (from - first) / kValuesPerPlane, byValue + from,
                           std::min(kValuesPerPlane, end - from));
            }
        }
        done += count;
    }
    countByComparing(bytes + 2 * lanes * done, vectors - done, byValue, values);
}

#endif

void countSlotsVectors(const std::uint8_t* bytes, std::size_t size, std::int64_t* byValue, std::size_t values) {
    const Bytes d;
    if (values > kMostVectorValues || hn::Lanes(d) * kInputsPerStep > kPlaneKeyBytes) {
        countSlotsPlain({bytes, size}, {byValue, values});
        return;
    }
    const std::size_t step = 2 * hn::Lanes(d);
    const std::size_t vectors = size / step;
    if (values <= kMostValuesByComparing) {
        countByComparing(bytes, vectors, byValue, values);
    } else {
        countByBitPlanes(bytes, vectors, byValue, values);
    }
    const std::size_t done = vectors * step;
    countSlotsPlain({bytes + done, size - done}, {byValue, values});
}

#endif

}  // namespace HWY_NAMESPACE
}  // namespace kwz
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kwz {

namespace {

using CountFunction = void (*)(const std::uint8_t*, std::size_t, std::int64_t*, std::size_t);

struct VectorForm {
    std::int64_t target;
    CountFunction count;
    bool (*present)();
};

bool always() { return true; }

#ifdef KWZ_CHOOSE_AT_RUN_TIME
// Every extension the form's code was compiled for (the compiler may use
// any of them), each also enabled by the system for its registers.
bool hasSsse3() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") && __builtin_cpu_supports("ssse3");
}
bool hasSse4() {
    return hasSsse3() && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2") &&
           __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("aes");
}
// Asked of the processor directly: clang's processor check has no name for it.
bool hasF16c() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C) != 0;
}
bool hasAvx2() {
    return hasSse4() && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma") &&
           hasF16c();
}
bool hasAvx512() {
    return hasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
}
#endif

// Best first; the last, the build's own target, runs everywhere.
const VectorForm kForms[] = {
#ifdef KWZ_CHOOSE_AT_RUN_TIME
#if (HWY_TARGETS & HWY_AVX3) && HWY_STATIC_TARGET != HWY_AVX3
    {HWY_AVX3, &N_AVX3::countSlotsVectors, &hasAvx512},
#endif
#if (HWY_TARGETS & HWY_AVX2) && HWY_STATIC_TARGET != HWY_AVX2
    {HWY_AVX2, &N_AVX2::countSlotsVectors, &hasAvx2},
#endif
#if (HWY_TARGETS & HWY_SSE4) && HWY_STATIC_TARGET != HWY_SSE4
    {HWY_SSE4, &N_SSE4::countSlotsVectors, &hasSse4},
#endif
#if (HWY_TARGETS & HWY_SSSE3) && HWY_STATIC_TARGET != HWY_SSSE3
    {HWY_SSSE3, &N_SSSE3::countSlotsVectors, &hasSsse3},
#endif
#endif
    {HWY_STATIC_TARGET, &HWY_STATIC_DISPATCH(countSlotsVectors), &always},
};

const VectorForm& bestForm() {
    static const VectorForm& best =
        *std::find_if(std::begin(kForms), std::end(kForms), [](const VectorForm& form) { return form.present(); });
    return best;
}

}  // namespace

void countSlots(std::span<const std::uint8_t> bytes, std::span<std::int64_t> byValue) {
    if (byValue.empty()) return;
    bestForm().count(bytes.data(), bytes.size(), byValue.data(), byValue.size());
}

void countSlotsPlain(std::span<const std::uint8_t> bytes, std::span<std::int64_t> byValue) {
    const std::size_t values = byValue.size();
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Negative values read as 32768 and above, past every counter.
        const std::size_t value = bytes[i] | (static_cast<std::size_t>(bytes[i + 1]) << 8);
        if (value < values) ++byValue[value];
    }
}

std::vector<SlotCountingTarget> slotCountingTargets() {
    std::vector<SlotCountingTarget> targets;
    for (std::size_t i = 0; i < std::size(kForms); ++i) {
        if (kForms[i].present()) targets.push_back({hwy::TargetName(kForms[i].target), i});
    }
    return targets;
}

void countSlotsOn(const SlotCountingTarget& target, std::span<const std::uint8_t> bytes,
                  std::span<std::int64_t> byValue) {
    if (byValue.empty()) return;
    kForms[target.form].count(bytes.data(), bytes.size(), byValue.data(), byValue.size());
}

}  // namespace kwz
#endif
