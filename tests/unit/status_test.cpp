/*
 * Checks that format_status writes the status file exactly. Each case in status_cases gives a
 * state, an optional appcast item and an optional message, plus the expected text with @BUILD@
 * standing for kBuildNumber. The same cases run through two tests: one compares bytes, and one
 * (only off Windows, using nlohmann) parses the text as JSON and checks each value. The shown
 * escaping rules are these: quotes are dropped from the version, and quotes in the message become
 * apostrophes. Backslashes and control characters get JSON escapes. A missing item makes both
 * version and build null. A missing message makes message null.
 */
#include "update/status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "golden.h"
#include "product/product.h"

#ifndef _WIN32
#include <nlohmann/json.hpp>
#endif

namespace quillon {
namespace {

// Fixed so that every expected text can spell checkedAt out literally; each case in status_cases
// ends with this value.
constexpr std::uint64_t kT = 1735689600123;  // 2025-01-01 00:00:00.123 UTC

// The expected texts spell out every byte except the program's build number, a build setting.
std::string expect(std::string_view text) {
    std::string out(text);
    // kBuildNumber is substituted at run time, so the case texts stay the same across builds;
    // every occurrence of @BUILD@ is replaced.
    golden::replace_all(out, "@BUILD@", std::to_string(kBuildNumber));
    return out;
}

// Only version and build vary between cases. The url, signature and length are fixed, and none of
// them appear in any expected text, so format_status prints nothing of the item beyond its version
// and build.
AppcastItem item_of(std::string version, std::uint32_t build) {
    AppcastItem item;
    item.version = std::move(version);
    item.build = build;
    item.url = "https://download.example.com/download/x.exe";
    item.signature = "c2ln";
    item.length = 900;
    return item;
}

// item and message are optional so that "absent" stays distinct from "empty". An absent message
// prints null, while "" prints an empty string; the same holds for the item and an empty version.
struct StatusCase {
    std::string_view what;
    UpdateState state;
    std::optional<AppcastItem> item;
    std::optional<std::string_view> message;
    std::string_view expected;
};

std::vector<StatusCase> status_cases() {
    // This item is shared by the ordinary per-state cases. The edge cases further down build their
    // own items with unusual versions and builds.
    const AppcastItem item = item_of("2.0", 5);
    return {
        {"checking", UpdateState::checking, std::nullopt, std::nullopt,
         R"({"state":"checking","installedBuild":@BUILD@,"version":null,"build":null,"message":null,"checkedAt":1735689600123})"},
        {"current", UpdateState::current, std::nullopt, std::nullopt,
         R"({"state":"current","installedBuild":@BUILD@,"version":null,"build":null,"message":null,"checkedAt":1735689600123})"},
        {"check failed", UpdateState::failed, std::nullopt, kCheckFailedMessage,
         R"({"state":"failed","installedBuild":@BUILD@,"version":null,"build":null,"message":"Couldn't check for updates. Quillon Host tries again in a few hours.","checkedAt":1735689600123})"},
        {"downloading", UpdateState::downloading, item, std::nullopt,
         R"({"state":"downloading","installedBuild":@BUILD@,"version":"2.0","build":5,"message":null,"checkedAt":1735689600123})"},
        {"download failed", UpdateState::failed, item, kDownloadFailedMessage,
         R"({"state":"failed","installedBuild":@BUILD@,"version":"2.0","build":5,"message":"The update couldn't be downloaded. Quillon Host tries again in a few hours.","checkedAt":1735689600123})"},
        {"check-out failed", UpdateState::failed, item, kCheckOutFailedMessage,
         R"({"state":"failed","installedBuild":@BUILD@,"version":"2.0","build":5,"message":"The update didn't check out. Quillon Host tries again in a few hours.","checkedAt":1735689600123})"},
        {"ready", UpdateState::ready, item, kReadyMessage,
         R"({"state":"ready","installedBuild":@BUILD@,"version":"2.0","build":5,"message":"Ready to install when you choose Install Now.","checkedAt":1735689600123})"},
        {"waiting", UpdateState::waiting, item, kWaitingMessage,
         R"({"state":"waiting","installedBuild":@BUILD@,"version":"2.0","build":5,"message":"Installs once no device is connected.","checkedAt":1735689600123})"},
        {"installing", UpdateState::installing, item, std::nullopt,
         R"({"state":"installing","installedBuild":@BUILD@,"version":"2.0","build":5,"message":null,"checkedAt":1735689600123})"},
        {"install failed", UpdateState::failed, item, kInstallFailedMessage,
         R"({"state":"failed","installedBuild":@BUILD@,"version":"2.0","build":5,"message":"The update couldn't be installed. Quillon Host tries again in a few hours.","checkedAt":1735689600123})"},
        {"quotes dropped from the version", UpdateState::downloading, item_of("2.0\"b\"", 6), std::nullopt,
         R"({"state":"downloading","installedBuild":@BUILD@,"version":"2.0b","build":6,"message":null,"checkedAt":1735689600123})"},
        {"empty version is a string", UpdateState::installing, item_of("", 4294967295u), std::nullopt,
         R"({"state":"installing","installedBuild":@BUILD@,"version":"","build":4294967295,"message":null,"checkedAt":1735689600123})"},
        {"quotes in the message become apostrophes", UpdateState::failed, item_of("\"\"", 0), "say \"hi\" 'x'",
         R"({"state":"failed","installedBuild":@BUILD@,"version":"","build":0,"message":"say 'hi' 'x'","checkedAt":1735689600123})"},
        {"empty message is a string", UpdateState::waiting, std::nullopt, "",
         R"({"state":"waiting","installedBuild":@BUILD@,"version":null,"build":null,"message":"","checkedAt":1735689600123})"},
        {"other characters pass unchanged", UpdateState::ready, item_of("2.0 \xc3\xa9</x>&amp;/", 7),
         "\xe2\x80\x94 \x7f",
         "{\"state\":\"ready\",\"installedBuild\":@BUILD@,\"version\":\"2.0 \xc3\xa9</x>&amp;/\",\"build\":7,"
         "\"message\":\"\xe2\x80\x94 \x7f\",\"checkedAt\":1735689600123}"},
        {"backslashes and control characters are escaped", UpdateState::ready,
         item_of(std::string("a\\b\"\n\t\r\b\f\x01\x1f", 11) + std::string(1, '\0'), 5), "c:\\x\ny",
         R"({"state":"ready","installedBuild":@BUILD@,"version":"a\\b\n\t\r\b\f\u0001\u001f\u0000","build":5,"message":"c:\\x\ny","checkedAt":1735689600123})"},
    };
}

TEST(Status, FormatsTheWholeFileByteForByte) {
    for (const auto& c : status_cases()) {
        SCOPED_TRACE(c.what);
        // format_status takes the item as a pointer; nullptr is what selects the null version and
        // build.
        EXPECT_EQ(format_status(c.state, c.item ? &*c.item : nullptr, c.message, kT), expect(c.expected));
    }
}

// The checked-in golden files must match the formatter, with @CHECKED_AT@ filled from kT. Any
// change to format_status's output therefore needs those files regenerated.
TEST(Status, WholeFilesAreTheCheckedInOnes) {
    const golden::Substitutions at_kt = {{"@CHECKED_AT@", std::to_string(kT)}};
    EXPECT_EQ(format_status(UpdateState::checking, nullptr, std::nullopt, kT),
              golden::read("status-checking.json", at_kt));
    const AppcastItem item = item_of("2.0", 5);
    EXPECT_EQ(format_status(UpdateState::waiting, &item, kWaitingMessage, kT),
              golden::read("status-waiting.json", at_kt));
}

TEST(Status, CheckedAtIsPrintedInFull) {
    // Zero and the largest uint64 (20 digits) both have to appear whole at the end of the text, so
    // checkedAt is neither truncated nor printed with a sign.
    for (const std::uint64_t t : {std::uint64_t{0}, std::uint64_t{18446744073709551615ull}}) {
        const std::string text = format_status(UpdateState::checking, nullptr, std::nullopt, t);
        EXPECT_TRUE(text.ends_with(",\"checkedAt\":" + std::to_string(t) + "}")) << text;
    }
}

#ifndef _WIN32
// Quillon Host reads the file as JSON: every case must parse to exactly the six members, in order,
// holding the values the updater meant.
TEST(Status, EveryCaseIsValidJsonWithTheIntendedValues) {
    for (const auto& c : status_cases()) {
        SCOPED_TRACE(c.what);
        const std::string text = format_status(c.state, c.item ? &*c.item : nullptr, c.message, kT);
        // Passing nullptr and false makes parse return a discarded value instead of throwing, so a
        // malformed text fails the assertion and shows the text. ordered_json keeps members in
        // file order, which the key check below relies on.
        const auto json = nlohmann::ordered_json::parse(text, nullptr, false);
        ASSERT_FALSE(json.is_discarded()) << text;
        ASSERT_TRUE(json.is_object());

        std::vector<std::string> keys;
        for (const auto& [key, value] : json.items())
            keys.push_back(key);
        // Checks both that there are exactly six members and that they come in this order.
        EXPECT_EQ(keys,
                  (std::vector<std::string>{"state", "installedBuild", "version", "build", "message", "checkedAt"}));

        EXPECT_EQ(json["state"], std::string(state_word(c.state)));
        EXPECT_EQ(json["installedBuild"], kBuildNumber);
        EXPECT_EQ(json["checkedAt"], kT);
        if (c.item) {
            // This mirrors the formatter's rule for the version: every quote is removed and
            // nothing else changes. After JSON unescaping, the parsed version must therefore equal
            // the input minus its quotes.
            std::string version = c.item->version;
            std::erase(version, '"');
            EXPECT_EQ(json["version"], version);
            EXPECT_EQ(json["build"], c.item->build);
        } else {
            EXPECT_TRUE(json["version"].is_null());
            EXPECT_TRUE(json["build"].is_null());
        }
        if (c.message) {
            std::string message(*c.message);
            // This mirrors the formatter's rule for the message: quotes become apostrophes, and
            // the other characters decode back to the original bytes.
            std::replace(message.begin(), message.end(), '"', '\'');
            EXPECT_EQ(json["message"], message);
        } else {
            EXPECT_TRUE(json["message"].is_null());
        }
    }
}
#endif

}  // namespace
}  // namespace quillon
