// Arrays with inaccessible pages around them, to prove that a call touches
// nothing outside the arrays the record describes.
//
// Each array lies in pages of its own between two PROT_NONE guard pages,
// flush against one of them (the other end sits in the unused part of its
// page, which is filled with a canary pattern and checked afterwards). Any
// access just past the flush end faults at once; a write just past the other
// end spoils the canary. Inputs can be sealed read-only, so that writing to
// the host's bars or parameters faults too. A fault inside a guard page or a
// sealed array is reported with the array's name before the process dies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace tarvel::testing {

enum class GuardSide {
    After,   // the array ends where the guard page after it starts
    Before,  // the array starts where the guard page before it ends
};

class GuardedBytes {
public:
    GuardedBytes(size_t bytes, GuardSide side, const char* label);
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    void* data() const { return data_; }
    size_t size() const { return bytes_; }
    // Makes the array read-only (host inputs).
    void Seal();
    // True when the unused part of the array's pages still holds the canary.
    bool CanaryIntact() const;
    const std::string& label() const { return label_; }

private:
    unsigned char* mapping_ = nullptr;
    size_t mapping_size_ = 0;
    unsigned char* pages_ = nullptr;  // the accessible pages
    size_t pages_size_ = 0;
    unsigned char* data_ = nullptr;
    size_t bytes_ = 0;
    std::string label_;
};

template <typename T>
class GuardedArray {
public:
    GuardedArray(size_t count, GuardSide side, const char* label)
        : bytes_(count * sizeof(T), side, label), count_(count) {}
    T* data() const { return static_cast<T*>(bytes_.data()); }
    size_t size() const { return count_; }
    T& operator[](size_t k) const { return data()[k]; }
    void Seal() { bytes_.Seal(); }
    bool CanaryIntact() const { return bytes_.CanaryIntact(); }
    const std::string& label() const { return bytes_.label(); }

private:
    GuardedBytes bytes_;
    size_t count_;
};

}  // namespace tarvel::testing
