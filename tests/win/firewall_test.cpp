// The firewall rule, with the recording fake netsh.exe of the throwaway prefix in System32.
#include "install/firewall_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/paths.h"
#include "base/win/file_system_win.h"
#include "harness.h"
#include "shared/locations_win.h"
#include "test_files.h"
#include "tool_records.h"

namespace quillon {
namespace {

using fake_tools::set_tool_exit_code;
using fake_tools::tool_calls;

constexpr std::string_view kHostPath = "C:\\Program Files\\Quillon Host\\Quillon Host.exe";

const std::vector<std::string> kDeleteRule = {"advfirewall", "firewall", "delete", "rule", "name=Quillon Host"};
const std::vector<std::string> kAddRule = {
    "advfirewall",
    "firewall",
    "add",
    "rule",
    "name=Quillon Host",
    "dir=in",
    "action=allow",
    "program=C:\\Program Files\\Quillon Host\\Quillon Host.exe",
    "enable=yes",
    "profile=private,domain",
    "description=Lets your paired phones and tablets connect to Quillon Host.",
};

using Calls = std::vector<std::vector<std::string>>;

TEST(Firewall, DeletesThenAddsTheRuleEveryTime) {
    EXPECT_EQ(firewall_delete_arguments(), kDeleteRule);
    EXPECT_TRUE(set_firewall_rule(kHostPath));
    EXPECT_TRUE(set_firewall_rule(kHostPath));
    EXPECT_EQ(tool_calls("netsh"), (Calls{kDeleteRule, kAddRule, kDeleteRule, kAddRule}));
}

// The delete fails wherever there is no rule yet, so only the add's outcome is the rule's; the
// rule itself logs nothing either way.
TEST(Firewall, TheAddsOutcomeIsTheRulesAndNothingIsLogged) {
    set_tool_exit_code("netsh", 1);
    const Status failed = set_firewall_rule(kHostPath);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, CodeKind::exit_code);
    EXPECT_EQ(failed.error().code, 1u);
    EXPECT_EQ(tool_calls("netsh"), (Calls{kDeleteRule, kAddRule}));
    EXPECT_FALSE(path_exists(join_path(update_dir(), "updates.log")));
}

// The install loads COM while the first netsh runs: the start hands back while the delete is
// still running, and the add comes only with the wait.
TEST(Firewall, TheDeleteRunsWhileTheCallerWorksAndTheAddFollowsTheWait) {
    const std::string hold = "C:\\fake-tools\\netsh.hold";
    e2e::write_file(hold, "");
    FirewallRuleSetting setting = start_setting_firewall_rule(kHostPath);
    ASSERT_TRUE(e2e::wait_until([] { return !tool_calls("netsh").empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(e2e::running(L"netsh.exe"), 1) << "the start waited for the delete";
    EXPECT_EQ(tool_calls("netsh"), Calls{kDeleteRule});
    ASSERT_TRUE(delete_file(hold));
    EXPECT_TRUE(setting.wait());
    EXPECT_EQ(tool_calls("netsh"), (Calls{kDeleteRule, kAddRule}));
}

}  // namespace
}  // namespace quillon
