// The one shape of every cache of the activity screens: the answer of a
// rule for the last reads it was given. A rule that is memoised takes one
// struct, everything it reads, and the memo compares that struct as a
// whole, bit for bit (a zero's sign and a NaN's payload included), so a
// rule that starts reading one more value has to add it to its struct, and
// with it to the key: it cannot silently take an answer worked out for
// other reads.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tarvel {

template <typename Reads, typename Answer>
struct Memo {
    bool known;
    Reads reads;
    Answer answer;
};

// Reads are made of 32-bit words (floats, bar numbers, flags as int32_t):
// no padding, so their bytes are their fields.
template <typename Reads>
inline constexpr bool kComparableReads =
    std::is_trivially_copyable_v<Reads> && alignof(Reads) == alignof(uint32_t) && sizeof(Reads) % sizeof(uint32_t) == 0;

// Word by word, without a branch or a call (a call to memcmp costs the flat
// stretches more than the memo saves them).
template <typename Reads>
bool SameReads(const Reads& a, const Reads& b) {
    static_assert(kComparableReads<Reads>, "reads of 32-bit words only");
    using Words = std::array<uint32_t, sizeof(Reads) / sizeof(uint32_t)>;
    const Words x = std::bit_cast<Words>(a), y = std::bit_cast<Words>(b);
    uint32_t differ = 0;
    for (size_t k = 0; k < x.size(); ++k) differ |= x[k] ^ y[k];
    return differ == 0;
}

template <typename Reads, typename Answer>
void Forget(Memo<Reads, Answer>& memo) {
    memo.known = false;
}

// rule(reads), or the memo's answer when it was given the same reads last.
template <typename Reads, typename Answer, typename Rule>
const Answer& Recall(Memo<Reads, Answer>& memo, const Reads& reads, Rule rule) {
    if (memo.known && SameReads(memo.reads, reads)) return memo.answer;
    memo.answer = rule(reads);
    memo.reads = reads;
    memo.known = true;
    return memo.answer;
}

}  // namespace tarvel
