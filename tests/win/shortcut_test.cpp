// The Start-menu shortcut: saved by Wine's own shell link object and read back, and driven
// through a recording stand-in for the shell link to see every call and every failure path.
#include <objbase.h>
#include <oleauto.h>
#include <propsys.h>
#include <shlobj.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/win/error_text_win.h"
#include "base/win/file_system_win.h"
#include "install/shortcut_win.h"
#include "system_text.h"
#include "test_files.h"

namespace quillon {
namespace {

// The file that make_host_file writes and that every link must point at.
constexpr std::string_view kHostPath = "C:\\Program Files\\Quillon Host\\Quillon Host.exe";
constexpr std::string_view kDescription = "Use this PC from your iPhone, iPad or Android device";
// Expected even when the ProgramData variable points elsewhere; see the environment test below.
constexpr std::string_view kStandardShortcut =
    "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Quillon Host.lnk";

// A field stays empty when its getter fails, so a partly readable link still compares field by
// field.
struct LinkContents {
    std::string path;
    std::string working_directory;
    std::string description;
    std::string arguments;
    std::string app_user_model_id;  // empty when the link carries none
};

// Loads a saved link with the system's shell link object.
std::optional<LinkContents> read_link(std::string_view file) {
    // The result is ignored, because a thread already in the apartment still lets the calls below
    // work.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    // No shell link object means nothing to read, so the result is nullopt.
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return std::nullopt;
    IPersistFile* persist = nullptr;
    std::optional<LinkContents> contents;
    // Contents are set only when both QueryInterface and Load succeed, so a missing or unreadable
    // file gives nullopt.
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) &&
        SUCCEEDED(persist->Load(to_wide(file).c_str(), STGM_READ))) {
        // Each getter gets the buffer's full length in wide characters. SLGP_RAWPATH returns the
        // path as stored, without expanding environment strings.
        wchar_t buffer[MAX_PATH * 2];
        LinkContents c;
        if (SUCCEEDED(link->GetPath(buffer, MAX_PATH * 2, nullptr, SLGP_RAWPATH))) c.path = from_wide(buffer);
        if (SUCCEEDED(link->GetWorkingDirectory(buffer, MAX_PATH * 2))) c.working_directory = from_wide(buffer);
        if (SUCCEEDED(link->GetDescription(buffer, MAX_PATH * 2))) c.description = from_wide(buffer);
        if (SUCCEEDED(link->GetArguments(buffer, MAX_PATH * 2))) c.arguments = from_wide(buffer);
        IPropertyStore* store = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(&store)))) {
            const PROPERTYKEY id_key = {{0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}},
                                        5};
            PROPVARIANT value;
            PropVariantInit(&value);
            // Only a wide-string value counts; any other type leaves the id empty, which
            // expect_our_link accepts.
            if (SUCCEEDED(store->GetValue(id_key, &value)) && value.vt == VT_LPWSTR && value.pwszVal)
                c.app_user_model_id = from_wide(value.pwszVal);
            // Frees the string that GetValue allocated, whatever its type turned out to be.
            PropVariantClear(&value);
            store->Release();
        }
        contents = c;
    }
    // persist stays null when its QueryInterface failed, so it is released only if it was
    // obtained.
    if (persist) persist->Release();
    link->Release();
    return contents;
}

// The text the install reports when the shortcut fails; nothing when it was made.
std::optional<std::string> failure_of(const Status& made) {
    // Wrapping the Status in an optional makes a failed expectation print the error text instead
    // of a bare false.
    if (made) return std::nullopt;
    return error_text(made.error());
}

// The install's two steps, one after the other, and the flush waited for.
Status create_start_menu_shortcut(std::string_view host_path) {
    // An error from prepare or save is returned before any wait. Otherwise the flush's own Status
    // is the result, so a failed flush also fails the install.
    const Result<PreparedShortcut> prepared = prepare_start_menu_shortcut(host_path);
    if (!prepared) return prepared.error();
    BackgroundFlush flush;
    if (Status saved = save_start_menu_shortcut(*prepared, flush); !saved) return saved;
    return flush.wait();
}

// Creates the folder and a two-byte file at kHostPath so the link's target exists on disk.
void make_host_file() {
    ASSERT_TRUE(create_directories("C:\\Program Files\\Quillon Host"));
    const std::uint8_t mz[] = {'M', 'Z'};
    ASSERT_TRUE(write_whole_file(kHostPath, mz));
}

// A failed ASSERT here ends only this helper, not the calling test.
void expect_our_link(std::string_view file) {
    const auto link = read_link(file);
    ASSERT_TRUE(link) << file;
    EXPECT_EQ(link->path, kHostPath);
    EXPECT_EQ(link->working_directory, "C:\\Program Files\\Quillon Host");
    EXPECT_EQ(link->description, kDescription);
    EXPECT_EQ(link->arguments, "");
    // Wine's property store for links is a stub and keeps no AppUserModel ID; on Windows the
    // saved link carries ours. The stand-in tests below check what is handed to SetValue.
    if (!link->app_user_model_id.empty()) EXPECT_EQ(link->app_user_model_id, "com.marrowby.quillon.host");
}

// The second install overwrites the link written by the first.
TEST(Shortcut, IsSavedInTheAllUsersProgramsFolderAndReadsBack) {
    make_host_file();
    EXPECT_EQ(start_menu_shortcut_path(), kStandardShortcut);
    EXPECT_EQ(failure_of(create_start_menu_shortcut(kHostPath)), std::nullopt);
    expect_our_link(kStandardShortcut);

    // Installing again replaces the file with the same properties.
    EXPECT_EQ(failure_of(create_start_menu_shortcut(kHostPath)), std::nullopt);
    expect_our_link(kStandardShortcut);
}

// A real Programs folder exists under the other directory, so a path taken from the variable would
// succeed there and be caught by the last check.
TEST(Shortcut, ProgramDataInTheEnvironmentDoesNotMoveIt) {
    make_host_file();
    const std::string other = "C:\\Other Data";
    const std::string other_programs = other + "\\Microsoft\\Windows\\Start Menu\\Programs";
    ASSERT_TRUE(create_directories(other_programs));
    ASSERT_TRUE(SetEnvironmentVariableW(L"ProgramData", to_wide(other).c_str()));
    EXPECT_EQ(start_menu_shortcut_path(), kStandardShortcut);
    EXPECT_EQ(failure_of(create_start_menu_shortcut(kHostPath)), std::nullopt);
    expect_our_link(kStandardShortcut);
    EXPECT_FALSE(path_exists(other_programs + "\\Quillon Host.lnk"));
}

// The folder is moved aside rather than deleted. The error is the system text followed by the
// HRESULT form of ERROR_PATH_NOT_FOUND, and the starts_with check proves that the text part is not
// empty.
TEST(Shortcut, AMissingProgramsFolderIsNotCreatedAndFailsTheSave) {
    make_host_file();
    const std::string programs = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
    ASSERT_TRUE(MoveFileW(to_wide(programs).c_str(), to_wide(programs + " (away)").c_str()));

    const auto failure = failure_of(create_start_menu_shortcut(kHostPath));
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, system_text(ERROR_PATH_NOT_FOUND) + " (0x80070003)");
    EXPECT_FALSE(failure->starts_with("("));
    EXPECT_FALSE(path_exists(programs));
}

// ---- A recording stand-in for the shell link object ----

constexpr GUID kAppUserModelIdFormat = {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}};

// fail_at is matched as a prefix of the recorded call text, so "SetPath" matches "SetPath C:\...".
struct Script {
    std::string fail_at;        // the step that fails, empty for none
    HRESULT result = E_FAIL;    // what it returns
    std::wstring error_info;    // a description it leaves in the COM error information
    bool no_interface = false;  // the step is a QueryInterface that succeeds without a pointer
};

// One object serves all three interfaces and records every scripted call in order. Release never
// deletes it, since it lives on run_with_fake's stack; references must come back to 0 once the
// code under test has released every pointer it got.
class FakeLink final : public IShellLinkW, public IPropertyStore, public IPersistFile {
public:
    explicit FakeLink(Script script) : script_(std::move(script)) {}
    std::vector<std::string> calls;
    // Starts at 0 and is raised only through AddRef, so balanced use ends at 0.
    LONG references = 0;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        // IUnknown and IShellLinkW bypass step, so asking for them is never recorded and cannot be
        // scripted to fail.
        if (iid == IID_IUnknown || iid == IID_IShellLinkW) {
            *out = static_cast<IShellLinkW*>(this);
        } else if (iid == IID_IPropertyStore) {
            // A scripted failure returns its HRESULT with *out still null and takes no reference.
            if (HRESULT hr = step("QueryInterface(IPropertyStore)"); hr != S_OK) return hr;
            // Reports success with a null pointer and no AddRef; step has already returned S_OK
            // for this case.
            if (script_.no_interface && script_.fail_at == "QueryInterface(IPropertyStore)") return S_OK;
            *out = static_cast<IPropertyStore*>(this);
        } else if (iid == IID_IPersistFile) {
            if (HRESULT hr = step("QueryInterface(IPersistFile)"); hr != S_OK) return hr;
            if (script_.no_interface && script_.fail_at == "QueryInterface(IPersistFile)") return S_OK;
            *out = static_cast<IPersistFile*>(this);
        } else {
            // Unknown interfaces are refused without being recorded.
            return E_NOINTERFACE;
        }
        // Each pointer handed out holds one reference, which the code under test must release.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
    // Lets the factory record "CoCreateInstance" and fail before any interface exists.
    HRESULT created() { return step("CoCreateInstance"); }

    // IShellLinkW: the setters record; nothing else should be called.
    HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR path) override { return step("SetPath " + from_wide(path)); }
    // Recording the argument lets a run compare against kAllCalls both in order and in value.
    HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCWSTR dir) override {
        return step("SetWorkingDirectory " + from_wide(dir));
    }
    HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR text) override {
        return step("SetDescription " + from_wide(text));
    }
    // The unexpected setters record only their names, so any call to them makes the call list
    // differ.
    HRESULT STDMETHODCALLTYPE SetArguments(LPCWSTR) override { return step("SetArguments"); }
    HRESULT STDMETHODCALLTYPE SetHotkey(WORD) override { return step("SetHotkey"); }
    HRESULT STDMETHODCALLTYPE SetShowCmd(int) override { return step("SetShowCmd"); }
    HRESULT STDMETHODCALLTYPE SetIconLocation(LPCWSTR, int) override { return step("SetIconLocation"); }
    HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE) override { return step("SetIDList"); }
    HRESULT STDMETHODCALLTYPE SetRelativePath(LPCWSTR, DWORD) override { return step("SetRelativePath"); }
    // Getters are not recorded and report E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE GetPath(LPWSTR, int, WIN32_FIND_DATAW*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPWSTR, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetArguments(LPWSTR, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetHotkey(WORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetShowCmd(int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIconLocation(LPWSTR, int, int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Resolve(HWND, DWORD) override { return step("Resolve"); }

    // IPropertyStore
    HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) override {
        // Only a BSTR value is decoded, using SysStringLen for its length; any other type records
        // "vt=" and its number, so a wide-string id would not match kAllCalls.
        std::string call = "SetValue";
        if (key.fmtid == kAppUserModelIdFormat && key.pid == 5) call += " AppUserModel_ID";
        if (value.vt == VT_BSTR && value.bstrVal)
            call += " BSTR " + from_wide(std::wstring_view(value.bstrVal, SysStringLen(value.bstrVal)));
        else
            call += " vt=" + std::to_string(value.vt);
        return step(call);
    }
    HRESULT STDMETHODCALLTYPE Commit() override { return step("Commit"); }
    HRESULT STDMETHODCALLTYPE GetCount(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAt(DWORD, PROPERTYKEY*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY, PROPVARIANT*) override { return E_NOTIMPL; }

    // IPersistFile
    HRESULT STDMETHODCALLTYPE Save(LPCOLESTR file, BOOL remember) override {
        // Only exactly TRUE records "remember"; any other value records "forget".
        const HRESULT hr = step("Save " + from_wide(file) + (remember == TRUE ? " remember" : " forget"));
        // A saved link is a file, which the install flushes.
        if (SUCCEEDED(hr)) (void)write_whole_file(from_wide(file), {});
        return hr;
    }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsDirty() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Load(LPCOLESTR, DWORD) override { return step("Load"); }
    HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR) override { return step("SaveCompleted"); }
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR*) override { return E_NOTIMPL; }

private:
    // Every call is recorded first. A call not starting with fail_at succeeds; "Save C:\...lnk
    // remember" matches fail_at "Save" because rfind at 0 finds it at 0. For a scripted failure
    // the error information is left on the thread before the scripted HRESULT is returned.
    HRESULT step(const std::string& call) {
        calls.push_back(call);
        if (script_.fail_at.empty() || call.rfind(script_.fail_at, 0) != 0) return S_OK;
        if (script_.no_interface) return S_OK;
        if (!script_.error_info.empty()) {
            ICreateErrorInfo* create = nullptr;
            if (SUCCEEDED(CreateErrorInfo(&create))) {
                create->SetDescription(const_cast<LPOLESTR>(script_.error_info.c_str()));
                IErrorInfo* info = nullptr;
                create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
                // The thread's error object keeps its own reference, so the local ones are
                // released.
                SetErrorInfo(0, info);
                if (info) info->Release();
                create->Release();
            }
        }
        return script_.result;
    }

    Script script_;
};

class FakeLinkFactory final : public IClassFactory {
public:
    explicit FakeLinkFactory(FakeLink& link) : link_(link) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = (iid == IID_IUnknown || iid == IID_IClassFactory) ? static_cast<IClassFactory*>(this) : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        // Records the creation, which can fail on its own, before handing out the requested
        // interface with a reference.
        if (HRESULT hr = link_.created(); hr != S_OK) return hr;
        return link_.QueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    // The link must outlive the factory; both live in run_with_fake.
    FakeLink& link_;
};

struct FakeRun {
    // nullopt on success, and also when registration failed, which is reported separately.
    std::optional<std::string> result;
    std::vector<std::string> calls;
    LONG references_left = 0;
};

// Runs the operation with the stand-in registered in place of the system's shell link class.
FakeRun run_with_fake(Script script) {
    FakeLink link(std::move(script));
    FakeLinkFactory factory(link);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    DWORD cookie = 0;
    FakeRun run;
    if (FAILED(CoRegisterClassObject(CLSID_ShellLink, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie))) {
        ADD_FAILURE() << "could not register the stand-in";
        return run;
    }
    run.result = failure_of(create_start_menu_shortcut(kHostPath));
    // Revoked before the link and factory on this stack go away, so COM holds no pointer to them
    // afterwards.
    CoRevokeClassObject(cookie);
    run.calls = link.calls;
    run.references_left = link.references;
    return run;
}

// The required order: creation, three setters, the id as a BSTR with its Commit, then the file
// save with remember.
const std::vector<std::string> kAllCalls = {
    "CoCreateInstance",
    "SetPath C:\\Program Files\\Quillon Host\\Quillon Host.exe",
    "SetWorkingDirectory C:\\Program Files\\Quillon Host",
    "SetDescription Use this PC from your iPhone, iPad or Android device",
    "QueryInterface(IPropertyStore)",
    "SetValue AppUserModel_ID BSTR com.marrowby.quillon.host",
    "Commit",
    "QueryInterface(IPersistFile)",
    "Save C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Quillon Host.lnk remember",
};

TEST(Shortcut, SetsTheLinkInOrderWithTheIdAsABstrAndReleasesEverything) {
    // An empty fail_at lets every step succeed.
    const FakeRun run = run_with_fake({});
    EXPECT_EQ(run.result, std::nullopt);
    EXPECT_EQ(run.calls, kAllCalls);
    EXPECT_EQ(run.references_left, 0);
}

// Each step fails in turn. The step name is the text up to its first blank, so "SetPath C:\..."
// gives "SetPath". The description's trailing ".\r\n" comes back without the line break, followed
// by E_FAIL's code, the calls stop right after the failing one, and no reference is left on any
// exit path.
TEST(Shortcut, AFailingStepEndsTheOperationWithItsDescription) {
    for (std::size_t failing = 0; failing < kAllCalls.size(); ++failing) {
        const std::string step = kAllCalls[failing].substr(0, kAllCalls[failing].find(' '));
        SCOPED_TRACE(step);
        const FakeRun run = run_with_fake({step, E_FAIL, L"The stand-in refused " + to_wide(step) + L".\r\n"});
        EXPECT_EQ(run.result, "The stand-in refused " + step + ". (0x80004005)");
        const std::vector<std::string> until(kAllCalls.begin(), kAllCalls.begin() + failing + 1);
        EXPECT_EQ(run.calls, until);
        EXPECT_EQ(run.references_left, 0);
    }
}

// A stale description is left on the thread first; the run must ignore it, because the failing
// step leaves none of its own.
TEST(Shortcut, WithoutErrorInformationTheSystemMessageOrTheCodeAloneDescribesTheFailure) {
    // Error information left over from an earlier call must not describe this failure.
    ICreateErrorInfo* create = nullptr;
    ASSERT_TRUE(SUCCEEDED(CreateErrorInfo(&create)));
    create->SetDescription(const_cast<LPOLESTR>(L"stale"));
    IErrorInfo* stale = nullptr;
    create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&stale));
    SetErrorInfo(0, stale);
    stale->Release();
    create->Release();

    // E_ACCESSDENIED is the HRESULT form of ERROR_ACCESS_DENIED, so the system text for the Win32
    // code is expected.
    FakeRun run = run_with_fake({"Commit", E_ACCESSDENIED, L""});
    EXPECT_EQ(run.result, system_text(ERROR_ACCESS_DENIED) + " (0x80070005)");
    // Guards against the expectation above passing with an empty message.
    EXPECT_FALSE(system_text(ERROR_ACCESS_DENIED).empty());

    // A code the system has no message for stands alone.
    ASSERT_TRUE(system_text(0xA0FF1234).empty());
    // With no message the result is the code alone, in upper-case hex and without parentheses.
    run = run_with_fake({"Save", static_cast<HRESULT>(0xA0FF1234), L""});
    EXPECT_EQ(run.result, "0xA0FF1234");
}

// A QueryInterface that reports success with a null pointer must end the run as E_NOINTERFACE,
// with the calls stopping at that query and nothing left referenced.
TEST(Shortcut, SuccessWithoutAnInterfaceIsAFailure) {
    for (const std::string step : {"QueryInterface(IPropertyStore)", "QueryInterface(IPersistFile)"}) {
        SCOPED_TRACE(step);
        Script script;
        script.fail_at = step;
        script.no_interface = true;
        const FakeRun run = run_with_fake(script);
        // E_NOINTERFACE; Wine has no message text for it, Windows has.
        const std::string message = system_text(static_cast<DWORD>(E_NOINTERFACE));
        EXPECT_EQ(run.result, message.empty() ? "0x80004002" : message + " (0x80004002)");
        const auto at = std::find(kAllCalls.begin(), kAllCalls.end(), step);
        EXPECT_EQ(run.calls, std::vector<std::string>(kAllCalls.begin(), at + 1));
        EXPECT_EQ(run.references_left, 0);
    }
}

}  // namespace
}  // namespace quillon
