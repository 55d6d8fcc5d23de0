// Owned arrays of plain values in the library's own storage: a failed
// allocation is an answer (false), never an exception, and every block goes
// through mem_alloc so that the fault walk reaches it.
#ifndef ASTRADA_PLATFORM_ARRAY_H
#define ASTRADA_PLATFORM_ARRAY_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <type_traits>

#include "platform/memory.h"

namespace astrada {

template <class T>
class Array {
    static_assert(std::is_trivially_copyable<T>::value, "plain values only");

public:
    Array() = default;
    ~Array() { mem_free(data_); }
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;
    Array(Array&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    Array& operator=(Array&& other) noexcept {
        if (this != &other) {
            mem_free(data_);
            data_ = other.data_;
            size_ = other.size_;
            capacity_ = other.capacity_;
            other.data_ = nullptr;
            other.size_ = other.capacity_ = 0;
        }
        return *this;
    }

    // Exactly n elements, their values undefined (zeroed: all bytes 0); what
    // was held is let go first.
    bool allocate(size_t n, bool zeroed = false) {
        release();
        if (n == 0) return true;
        data_ = static_cast<T*>(
            mem_alloc_array(n, sizeof(T), zeroed));  // NOLINT(bugprone-sizeof-expression): T may be a pointer
        if (!data_) return false;
        size_ = capacity_ = n;
        return true;
    }
    // n elements, each value.
    bool assign(size_t n, const T& value) {
        if (!allocate(n)) return false;
        for (size_t i = 0; i < n; ++i) data_[i] = value;
        return true;
    }
    void release() {
        mem_free(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

    // Room for n elements in all, the present ones kept.
    bool reserve(size_t n) {
        if (n <= capacity_) return true;
        if (n > SIZE_MAX / sizeof(T)) return false;
        T* grown = static_cast<T*>(mem_alloc(n * sizeof(T)));
        if (!grown) return false;
        if (size_) memcpy(grown, data_, size_ * sizeof(T));
        mem_free(data_);
        data_ = grown;
        capacity_ = n;
        return true;
    }
    bool push_back(const T& value) {
        if (size_ == capacity_ && !reserve(capacity_ < 8 ? 8 : capacity_ * 2)) return false;
        data_[size_++] = value;
        return true;
    }
    // Grows or shrinks the count; new elements are undefined.
    bool resize(size_t n) {
        if (n > capacity_ && !reserve(n)) return false;
        size_ = n;
        return true;
    }
    void clear() { size_ = 0; }
    void swap(Array& other) noexcept {
        T* d = data_;
        data_ = other.data_;
        other.data_ = d;
        const size_t s = size_, c = capacity_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.size_ = s;
        other.capacity_ = c;
    }
    void pop_back() { --size_; }

    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    size_t bytes() const { return capacity_ * sizeof(T); }
    // Hands the block over; the array is empty after.
    T* take() {
        T* d = data_;
        data_ = nullptr;
        size_ = capacity_ = 0;
        return d;
    }

private:
    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace astrada

#endif
