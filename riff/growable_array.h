#pragma once

#include <stdint.h>
#include <stdlib.h>

// An array of plain records that grows as it is appended to, in memory of
// the C heap. Allocation failure is a result (Append returns false), never a
// throw. Not copyable; moved by Swap.
template <typename T>
class GrowableArray {
public:
    GrowableArray() = default;
    ~GrowableArray() { free(items_); }
    GrowableArray(const GrowableArray&) = delete;
    GrowableArray& operator=(const GrowableArray&) = delete;

    bool Append(const T& item)
    {
        if (count_ == capacity_ && !Reserve(capacity_ < 64 ? 64 : capacity_ * 2))
            return false;
        items_[count_++] = item;
        return true;
    }

    // Room for `capacity` records in all; false when the memory cannot be had.
    bool Reserve(uint32_t capacity)
    {
        if (capacity <= capacity_)
            return true;
        if (capacity > UINT32_MAX / sizeof(T))
            return false;
        T* grown = static_cast<T*>(realloc(items_, size_t(capacity) * sizeof(T)));
        if (!grown)
            return false;
        items_ = grown;
        capacity_ = capacity;
        return true;
    }

    // `count` records, those past the old count left as memory had them.
    bool Resize(uint32_t count)
    {
        if (!Reserve(count))
            return false;
        count_ = count;
        return true;
    }

    void Clear() { count_ = 0; }
    void Swap(GrowableArray& other)
    {
        T* items = items_;
        uint32_t count = count_, capacity = capacity_;
        items_ = other.items_;
        count_ = other.count_;
        capacity_ = other.capacity_;
        other.items_ = items;
        other.count_ = count;
        other.capacity_ = capacity;
    }

    uint32_t Count() const { return count_; }
    T& operator[](uint32_t i) { return items_[i]; }
    const T& operator[](uint32_t i) const { return items_[i]; }
    T* begin() { return items_; }
    T* end() { return items_ + count_; }
    const T* begin() const { return items_; }
    const T* end() const { return items_ + count_; }

private:
    T* items_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};
