#pragma once
// Addresses for the IP tests, written as text and parsed by the C library.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <array>
#include <cstdint>

namespace IpTest {

using Addr = std::array<uint8_t, 16>;

inline Addr V6(const char* text)
{
    Addr a{};
    EXPECT_EQ(1, inet_pton(AF_INET6, text, a.data())) << text;
    return a;
}

// An IPv4 address in the first 4 of 16 bytes.
inline Addr V4(const char* text)
{
    Addr a{};
    EXPECT_EQ(1, inet_pton(AF_INET, text, a.data())) << text;
    return a;
}

} // namespace IpTest
