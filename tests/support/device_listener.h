// A listener for the stand-in host to connect to, as a paired phone would be connected.
#pragma once
#include <winsock2.h>

#include <string>
#include <vector>

namespace e2e {

class DeviceListener {
public:
    DeviceListener() {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 4);
        int length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~DeviceListener() {
        for (SOCKET s : accepted_)
            closesocket(s);
        closesocket(listener_);
        WSACleanup();
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Takes the host's connection and its greeting, after which the host counts as connected.
    bool accept_device() {
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(listener_, &ready);
        timeval limit{20, 0};
        if (select(0, &ready, nullptr, nullptr, &limit) != 1) return false;
        SOCKET s = accept(listener_, nullptr, nullptr);
        if (s == INVALID_SOCKET) return false;
        accepted_.push_back(s);
        char greeting[64];
        return recv(s, greeting, sizeof greeting, 0) > 0;
    }

    // Whether every connection taken is still open: the host has not closed it or ended.
    bool still_connected() const {
        for (SOCKET s : accepted_) {
            fd_set ready;
            FD_ZERO(&ready);
            FD_SET(s, &ready);
            timeval now{0, 0};
            if (select(0, &ready, nullptr, nullptr, &now) == 0) continue;
            char next;
            if (recv(s, &next, 1, MSG_PEEK) <= 0) return false;
        }
        return !accepted_.empty();
    }

private:
    SOCKET listener_ = INVALID_SOCKET;
    std::vector<SOCKET> accepted_;
    unsigned short port_ = 0;
};

}  // namespace e2e
