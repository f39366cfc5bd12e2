// The firewall rule, with the recording fake netsh.exe of the throwaway prefix in System32.
#include "install/firewall_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/paths.h"
#include "base/win/file_system_win.h"
#include "shared/locations_win.h"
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

TEST(Firewall, DeletesThenAddsTheRuleEveryTime) {
    EXPECT_EQ(firewall_delete_arguments(), kDeleteRule);
    set_firewall_rule(kHostPath);
    set_firewall_rule(kHostPath);
    const std::vector<std::vector<std::string>> expected = {kDeleteRule, kAddRule, kDeleteRule, kAddRule};
    EXPECT_EQ(tool_calls("netsh"), expected);
}

TEST(Firewall, AFailingNetshIsIgnored) {
    set_tool_exit_code("netsh", 1);
    set_firewall_rule(kHostPath);
    const std::vector<std::vector<std::string>> expected = {kDeleteRule, kAddRule};
    EXPECT_EQ(tool_calls("netsh"), expected);
    EXPECT_FALSE(path_exists(join_path(update_dir(), "updates.log")));
}

}  // namespace
}  // namespace quillon
