// The handle owners: put() and reset() release what was held, and a move hands the handle over
// without closing it.
#include "base/win/handles_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <type_traits>
#include <utility>
#include <vector>

namespace quillon {
namespace {

// True when an owner can be moved without throwing but never copied, so that only one owner at a
// time closes a given handle.
template <typename Owner>
constexpr bool kMovesOnly = std::is_nothrow_move_constructible_v<Owner>&& std::is_nothrow_move_assignable_v<Owner> &&
                            !std::is_copy_constructible_v<Owner> && !std::is_copy_assignable_v<Owner>;
// Checked at compile time; EnvironmentBlock and LocalMemory get no run-time test below, so this is
// their only check.
static_assert(kMovesOnly<UniqueHandle> && kMovesOnly<FindHandle> && kMovesOnly<RegistryKey> &&
              kMovesOnly<LocalMemory<wchar_t*>> && kMovesOnly<EnvironmentBlock> && kMovesOnly<ComPtr<IUnknown>> &&
              kMovesOnly<PropVariant>);

// GetHandleInformation fails on a closed handle, so false here shows the owner closed it.
bool is_open(HANDLE handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags);
}

// A manual-reset, unsignalled, unnamed event serves as a cheap real handle to watch being closed.
HANDLE new_event() {
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

TEST(UniqueHandle, PutResetAndTheDestructorCloseWhatWasHeld) {
    const HANDLE first = new_event();
    UniqueHandle owner(first);
    // put() closes the held event before handing out its slot, emptied, for a call to fill.
    HANDLE* slot = owner.put();
    EXPECT_FALSE(is_open(first));
    EXPECT_EQ(*slot, nullptr);
    EXPECT_FALSE(owner);

    *slot = new_event();
    const HANDLE second = owner.get();
    ASSERT_TRUE(is_open(second));
    owner.reset();
    EXPECT_FALSE(is_open(second));

    const HANDLE third = new_event();
    { UniqueHandle scoped(third); }
    EXPECT_FALSE(is_open(third));
}

TEST(UniqueHandle, AMoveHandsTheHandleOverAndClosesOnlyTheTargetsOld) {
    const HANDLE kept = new_event();
    const HANDLE replaced = new_event();
    UniqueHandle source(kept);
    UniqueHandle target(replaced);

    // Move assignment closes the target's own handle, takes the source's handle and leaves the
    // source empty.
    target = std::move(source);
    EXPECT_FALSE(is_open(replaced));
    EXPECT_TRUE(is_open(kept));
    EXPECT_EQ(target.get(), kept);
    EXPECT_FALSE(source);

    UniqueHandle constructed(std::move(target));
    EXPECT_EQ(constructed.get(), kept);
    EXPECT_FALSE(target);
    EXPECT_TRUE(is_open(kept));

    // release() gives up ownership without closing, so whoever takes the returned handle must
    // close it.
    const HANDLE released = constructed.release();
    EXPECT_FALSE(constructed);
    EXPECT_TRUE(is_open(released));
    UniqueHandle(released).reset(released);  // taking the held value again keeps it open
    EXPECT_FALSE(is_open(released));         // and the temporary's end closes it
}

TEST(UniqueHandle, BothKindsOfNoneAreEmpty) {
    EXPECT_FALSE(UniqueHandle());
    // UniqueHandle treats both nullptr and INVALID_HANDLE_VALUE as no handle, while FindHandle is
    // shown empty when default-made or given nullptr.
    EXPECT_FALSE(UniqueHandle(INVALID_HANDLE_VALUE));
    EXPECT_FALSE(FindHandle());
    EXPECT_FALSE(FindHandle(nullptr));
    UniqueHandle event(new_event());
    EXPECT_TRUE(event);
}

TEST(RegistryKey, PutClosesTheKeyItHeld) {
    RegistryKey key;
    // The key is created under the current user if missing, so the test needs no setup.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\handles-test", 0, nullptr, 0, KEY_READ, nullptr, key.put(),
                              nullptr),
              ERROR_SUCCESS);
    const HKEY first = key.get();
    ASSERT_EQ(RegQueryInfoKeyW(first, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);

    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.put()), ERROR_SUCCESS);
    // The first key was closed before the second open, which may then reuse its value.
    if (key.get() != first) {
        EXPECT_EQ(RegQueryInfoKeyW(first, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr),
                  ERROR_INVALID_HANDLE);
    }
    // The moved key stays open in its new owner, and the source reads as empty.
    RegistryKey moved(std::move(key));
    EXPECT_EQ(RegQueryInfoKeyW(moved.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_FALSE(key);
}

// A COM object that counts its references.
class Counted : public IUnknown {
public:
    // Starts at 1, like a newly made COM object, and Release never deletes, since the objects live
    // on the stack.
    ULONG references = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
};

TEST(ComPtr, PutReleasesTheOldObjectAndAMoveKeepsTheReference) {
    Counted first, second;
    ComPtr<IUnknown> pointer;
    *pointer.put() = &first;
    *pointer.put_void() = &second;
    // The second put() released first, taking it from 1 to 0, and second stays at 1 because put()
    // does not AddRef what is written into it.
    EXPECT_EQ(first.references, 0u);
    EXPECT_EQ(second.references, 1u);

    ComPtr<IUnknown> moved(std::move(pointer));
    EXPECT_EQ(second.references, 1u);
    EXPECT_EQ(moved.get(), &second);
    EXPECT_FALSE(pointer);
    // Assigning an empty pointer releases the one held.
    moved = ComPtr<IUnknown>();
    EXPECT_EQ(second.references, 0u);
}

TEST(PropVariant, PutAndResetFreeTheValueAndAMoveHandsItOver) {
    Counted first, second;
    PropVariant value;
    value.put()->vt = VT_UNKNOWN;
    value.get()->punkVal = &first;

    // The test expects put() to clear the VT_UNKNOWN value, which releases its object, and to
    // leave VT_EMPTY behind.
    PROPVARIANT* slot = value.put();
    EXPECT_EQ(first.references, 0u);
    EXPECT_EQ(slot->vt, VT_EMPTY);

    slot->vt = VT_UNKNOWN;
    slot->punkVal = &second;
    // The move takes the value without an AddRef and leaves the source VT_EMPTY.
    PropVariant moved(std::move(value));
    EXPECT_EQ(second.references, 1u);
    EXPECT_EQ(value.get()->vt, VT_EMPTY);
    EXPECT_EQ(moved.get()->punkVal, &second);

    PropVariant target;
    target = std::move(moved);
    EXPECT_EQ(second.references, 1u);
    // reset() clears the value, dropping second's only reference.
    target.reset();
    EXPECT_EQ(second.references, 0u);
}

}  // namespace
}  // namespace quillon
