#pragma once
// Whole pages straight from the system: for caches that fill large blocks a little at a time, and for
// secrets that must stay out of swap and core dumps.
#include <cstddef>
#include <new>

namespace postern::platform {

// Zero-filled memory of at least bytes, its pages present from the start (no fault on first touch);
// nullptr when the system has none to give.
void* AllocatePages(size_t bytes);
// Gives back memory of AllocatePages; bytes as asked for. nullptr is allowed.
void FreePages(void* memory, size_t bytes);

// Zero-filled pages for secrets: kept in memory (never written to swap, where the system allows the
// lock) and left out of core dumps. nullptr when the system has none to give.
void* AllocateSecretPages(size_t bytes);
// Wipes and gives back memory of AllocateSecretPages; bytes as asked for. nullptr is allowed.
void FreeSecretPages(void* memory, size_t bytes);

// An allocator of secret pages (one allocation, one mapping), for containers that hold a secret.
template <class T> struct SecretAllocator {
    using value_type = T;
    SecretAllocator() = default;
    template <class U> SecretAllocator(const SecretAllocator<U>&) {}
    T* allocate(size_t count) {
        void* memory = AllocateSecretPages(count * sizeof(T));
        if (memory == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, size_t count) { FreeSecretPages(memory, count * sizeof(T)); }
    template <class U> bool operator==(const SecretAllocator<U>&) const { return true; }
};

// One object of T in secret pages of its own, value-initialised, wiped when it goes.
template <class T> class SecretBox {
public:
    SecretBox() : object_(new (Memory()) T{}) {}
    ~SecretBox() {
        object_->~T();
        FreeSecretPages(object_, sizeof(T));
    }
    SecretBox(const SecretBox&) = delete;
    SecretBox& operator=(const SecretBox&) = delete;

    T& operator*() const { return *object_; }
    T* operator->() const { return object_; }

private:
    static void* Memory() {
        void* memory = AllocateSecretPages(sizeof(T));
        if (memory == nullptr)
            throw std::bad_alloc();
        return memory;
    }
    T* object_;
};

} // namespace postern::platform
