// A column of short texts (a bar's time as written, a cell a parameter
// reads) held in one buffer: a bar costs its bytes, and 4 more only once
// the texts differ in length (times written alike, as nearly every file
// writes them, need no offsets at all).
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel::tool {

class TextColumn {
public:
    // The most bytes a column holds: the ends are 32-bit.
    static constexpr size_t kMaxBytes = std::numeric_limits<uint32_t>::max();

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    size_t bytes() const { return bytes_.size(); }
    std::string_view operator[](size_t k) const {
        if (ends_.empty()) return std::string_view(bytes_.data() + k * width_, width_);
        const size_t start = k == 0 ? 0 : ends_[k - 1];
        return std::string_view(bytes_.data() + start, ends_[k] - start);
    }
    std::string_view front() const { return (*this)[0]; }
    std::string_view back() const { return (*this)[count_ - 1]; }

    // Throws std::length_error past kMaxBytes (the caller says which file).
    void push_back(std::string_view text) {
        if (text.size() > kMaxBytes - bytes_.size()) throw std::length_error("text column over 4 GiB");
        if (count_ == 0 && ends_.empty()) width_ = text.size();
        if (ends_.empty() && text.size() != width_) {
            // The first text of another length: from here on each keeps its end.
            ends_.reserve(std::max(ends_capacity_, count_ + 1));
            for (size_t k = 1; k <= count_; ++k) ends_.push_back(static_cast<uint32_t>(k * width_));
        }
        bytes_.append(text);
        if (!ends_.empty() || text.size() != width_) ends_.push_back(static_cast<uint32_t>(bytes_.size()));
        ++count_;
    }
    void clear() {
        bytes_.clear();
        ends_.clear();
        count_ = 0;
        width_ = 0;
    }
    // Room for `texts` texts of `total` bytes, so that a long column is not
    // copied as it grows.
    void reserve(size_t texts, size_t total) {
        bytes_.reserve(std::min(total, kMaxBytes));
        ends_capacity_ = texts;
        if (!ends_.empty()) ends_.reserve(texts);
    }

    // Drops the first `count` texts (at most size()).
    void EraseFront(size_t count) {
        count = std::min(count, count_);
        if (count == 0) return;
        if (ends_.empty()) {
            bytes_.erase(0, count * width_);
        } else {
            const uint32_t shift = ends_[count - 1];
            bytes_.erase(0, shift);
            ends_.erase(ends_.begin(), ends_.begin() + static_cast<std::ptrdiff_t>(count));
            for (uint32_t& end : ends_) end -= shift;
        }
        count_ -= count;
    }

    // The texts in reverse order, in place.
    void Reverse() {
        if (ends_.empty()) {
            for (size_t a = 0, b = count_ == 0 ? 0 : count_ - 1; a < b; ++a, --b)
                std::swap_ranges(bytes_.begin() + static_cast<std::ptrdiff_t>(a * width_),
                                 bytes_.begin() + static_cast<std::ptrdiff_t>((a + 1) * width_),
                                 bytes_.begin() + static_cast<std::ptrdiff_t>(b * width_));
            return;
        }
        // Reversing all bytes reverses the order of the texts and each
        // text's bytes; the second pass puts each text's bytes right again.
        std::reverse(bytes_.begin(), bytes_.end());
        const uint32_t total = static_cast<uint32_t>(bytes_.size());
        // The new k-th text is the old (n-1-k)-th: it ends where that one started.
        std::reverse(ends_.begin(), ends_.end());
        for (size_t k = 0; k < count_; ++k) ends_[k] = total - (k + 1 < count_ ? ends_[k + 1] : 0);
        for (size_t k = 0; k < count_; ++k) {
            const size_t start = k == 0 ? 0 : ends_[k - 1];
            std::reverse(bytes_.begin() + static_cast<std::ptrdiff_t>(start),
                         bytes_.begin() + static_cast<std::ptrdiff_t>(ends_[k]));
        }
    }
    // The texts in the order given (each position once).
    void Permute(const std::vector<size_t>& order) {
        TextColumn sorted;
        sorted.reserve(order.size(), bytes_.size());
        for (size_t k : order) sorted.push_back((*this)[k]);
        std::swap(*this, sorted);
    }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;
        const_iterator(const TextColumn* column, size_t k) : column_(column), k_(k) {}
        std::string_view operator*() const { return (*column_)[k_]; }
        const_iterator& operator++() {
            ++k_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator was = *this;
            ++k_;
            return was;
        }
        bool operator==(const const_iterator& other) const { return k_ == other.k_; }
        bool operator!=(const const_iterator& other) const { return k_ != other.k_; }

    private:
        const TextColumn* column_;
        size_t k_;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, count_); }

    std::vector<std::string> Strings() const { return std::vector<std::string>(begin(), end()); }

private:
    std::string bytes_;
    std::vector<uint32_t> ends_;  // end of each text in bytes_; empty while all have width_ bytes
    size_t count_ = 0;
    size_t width_ = 0;
    size_t ends_capacity_ = 0;
};

}  // namespace tarvel::tool
