// The connection count against the system's real TCP tables, with sockets of this process, and
// against tables handed in through its reader.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "update/device_wait_win.h"

using namespace quillon;

namespace {

class Socket {
public:
    explicit Socket(SOCKET s = INVALID_SOCKET) : s_(s) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { close(); }
    SOCKET get() const { return s_; }
    void close() {
        if (s_ != INVALID_SOCKET) closesocket(s_);
        s_ = INVALID_SOCKET;
    }

private:
    SOCKET s_;
};

// An established loopback connection whose two ends both belong to this process.
class DeviceWait : public testing::Test {
protected:
    void SetUp() override {
        WSADATA data{};
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        Socket listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener.get(), 1), 0);
        int length = sizeof address;
        ASSERT_EQ(getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
        client_ = std::make_unique<Socket>(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        ASSERT_EQ(connect(client_->get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        server_ = std::make_unique<Socket>(accept(listener.get(), nullptr, nullptr));
        ASSERT_NE(server_->get(), INVALID_SOCKET);
        // Wine names a socket's owner only once it has sent something.
        char byte = 'x';
        ASSERT_EQ(send(client_->get(), &byte, 1, 0), 1);
        ASSERT_EQ(send(server_->get(), &byte, 1, 0), 1);
        ASSERT_EQ(recv(client_->get(), &byte, 1, 0), 1);
        ASSERT_EQ(recv(server_->get(), &byte, 1, 0), 1);
    }
    void TearDown() override {
        client_.reset();
        server_.reset();
        WSACleanup();
    }

    std::unique_ptr<Socket> client_, server_;
    const std::vector<std::uint32_t> self_{GetCurrentProcessId()};
};

}  // namespace

TEST_F(DeviceWait, CountsForItsOwningProcessOnly) {
    // Windows names the owner of both ends; Wine 8 only of the end that connected.
    const std::uint32_t own = count_connections_of(self_);
    EXPECT_GE(own, 1u);
    EXPECT_LE(own, 2u);
    const std::vector<std::uint32_t> with_others = {GetCurrentProcessId() + 4, 4, GetCurrentProcessId()};
    EXPECT_EQ(count_connections_of(with_others), own);
    const std::vector<std::uint32_t> others = {GetCurrentProcessId() + 4, 4};
    EXPECT_EQ(count_connections_of(others), 0u);
    EXPECT_EQ(count_connections_of({}), 0u);
}

TEST_F(DeviceWait, AClosingConnectionNoLongerCounts) {
    client_->close();
    // The server end is now in CLOSE_WAIT and the client end in FIN_WAIT: neither is established.
    Sleep(200);
    EXPECT_EQ(count_connections_of(self_), 0u);
}

TEST_F(DeviceWait, WithNoHostRunningNothingIsConnected) {
    // This test program is no "Quillon Host.exe", however many connections it has.
    EXPECT_EQ(count_host_connections(), 0u);
}

// The count against tables handed in through its reader: Wine names no owner of an IPv6
// connection, so the IPv6 rows a Windows machine shows are written here with the system's own
// row structures.
namespace {

constexpr std::uint32_t kHost = 1200;
constexpr std::uint32_t kOther = 1300;

MIB_TCPROW_OWNER_PID tcp4_row(DWORD state, DWORD pid) {
    MIB_TCPROW_OWNER_PID row{};
    row.dwState = state;
    row.dwLocalAddr = row.dwRemoteAddr = htonl(INADDR_LOOPBACK);
    row.dwLocalPort = htons(7100);
    row.dwRemotePort = htons(50123);
    row.dwOwningPid = pid;
    return row;
}

// A connection to the host over ::1, as a device on this PC's loopback makes it.
MIB_TCP6ROW_OWNER_PID tcp6_row(DWORD state, DWORD pid) {
    MIB_TCP6ROW_OWNER_PID row{};
    row.ucLocalAddr[15] = row.ucRemoteAddr[15] = 1;
    row.dwLocalPort = htons(7100);
    row.dwRemotePort = htons(50124);
    row.dwState = state;
    row.dwOwningPid = pid;
    return row;
}

// A table as the system lays it out: the row count, then the rows, then `padding` bytes of
// nothing (room the table takes beyond its rows).
template <typename Row>
std::vector<std::uint8_t> table_of(const std::vector<Row>& rows, std::size_t padding = 0) {
    std::vector<std::uint8_t> table(sizeof(DWORD) + rows.size() * sizeof(Row) + padding);
    const DWORD count = static_cast<DWORD>(rows.size());
    std::memcpy(table.data(), &count, sizeof count);
    if (!rows.empty()) std::memcpy(table.data() + sizeof count, rows.data(), rows.size() * sizeof(Row));
    return table;
}

const std::vector<MIB_TCPROW_OWNER_PID> kIpv4Rows = {tcp4_row(MIB_TCP_STATE_ESTAB, kHost),
                                                     tcp4_row(MIB_TCP_STATE_TIME_WAIT, kHost),
                                                     tcp4_row(MIB_TCP_STATE_ESTAB, kOther)};
const std::vector<MIB_TCP6ROW_OWNER_PID> kIpv6Rows = {
    tcp6_row(MIB_TCP_STATE_ESTAB, kHost), tcp6_row(MIB_TCP_STATE_ESTAB, kHost),
    tcp6_row(MIB_TCP_STATE_CLOSE_WAIT, kHost), tcp6_row(MIB_TCP_STATE_ESTAB, kOther)};

// What the fake reader serves for one family, and how.
struct ServedTable {
    std::vector<std::uint8_t> at_query;  // the table when its size is asked
    std::vector<std::uint8_t> at_read;   // the table when it is read
    bool fails = false;                  // every call fails, as for a family the system lacks
};

struct FakeTables {
    ServedTable ipv4, ipv6;
    std::vector<ULONG> families_asked;
    bool other_class_asked = false;
};
FakeTables* served = nullptr;

// Answers as GetExtendedTcpTable does: the size needed and ERROR_INSUFFICIENT_BUFFER when the
// buffer is missing or short, else the table.
DWORD WINAPI fake_read_table(PVOID table, PDWORD size, BOOL, ULONG family, TCP_TABLE_CLASS table_class, ULONG) {
    served->families_asked.push_back(family);
    if (table_class != TCP_TABLE_OWNER_PID_CONNECTIONS) served->other_class_asked = true;
    ServedTable& which = family == AF_INET ? served->ipv4 : served->ipv6;
    if (which.fails) return ERROR_NOT_SUPPORTED;
    const std::vector<std::uint8_t>& now = table ? which.at_read : which.at_query;
    if (!table || *size < now.size()) {
        *size = static_cast<DWORD>(now.size());
        return ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(table, now.data(), now.size());
    *size = static_cast<DWORD>(now.size());
    return NO_ERROR;
}

std::uint32_t count_in(FakeTables& tables) {
    served = &tables;
    const std::vector<std::uint32_t> hosts = {kOther + 1, kHost};
    const std::uint32_t count = count_connections_of(hosts, fake_read_table);
    served = nullptr;
    return count;
}

ServedTable steady(std::vector<std::uint8_t> table) {
    return {table, table};
}

}  // namespace

TEST(DeviceCount, AConnectionOverIpv6LoopbackIsADevice) {
    FakeTables tables{steady(table_of(kIpv4Rows)), steady(table_of(kIpv6Rows))};
    EXPECT_EQ(count_in(tables), 3u);
    // Each family's size, then each family's rows, of the connections table with owners.
    EXPECT_EQ(tables.families_asked, (std::vector<ULONG>{AF_INET, AF_INET, AF_INET6, AF_INET6}));
    EXPECT_FALSE(tables.other_class_asked);

    FakeTables only_ipv6{steady(table_of(std::vector<MIB_TCPROW_OWNER_PID>{})), steady(table_of(kIpv6Rows))};
    EXPECT_EQ(count_in(only_ipv6), 2u);
}

TEST(DeviceCount, AFamilyWhoseTableCannotBeReadLeavesTheOtherCounted) {
    struct Case {
        const char* name;
        bool ipv4_fails, ipv6_fails;
        std::uint32_t count;
    };
    for (const Case& c :
         {Case{"IPv4 fails", true, false, 2}, Case{"IPv6 fails", false, true, 1}, Case{"both fail", true, true, 0}}) {
        SCOPED_TRACE(c.name);
        FakeTables tables{steady(table_of(kIpv4Rows)), steady(table_of(kIpv6Rows))};
        tables.ipv4.fails = c.ipv4_fails;
        tables.ipv6.fails = c.ipv6_fails;
        EXPECT_EQ(count_in(tables), c.count);
    }
}

// Connections that appear between the size query and the read fit in 4096 bytes more than the
// size reported; a table grown further is not read, and its family counts nothing this time.
TEST(DeviceCount, ATableGrownByUpTo4096BytesSinceItsSizeWasAskedIsStillRead) {
    constexpr std::size_t kRoom = 4096;
    const auto ipv4_grown = [&](std::size_t growth) {
        return table_of(kIpv4Rows, growth - kIpv4Rows.size() * sizeof(MIB_TCPROW_OWNER_PID));
    };
    const auto ipv6_grown = [&](std::size_t growth) {
        return table_of(kIpv6Rows, growth - kIpv6Rows.size() * sizeof(MIB_TCP6ROW_OWNER_PID));
    };
    for (const std::size_t growth : {kRoom, kRoom + 1}) {
        SCOPED_TRACE(growth);
        const bool fits = growth <= kRoom;
        // Empty when asked; by the read, the rows and more have come.
        FakeTables tables{{table_of(std::vector<MIB_TCPROW_OWNER_PID>{}), ipv4_grown(growth)},
                          {table_of(std::vector<MIB_TCP6ROW_OWNER_PID>{}), ipv6_grown(growth)}};
        ASSERT_EQ(tables.ipv4.at_read.size(), tables.ipv4.at_query.size() + growth);
        ASSERT_EQ(tables.ipv6.at_read.size(), tables.ipv6.at_query.size() + growth);
        EXPECT_EQ(count_in(tables), fits ? 3u : 0u);
        // Grown past the room in one family only: the other still counts.
        tables.ipv6 = steady(table_of(kIpv6Rows));
        EXPECT_EQ(count_in(tables), fits ? 3u : 2u);
    }
}
