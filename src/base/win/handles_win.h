// One owner per kind of Windows handle, each released in its destructor.
#pragma once
#include <windows.h>
#include <objbase.h>
#include <propidl.h>

#include <utility>

namespace quillon {

// Kernel handles; both null and INVALID_HANDLE_VALUE mean "none".
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : h_(h) {}
    UniqueHandle(UniqueHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& o) noexcept {
        if (this != &o) reset(std::exchange(o.h_, nullptr));
        return *this;
    }
    ~UniqueHandle() { reset(); }
    HANDLE get() const { return h_; }
    HANDLE* put() {
        reset();
        return &h_;
    }
    explicit operator bool() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    void reset(HANDLE h = nullptr) {
        if (*this) CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_ = nullptr;
};

class FindHandle {
public:
    explicit FindHandle(HANDLE h) : h_(h) {}
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    ~FindHandle() {
        if (h_ != INVALID_HANDLE_VALUE) FindClose(h_);
    }
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

class RegistryKey {
public:
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() {
        if (key_) RegCloseKey(key_);
    }
    HKEY get() const { return key_; }
    HKEY* put() { return &key_; }

private:
    HKEY key_ = nullptr;
};

template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (p_) p_->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T** put() { return &p_; }
    void** put_void() { return reinterpret_cast<void**>(&p_); }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

class PropVariant {
public:
    PropVariant() { PropVariantInit(&v_); }
    PropVariant(const PropVariant&) = delete;
    PropVariant& operator=(const PropVariant&) = delete;
    ~PropVariant() { PropVariantClear(&v_); }
    PROPVARIANT* get() { return &v_; }
    void clear() { PropVariantClear(&v_); }

private:
    PROPVARIANT v_;
};

// A user's environment from CreateEnvironmentBlock. userenv.dll is loaded at run time, so the
// owner keeps the DestroyEnvironmentBlock that matches the call that made the block.
class EnvironmentBlock {
public:
    using Destroy = BOOL WINAPI(void*);
    EnvironmentBlock() = default;
    EnvironmentBlock(const EnvironmentBlock&) = delete;
    EnvironmentBlock& operator=(const EnvironmentBlock&) = delete;
    ~EnvironmentBlock() { reset(); }
    void* get() const { return block_; }
    void reset(void* block = nullptr, Destroy* destroy = nullptr) {
        if (block_ && destroy_) destroy_(block_);
        block_ = block;
        destroy_ = destroy;
    }

private:
    void* block_ = nullptr;
    Destroy* destroy_ = nullptr;
};

// Memory that a Windows call hands over for LocalFree (FormatMessage, CommandLineToArgvW).
template <typename T>
class LocalMemory {
public:
    explicit LocalMemory(T p = nullptr) : p_(p) {}
    LocalMemory(const LocalMemory&) = delete;
    LocalMemory& operator=(const LocalMemory&) = delete;
    ~LocalMemory() {
        if (p_) LocalFree(reinterpret_cast<HLOCAL>(p_));
    }
    T get() const { return p_; }
    T* put() { return &p_; }

private:
    T p_;
};

}  // namespace quillon
