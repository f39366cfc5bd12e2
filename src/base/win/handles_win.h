// Owners of Windows handles. Every kind is one ScopedGeneric with traits that say how it is
// closed and which value means "none"; every owner moves, none copies, and put() and reset()
// always release what was held.
#pragma once
#include <objbase.h>
#include <propidl.h>
#include <windows.h>

#include <cstring>
#include <utility>

#include "base/win/system_library_win.h"

namespace quillon {

// Traits: static T invalid(); static bool is_valid(T); static void close(T) (called only for a
// valid value).
template <typename T, typename Traits>
class ScopedGeneric {
public:
    ScopedGeneric() = default;
    explicit ScopedGeneric(T value) : value_(value) {}
    ScopedGeneric(ScopedGeneric&& other) noexcept : value_(other.release()) {}
    ScopedGeneric& operator=(ScopedGeneric&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ScopedGeneric(const ScopedGeneric&) = delete;
    ScopedGeneric& operator=(const ScopedGeneric&) = delete;
    ~ScopedGeneric() { reset(); }

    T get() const { return value_; }
    explicit operator bool() const { return Traits::is_valid(value_); }

    // For a call that hands back a new value through a pointer: the old one is released first,
    // so an owner can be filled again without leaking.
    T* put() {
        reset();
        return &value_;
    }

    void reset(T value = Traits::invalid()) {
        if (value == value_) return;  // taking the same value again must not close it
        const T old = std::exchange(value_, value);
        if (Traits::is_valid(old)) Traits::close(old);
    }

    // Gives up ownership without closing.
    [[nodiscard]] T release() { return std::exchange(value_, Traits::invalid()); }

private:
    T value_ = Traits::invalid();
};

// Kernel handles; both null and INVALID_HANDLE_VALUE mean "none", since calls return either.
struct KernelHandleTraits {
    static HANDLE invalid() { return nullptr; }
    static bool is_valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    static void close(HANDLE handle) { CloseHandle(handle); }
};
using UniqueHandle = ScopedGeneric<HANDLE, KernelHandleTraits>;

struct FindHandleTraits {
    static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
    static bool is_valid(HANDLE handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
    static void close(HANDLE handle) { FindClose(handle); }
};
using FindHandle = ScopedGeneric<HANDLE, FindHandleTraits>;

struct RegistryKeyTraits {
    static HKEY invalid() { return nullptr; }
    static bool is_valid(HKEY key) { return key != nullptr; }
    static void close(HKEY key) { RegCloseKey(key); }
};
using RegistryKey = ScopedGeneric<HKEY, RegistryKeyTraits>;

// A view of a file mapping, from MapViewOfFile.
struct MappedViewTraits {
    static const void* invalid() { return nullptr; }
    static bool is_valid(const void* view) { return view != nullptr; }
    static void close(const void* view) { UnmapViewOfFile(view); }
};
using MappedView = ScopedGeneric<const void*, MappedViewTraits>;

// Memory that a Windows call hands over for LocalFree (FormatMessage, CommandLineToArgvW).
template <typename T>
struct LocalMemoryTraits {
    static T invalid() { return nullptr; }
    static bool is_valid(T memory) { return memory != nullptr; }
    static void close(T memory) { LocalFree(reinterpret_cast<HLOCAL>(memory)); }
};
template <typename T>
using LocalMemory = ScopedGeneric<T, LocalMemoryTraits<T>>;

// A user's environment from CreateEnvironmentBlock. userenv.dll is not a known DLL, so it is
// loaded from System32 at run time, by the code that made the block as by this one.
struct EnvironmentBlockTraits {
    static void* invalid() { return nullptr; }
    static bool is_valid(void* block) { return block != nullptr; }
    static void close(void* block) {
        using Destroy = BOOL WINAPI(void*);
        if (auto* destroy = system_function<Destroy>(L"userenv.dll", "DestroyEnvironmentBlock")) destroy(block);
    }
};
using EnvironmentBlock = ScopedGeneric<void*, EnvironmentBlockTraits>;

template <typename T>
struct ComTraits {
    static T* invalid() { return nullptr; }
    static bool is_valid(T* object) { return object != nullptr; }
    static void close(T* object) { object->Release(); }
};

// A COM interface pointer: the same owner, with the member access and the untyped out-pointer
// that CoCreateInstance and QueryInterface take.
template <typename T>
class ComPtr : public ScopedGeneric<T*, ComTraits<T>> {
public:
    using ScopedGeneric<T*, ComTraits<T>>::ScopedGeneric;
    T* operator->() const { return this->get(); }
    void** put_void() { return reinterpret_cast<void**>(this->put()); }
};

// A PROPVARIANT is a value with parts to free rather than a handle, so it has its own small
// owner under the same rules.
class PropVariant {
public:
    PropVariant() { PropVariantInit(&value_); }
    PropVariant(PropVariant&& other) noexcept : PropVariant() { take(other); }
    PropVariant& operator=(PropVariant&& other) noexcept {
        if (this != &other) {
            reset();
            take(other);
        }
        return *this;
    }
    PropVariant(const PropVariant&) = delete;
    PropVariant& operator=(const PropVariant&) = delete;
    ~PropVariant() { reset(); }

    PROPVARIANT* get() { return &value_; }
    const PROPVARIANT* get() const { return &value_; }
    // For a call that fills the value: what was held is freed first.
    PROPVARIANT* put() {
        reset();
        return &value_;
    }
    void reset() {
        PropVariantClear(&value_);
        PropVariantInit(&value_);
    }

private:
    // A PROPVARIANT owns what it points at, so moving its bits moves the ownership.
    void take(PropVariant& other) {
        std::memcpy(&value_, &other.value_, sizeof value_);
        PropVariantInit(&other.value_);
    }

    PROPVARIANT value_;
};

}  // namespace quillon
