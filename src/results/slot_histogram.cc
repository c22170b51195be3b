#include "results/slot_histogram.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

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

HWY_BEFORE_NAMESPACE();
namespace kwz {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128

void countSlotsVectors(const std::uint8_t* bytes, std::size_t size, std::int64_t* byValue, std::size_t values) {
    countSlotsPlain({bytes, size}, {byValue, values});
}

#else

// Values counted by comparing: each costs a compare and a subtraction per
// vector, so beyond this many the plain loop's one increment a slot wins.
constexpr std::size_t kMostComparedValues = 64;
// Byte counters wrap after 255 matches: at most this many vectors a round.
constexpr std::size_t kVectorsPerRound = 255;
constexpr std::size_t kKeyBytes = 16 * 1024;
// A slot's key: its low byte when its high byte is 0, else 255, which is
// above every compared value. So each slot becomes one byte lane.
constexpr std::uint8_t kNoValue = 255;

template <class D>
std::size_t storeKeys(D d, const std::uint8_t* bytes, std::size_t vectors, std::uint8_t* keys) {
    const std::size_t lanes = hn::Lanes(d);
    const hn::Repartition<std::uint16_t, D> d16;
    const auto highest = hn::Set(d16, kNoValue);
    // Each slot capped at 255 has 0 as its high byte: its low byte is its key.
    const auto capped = [&](const std::uint8_t* at) {
        return hn::BitCast(d, hn::Min(hn::BitCast(d16, hn::LoadU(d, at)), highest));
    };
    for (std::size_t v = 0; v < vectors; ++v) {
        const auto first = capped(bytes + 2 * lanes * v);
        const auto second = capped(bytes + 2 * lanes * v + lanes);
        hn::Store(hn::ConcatEven(d, second, first), d, keys + lanes * v);
    }
    return vectors * lanes;
}

template <class D>
std::int64_t sumOfLanes(D, hn::Vec<D> counters) {
    const hn::Repartition<std::uint64_t, D> d64;
    return static_cast<std::int64_t>(hn::GetLane(hn::SumOfLanes(d64, hn::SumsOf8(counters))));
}

// One more in each lane where `match` holds.
template <class D, class V, class M>
HWY_INLINE V countWhere(D d, V counter, M match) {
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    // A subtraction under the mask: turning the mask into a vector first
    // made this form slower than AVX2 on processors that split 512-bit work.
    (void)d;
    return V{_mm512_mask_sub_epi8(counter.raw, match.raw, counter.raw, _mm512_set1_epi8(-1))};
#else
    return hn::Sub(counter, hn::VecFromMask(d, match));
#endif
}

// Adds the keys equal to each value below `values`, four values a pass so
// every key loaded serves four compares.
template <class D>
void countKeys(D d, const std::uint8_t* keys, std::size_t vectors, std::int64_t* byValue, std::size_t values) {
    const std::size_t lanes = hn::Lanes(d);
    for (std::size_t value = 0; value < values; value += 4) {
        const auto v0 = hn::Set(d, static_cast<std::uint8_t>(value));
        const auto v1 = hn::Set(d, static_cast<std::uint8_t>(value + 1));
        const auto v2 = hn::Set(d, static_cast<std::uint8_t>(value + 2));
        const auto v3 = hn::Set(d, static_cast<std::uint8_t>(value + 3));
        auto c0 = hn::Zero(d), c1 = hn::Zero(d), c2 = hn::Zero(d), c3 = hn::Zero(d);
        for (std::size_t v = 0; v < vectors; ++v) {
            const auto key = hn::Load(d, keys + lanes * v);
            c0 = countWhere(d, c0, hn::Eq(key, v0));
            c1 = countWhere(d, c1, hn::Eq(key, v1));
            c2 = countWhere(d, c2, hn::Eq(key, v2));
            c3 = countWhere(d, c3, hn::Eq(key, v3));
        }
        // Values past the last one compare against keys of other values and are dropped here.
        byValue[value] += sumOfLanes(d, c0);
        if (value + 1 < values) byValue[value + 1] += sumOfLanes(d, c1);
        if (value + 2 < values) byValue[value + 2] += sumOfLanes(d, c2);
        if (value + 3 < values) byValue[value + 3] += sumOfLanes(d, c3);
    }
}

void countSlotsVectors(const std::uint8_t* bytes, std::size_t size, std::int64_t* byValue, std::size_t values) {
    const hn::ScalableTag<std::uint8_t> d;
    const std::size_t lanes = hn::Lanes(d);
    if (values > kMostComparedValues || lanes * 2 > kKeyBytes) {
        countSlotsPlain({bytes, size}, {byValue, values});
        return;
    }
    HWY_ALIGN std::uint8_t keys[kKeyBytes];
    const std::size_t vectorsPerRound = std::min(kVectorsPerRound, kKeyBytes / lanes);
    std::size_t done = 0;
    for (;;) {
        const std::size_t vectors = std::min(vectorsPerRound, (size - done) / (2 * lanes));
        if (vectors == 0) break;
        storeKeys(d, bytes + done, vectors, keys);
        countKeys(d, keys, vectors, byValue, values);
        done += vectors * 2 * lanes;
    }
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
