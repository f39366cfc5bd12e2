#include "update/device_wait.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace quillon {
namespace {

constexpr std::uint32_t kEstablished = 5;
constexpr std::uint32_t kListen = 2;
constexpr std::uint32_t kSynSent = 3;
constexpr std::uint32_t kCloseWait = 8;
constexpr std::uint32_t kTimeWait = 11;

struct Row {
    std::uint32_t state;
    std::uint32_t pid;
};

void put_u32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Builds a table as the system lays it out. The fields this code must not read (addresses, ports,
// scope ids) hold loopback addresses and values that look like an established host row, so that
// reading the wrong offset changes the count.
std::vector<std::uint8_t> tcp4_table(const std::vector<Row>& rows,
                                     std::optional<std::uint32_t> claimed_rows = std::nullopt) {
    constexpr std::size_t size = 24;
    std::vector<std::uint8_t> table(4 + rows.size() * size);
    put_u32(table, 0, claimed_rows.value_or(static_cast<std::uint32_t>(rows.size())));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t row = 4 + i * size;
        put_u32(table, row + 0, rows[i].state);  // dwState
        put_u32(table, row + 4, 0x0100007F);     // dwLocalAddr 127.0.0.1
        put_u32(table, row + 8, kEstablished);   // dwLocalPort
        put_u32(table, row + 12, 0x0100007F);    // dwRemoteAddr
        put_u32(table, row + 16, 100);           // dwRemotePort
        put_u32(table, row + 20, rows[i].pid);   // dwOwningPid
    }
    return table;
}

std::vector<std::uint8_t> tcp6_table(const std::vector<Row>& rows,
                                     std::optional<std::uint32_t> claimed_rows = std::nullopt) {
    constexpr std::size_t size = 56;
    std::vector<std::uint8_t> table(4 + rows.size() * size);
    put_u32(table, 0, claimed_rows.value_or(static_cast<std::uint32_t>(rows.size())));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t row = 4 + i * size;
        table[row + 15] = 1;                      // ucLocalAddr ::1
        put_u32(table, row + 16, kEstablished);   // dwLocalScopeId
        put_u32(table, row + 20, 100);            // dwLocalPort
        table[row + 24 + 15] = 1;                 // ucRemoteAddr ::1
        put_u32(table, row + 40, kEstablished);   // dwRemoteScopeId
        put_u32(table, row + 44, 100);            // dwRemotePort
        put_u32(table, row + 48, rows[i].state);  // dwState
        put_u32(table, row + 52, rows[i].pid);    // dwOwningPid
    }
    return table;
}

using Counter = std::uint32_t (*)(std::span<const std::uint8_t>, std::span<const std::uint32_t>);
using Builder = std::vector<std::uint8_t> (*)(const std::vector<Row>&, std::optional<std::uint32_t>);

struct Family {
    const char* name;
    Builder build;
    Counter count;
};

const Family kFamilies[] = {
    {"IPv4", tcp4_table, count_established_ipv4},
    {"IPv6", tcp6_table, count_established_ipv6},
};

const std::vector<std::uint32_t> kHostPids = {100, 200};

TEST(DeviceWait, CountsOnlyEstablishedRowsOfHostProcesses) {
    const std::vector<Row> rows = {
        {kEstablished, 100}, {kEstablished, 200}, {kEstablished, 100},  // three that count
        {kTimeWait, 100},    {kCloseWait, 200},   {kListen, 100},      {kSynSent, 200},
        {kEstablished, 300}, {kEstablished, 0},   {kEstablished, 5},  // other processes
    };
    for (const auto& family : kFamilies) {
        SCOPED_TRACE(family.name);
        const auto table = family.build(rows, std::nullopt);
        EXPECT_EQ(family.count(table, kHostPids), 3u);
        EXPECT_EQ(family.count(table, std::vector<std::uint32_t>{300}), 1u);
        EXPECT_EQ(family.count(table, {}), 0u);
    }
}

TEST(DeviceWait, NeverReadsPastTheBuffer) {
    const std::vector<Row> two = {{kEstablished, 100}, {kEstablished, 200}};
    for (const auto& family : kFamilies) {
        SCOPED_TRACE(family.name);
        const auto whole = family.build(two, std::nullopt);
        const std::size_t row_size = (whole.size() - 4) / 2;

        // The row count claims more rows than the buffer holds.
        EXPECT_EQ(family.count(family.build(two, 3), kHostPids), 2u);
        EXPECT_EQ(family.count(family.build(two, 0xFFFFFFFF), kHostPids), 2u);
        // A count smaller than the buffer is respected.
        EXPECT_EQ(family.count(family.build(two, 1), kHostPids), 1u);
        EXPECT_EQ(family.count(family.build(two, 0), kHostPids), 0u);

        // The buffer ends inside the second row: only the first is read. The copy is exactly as
        // long as the cut, so that the sanitizer sees any read beyond it.
        for (const std::size_t cut : {whole.size() - 1, 4 + row_size + 1, 4 + row_size}) {
            const std::vector<std::uint8_t> truncated(whole.begin(), whole.begin() + cut);
            EXPECT_EQ(family.count(truncated, kHostPids), 1u) << "cut at " << cut;
        }
        for (const std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{4}, 4 + row_size - 1}) {
            const std::vector<std::uint8_t> truncated(whole.begin(), whole.begin() + cut);
            EXPECT_EQ(family.count(truncated, kHostPids), 0u) << "cut at " << cut;
        }
    }
}

// A layout is read only when both of its fields end inside a row: a field that ends exactly at
// the row's end is read, one that ends a byte past it makes the table count nothing. The table is
// exactly two rows long, so the sanitizer sees a read past it; its second row, read with the
// fields swapped, is an established row of a host process too.
TEST(DeviceWait, ReadsOnlyFieldsThatEndInsideTheRow) {
    const auto table = tcp4_table({{kEstablished, 100}, {100, kEstablished}});
    struct Case {
        TcpRowLayout layout;
        std::uint32_t count;
    };
    const Case cases[] = {
        {{24, 0, 20}, 1},   // the system's layout: the pid ends at the row's end
        {{24, 20, 0}, 1},   // the state ends at the row's end
        {{24, 0, 21}, 0},   // the pid would end a byte past it
        {{24, 21, 20}, 0},  // the state would end a byte past the row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.layout.row_size << ", state at " << c.layout.state_offset
                                        << ", pid at " << c.layout.pid_offset);
        EXPECT_EQ(count_established_rows(table, c.layout, kHostPids), c.count);
    }
}

// A fake monotonic clock that moves only when the wait sleeps, or when a probe takes time.
struct FakeRun {
    std::function<bool(double now)> connected;  // whether a device is connected at a moment
    double probe_duration = 0;
    double sleep_step = -1;  // how far a sleep moves the clock; below 0: as asked

    double now = 0;
    std::vector<double> probe_times;
    std::vector<double> sleeps;

    bool run() {
        return wait_until_quiet(
            [this] {
                probe_times.push_back(now);
                const bool is_connected = connected(now);
                now += probe_duration;
                return is_connected ? 1u : 0u;
            },
            [this] { return now; },
            [this](double seconds) {
                sleeps.push_back(seconds);
                now += sleep_step < 0 ? seconds : sleep_step;
            });
    }
};

TEST(DeviceWait, WithNoConnectionTheWaitEndsAtTheThirteenthProbe) {
    FakeRun fake{[](double) { return false; }};
    EXPECT_TRUE(fake.run());
    ASSERT_EQ(fake.probe_times.size(), 13u);
    EXPECT_EQ(fake.sleeps.size(), 12u);
    for (std::size_t i = 0; i < fake.probe_times.size(); ++i) {
        EXPECT_EQ(fake.probe_times[i], 10.0 * static_cast<double>(i));  // the first one at once
    }
    for (const double seconds : fake.sleeps)
        EXPECT_EQ(seconds, 10.0);
}

TEST(DeviceWait, ADeviceSeenAgainAndAgainKeepsTheWaitGoingUntilTheLimit) {
    struct Case {
        const char* what;
        std::function<bool(double)> connected;
        bool expected;
        double ends_at;
    };
    const Case cases[] = {
        {"always connected", [](double) { return true; }, false, 6000},
        {"seen every 90 seconds", [](double t) { return static_cast<int>(t) % 90 == 0; }, false, 6000},
        {"gone at 5990 s", [](double t) { return t < 5990; }, false, 6000},
        {"gone at 5890 s: 110 s quiet at the limit", [](double t) { return t < 5890; }, false, 6000},
        // Quiet for 120 s exactly when the limit is reached: the quiet test comes first.
        {"gone at 5880 s", [](double t) { return t < 5880; }, true, 6000},
        {"gone at 5870 s", [](double t) { return t < 5870; }, true, 5990},
        {"gone after the first probe", [](double t) { return t < 10; }, true, 130},
        {"one blip at 100 s", [](double t) { return t == 100; }, true, 230},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeRun fake{c.connected};
        EXPECT_EQ(fake.run(), c.expected);
        EXPECT_EQ(fake.now, c.ends_at);
        EXPECT_EQ(fake.sleeps.size(), static_cast<std::size_t>(c.ends_at / 10));
    }
}

TEST(DeviceWait, CountsWholeSecondsOnly) {
    // Probes 59.99 s apart: the third comes 119.98 s into the quiet time, which is 119 whole
    // seconds and not yet enough; the fourth (179.97 s) is.
    FakeRun quiet{[](double) { return false; }};
    quiet.sleep_step = 59.99;
    EXPECT_TRUE(quiet.run());
    EXPECT_EQ(quiet.probe_times.size(), 4u);

    // 5999.97 s is short of the limit; the fifth probe is past it.
    FakeRun busy{[](double) { return true; }};
    busy.sleep_step = 1999.99;
    EXPECT_FALSE(busy.run());
    EXPECT_EQ(busy.probe_times.size(), 5u);
}

}  // namespace
}  // namespace quillon
