// The connection count against the system's real TCP tables, with sockets of this process.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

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
