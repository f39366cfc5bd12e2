// The resources of the built setup program, read back from the file: the manifest that decides
// how Windows starts it and the version resource that Explorer and the installed-programs list
// show. Expectations come from the build settings, so they hold for any version a build is given.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/win/file_system_win.h"
#include "product/product.h"

using namespace quillon;

namespace {

// Joins the build directory and the program's file name into a drive Z: path, turning each '/'
// into '\'; a build directory "/b" gives "Z:\b\Quillon-Host-Setup.exe".
std::string setup_program() {
    std::string path = "Z:";
    for (char c : std::string_view(QUILLON_BUILD_DIR "/Quillon-Host-Setup.exe"))
        path += c == '/' ? '\\' : c;
    return path;
}

// "1.5.0" as the four numbers of a version resource, the last one 0.
std::vector<WORD> version_numbers(std::string_view text) {
    // Splits the text at each dot and parses each piece with stoul. For "1.5.0": start 0 finds dot
    // 1 and pushes 1, start 2 finds dot 3 and pushes 5, start 4 finds no dot so substr runs to the
    // end and pushes 0, then the loop breaks. An empty or non-numeric piece makes stoul throw.
    std::vector<WORD> numbers;
    for (std::size_t start = 0;;) {
        const std::size_t dot = text.find('.', start);
        numbers.push_back(static_cast<WORD>(std::stoul(std::string(text.substr(start, dot - start)))));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // A three-part version thus becomes four numbers, {1,5,0,0}, which the version test asserts
    // against the four words of the fixed block.
    numbers.push_back(0);
    return numbers;
}

// One element of the manifest: its attributes and the text inside it.
struct Element {
    // Keyed by attribute name, so a repeated attribute keeps its last value.
    std::map<std::string, std::string> attributes;
    // Raw text between the opening tag and the first matching closing tag; empty for a
    // self-closing element.
    std::string text;
};

// Every element named `tag` (without its namespace prefix; the manifest uses none) in order.
std::vector<Element> elements(const std::string& xml, const std::string& tag) {
    // A plain text scan rather than an XML parser: it assumes double-quoted values and no '>'
    // inside a tag's attributes.
    std::vector<Element> found;
    // The ++at moves one past the match, so the next find cannot return the same position.
    for (std::size_t at = 0; (at = xml.find("<" + tag, at)) != std::string::npos; ++at) {
        const std::size_t after_name = at + 1 + tag.size();
        // The name must end here, so tag "dpiAware" skips "<dpiAwareness": after_name then points
        // at 'n', which is not a blank, '>' or '/'.
        if (after_name >= xml.size() || (xml[after_name] != ' ' && xml[after_name] != '>' && xml[after_name] != '/'))
            continue;
        const std::size_t end = xml.find('>', at);
        if (end == std::string::npos) break;
        Element element;
        const std::string head = xml.substr(after_name, end - after_name);
        // Each `="` marks one attribute. In the head ` type="win32" name="x"` the first `="` is at
        // 5 and the last blank before it is at 0, giving name "type" and value "win32".
        for (std::size_t eq = 0; (eq = head.find("=\"", eq)) != std::string::npos; eq += 2) {
            const std::size_t name_start = head.find_last_of(" \t\r\n", eq) + 1;
            const std::size_t value_end = head.find('"', eq + 2);
            element.attributes[head.substr(name_start, eq - name_start)] = head.substr(eq + 2, value_end - eq - 2);
        }
        // A '/' just before '>' means a self-closing tag with no text; otherwise, if no closing
        // tag follows, the text runs to the end of the manifest.
        if (xml[end - 1] != '/') {
            const std::size_t close = xml.find("</" + tag + ">", end);
            element.text = xml.substr(end + 1, close - end - 1);
        }
        found.push_back(element);
    }
    return found;
}

// The setup program is loaded as a data file, so its resources can be read without running any of
// its code. A failed load ends the test in SetUp, and TearDown frees the module only if it was
// loaded.
class SetupResources : public testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryExW(to_wide(setup_program()).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module_, nullptr) << setup_program() << ": " << GetLastError();
    }
    void TearDown() override {
        if (module_) FreeLibrary(module_);
    }

    // Returns an empty string when the resource is missing or cannot be locked, so callers check
    // for emptiness. The bytes are copied out of the mapped image while module_ is still loaded.
    std::string resource(const wchar_t* type, const wchar_t* name) {
        HRSRC found = FindResourceW(module_, name, type);
        if (!found) return {};
        const void* bytes = LockResource(LoadResource(module_, found));
        return bytes ? std::string(static_cast<const char*>(bytes), SizeofResource(module_, found)) : std::string();
    }

    HMODULE module_ = nullptr;
};

}  // namespace

TEST_F(SetupResources, TheManifestAsksForNoElevationAndDeclaresItsIdentityDpiSystemAndControls) {
    // Only a manifest with this id is the one Windows reads when it starts the program.
    const std::string manifest = resource(RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID);
    ASSERT_FALSE(manifest.empty());

    // Index 0 is the program's own identity and index 1 is the one inside dependentAssembly, in
    // the order the manifest lists them.
    const auto identities = elements(manifest, "assemblyIdentity");
    ASSERT_EQ(identities.size(), 2u) << manifest;
    EXPECT_EQ(identities[0].attributes, (std::map<std::string, std::string>{
                                            {"type", "win32"},
                                            {"name", "com.marrowby.quillon.setup"},
                                            {"version", std::string(kVersion) + ".0"},
                                            {"processorArchitecture", "amd64"},
                                        }));
    // The dependency that gives message boxes the visual styles of the system.
    ASSERT_EQ(elements(manifest, "dependentAssembly").size(), 1u);
    EXPECT_EQ(identities[1].attributes, (std::map<std::string, std::string>{
                                            {"type", "win32"},
                                            {"name", "Microsoft.Windows.Common-Controls"},
                                            {"version", "6.0.0.0"},
                                            {"processorArchitecture", "*"},
                                            {"publicKeyToken", "6595b64144ccf1df"},
                                            {"language", "*"},
                                        }));

    // asInvoker runs the program with the caller's rights, without an elevation prompt.
    const auto levels = elements(manifest, "requestedExecutionLevel");
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].attributes,
              (std::map<std::string, std::string>{{"level", "asInvoker"}, {"uiAccess", "false"}}));

    // Both the older and the newer DPI setting are required, and the name boundary check keeps
    // each count at exactly one.
    const auto dpi_aware = elements(manifest, "dpiAware");
    const auto dpi_awareness = elements(manifest, "dpiAwareness");
    ASSERT_EQ(dpi_aware.size(), 1u);
    ASSERT_EQ(dpi_awareness.size(), 1u);
    EXPECT_EQ(dpi_aware[0].text, "true/pm");
    EXPECT_EQ(dpi_awareness[0].text, "PerMonitorV2");

    // The Id is compared as exact text, braces and letter case included.
    const auto systems = elements(manifest, "supportedOS");
    ASSERT_EQ(systems.size(), 1u);
    EXPECT_EQ(systems[0].attributes.at("Id"), "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}");
}

TEST_F(SetupResources, TheVersionResourceCarriesTheVersionAndTheSixTexts) {
    const std::wstring path = to_wide(setup_program());
    DWORD ignored = 0;
    // A size of 0 means the query failed, which leaves the vector empty and stops the test at the
    // next line.
    std::vector<BYTE> info(GetFileVersionInfoSizeW(path.c_str(), &ignored));
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    // The root query "\" returns the fixed-size block holding the numeric versions.
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
    ASSERT_GE(size, sizeof(VS_FIXEDFILEINFO));
    // The fixed block starts with the signature constant that marks a valid VS_FIXEDFILEINFO.
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const std::vector<WORD> numbers = version_numbers(kVersion);
    ASSERT_EQ(numbers.size(), 4u);
    const std::vector<WORD> file_version = {HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                                            HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS)};
    const std::vector<WORD> product_version = {HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
                                               HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS)};
    EXPECT_EQ(file_version, numbers);
    EXPECT_EQ(product_version, numbers);

    // Language neutral, Unicode: the block "000004b0".
    WORD* translation = nullptr;
    ASSERT_TRUE(
        VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &size));
    // Four bytes is exactly one language/code-page pair, so a resource listing more than one
    // translation fails here.
    ASSERT_EQ(size, 4u);
    EXPECT_EQ(translation[0], 0x0000);
    EXPECT_EQ(translation[1], 0x04b0);

    // The text versions are kVersion as given, without the ".0" that the manifest and the fixed
    // numbers carry.
    const std::map<std::string, std::string> texts = {
        {"CompanyName", "Marrowby LLC"},           {"FileDescription", std::string(kProductName) + " Setup"},
        {"FileVersion", std::string(kVersion)},    {"ProductName", std::string(kProductName)},
        {"ProductVersion", std::string(kVersion)}, {"OriginalFilename", "Quillon-Host-Setup.exe"},
    };
    for (const auto& [name, expected] : texts) {
        wchar_t* value = nullptr;
        const std::wstring query = to_wide("\\StringFileInfo\\000004b0\\" + name);
        // For string values the size comes back in characters, overwriting the byte size from
        // earlier queries. The comparison below strips a final zero only when one is present.
        ASSERT_TRUE(VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &size)) << name;
        // The length counts the terminating zero.
        EXPECT_EQ(from_wide(std::wstring_view(value, size && !value[size - 1] ? size - 1 : size)), expected) << name;
    }
}

// The callback counts through the pointer passed as its last argument and returns TRUE to keep
// going. With no icon groups the enumeration fails and the count stays 0.
TEST_F(SetupResources, TheProgramHasOneIcon) {
    int icons = 0;
    EnumResourceNamesW(
        module_, RT_GROUP_ICON,
        [](HMODULE, LPCWSTR, LPWSTR, LONG_PTR count) -> BOOL {
            ++*reinterpret_cast<int*>(count);
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&icons));
    EXPECT_EQ(icons, 1);
}
