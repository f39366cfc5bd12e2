// The WebView2 bootstrapper's download with the real curl.exe in System32 and the tests' own web
// server. The bootstrapper's address is Microsoft's, built into the program, so curl is sent
// through the server as its HTTPS proxy (HTTPS_PROXY, which curl reads from the environment it
// inherits): the server answers for Microsoft's hosts by the Host header of each request. The
// bootstrapper is the stand-in signed at build time under a test root.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/paths.h"
#include "base/win/file_system_win.h"
#include "bootstrapper_signing.h"
#include "harness.h"
#include "install/webview2_win.h"
#include "shared/locations_win.h"
#include "test_files.h"

using namespace quillon;
using bootstrapper_signing::chain_ends_in_test_root;
using fake_tools::tool_calls;

namespace {

const std::string kBootstrapperUrl = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";
// Where Microsoft's link sends the download, as its delivery network does.
const std::string kDeliveryUrl =
    "https://msedge.sf.dl.delivery.mp.microsoft.com/filestreamingservice/files/1/MicrosoftEdgeWebview2Setup.exe";
const std::string kProxy = "http://127.0.0.1:" + std::to_string(QUILLON_TEST_DOWNLOAD_PORT + 1);
const std::string kBootstrapperRecord = "microsoftedgewebview2setup";

std::string bootstrapper_path() {
    return join_path(update_dir(), "MicrosoftEdgeWebview2Setup.exe");
}

void answer(const std::string& url, const std::string& how) {
    const std::string file = fake_tools::served_file(url) + ".how";
    if (how.empty())
        DeleteFileW(to_wide(file).c_str());
    else
        e2e::write_file(file, how + "\n");
}

void serve_standin(const std::string& url) {
    const std::string served = fake_tools::served_file(url);
    (void)create_directories(served.substr(0, served.find_last_of('\\')));
    ASSERT_TRUE(CopyFileW(to_wide(bootstrapper_signing::signed_standin("expected-signer.exe")).c_str(),
                          to_wide(served).c_str(), FALSE));
}

// The GET requests the server saw, "SCHEME HOST PATH" each (the proxy's CONNECTs left out).
std::vector<std::string> gets() {
    const std::string log = std::string(fake_tools::kWebDir) + "requests.log";
    const std::string text = e2e::read_file(log).value_or("");
    DeleteFileW(to_wide(log).c_str());
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        if (text.compare(start, 4, "GET ") == 0) lines.push_back(text.substr(start + 4, end - start - 4));
    return lines;
}

const std::string kFwlinkGet = "https go.microsoft.com /fwlink/p/?LinkId=2124703";
const std::string kDeliveryGet =
    "https msedge.sf.dl.delivery.mp.microsoft.com /filestreamingservice/files/1/MicrosoftEdgeWebview2Setup.exe";

class RealCurlBootstrapper : public testing::Test {
protected:
    void SetUp() override {
        bootstrapper_signing::trust_test_root();
        SetEnvironmentVariableW(L"HTTPS_PROXY", to_wide(kProxy).c_str());
    }
};

TEST_F(RealCurlBootstrapper, MicrosoftsLinkIsFollowedToTheBootstrapperWhichRunsAndIsDeleted) {
    answer(kBootstrapperUrl, "redirect 302 " + kDeliveryUrl);
    serve_standin(kDeliveryUrl);
    ASSERT_FALSE(webview2_present());

    EXPECT_TRUE(install_webview2_checking_root(chain_ends_in_test_root));

    EXPECT_EQ(gets(), (std::vector<std::string>{kFwlinkGet, kDeliveryGet}));
    EXPECT_EQ(tool_calls(kBootstrapperRecord), (std::vector<std::vector<std::string>>{{"/silent", "/install"}}));
    EXPECT_FALSE(path_exists(bootstrapper_path()));
    EXPECT_TRUE(webview2_present());
}

TEST_F(RealCurlBootstrapper, ADownloadTheServerRefusesOrCannotFinishRunsNothing) {
    const std::string plain_delivery = "http://msedge.sf.dl.delivery.mp.microsoft.com/MicrosoftEdgeWebview2Setup.exe";
    struct Case {
        const char* what;
        std::string how;
        std::vector<std::string> requested;
        bool partly_written;  // left where it is
    };
    const Case cases[] = {
        {"nothing at the link: 404", "status 404", {kFwlinkGet}, false},
        {"a server error: 500", "status 500", {kFwlinkGet}, false},
        {"a redirect to plain HTTP, never followed", "redirect 302 " + plain_delivery, {kFwlinkGet}, false},
        {"a redirect to itself", "redirect 302 " + kBootstrapperUrl, std::vector<std::string>(6, kFwlinkGet), false},
        {"closed in the middle of the body", "cut 5000", {kFwlinkGet}, true},
    };
    serve_standin(kBootstrapperUrl);
    serve_standin(plain_delivery);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        (void)delete_file(bootstrapper_path());
        answer(kBootstrapperUrl, c.how);

        EXPECT_FALSE(install_webview2_checking_root(chain_ends_in_test_root));

        EXPECT_EQ(gets(), c.requested);
        EXPECT_TRUE(tool_calls(kBootstrapperRecord).empty());
        EXPECT_EQ(path_exists(bootstrapper_path()), c.partly_written);
        EXPECT_FALSE(webview2_present());
    }
}

}  // namespace
