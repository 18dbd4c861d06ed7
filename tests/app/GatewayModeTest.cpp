// SPDX-License-Identifier: MIT
#include "app/GatewayConfig.h"

#include <gtest/gtest.h>

namespace {

// p and b count in either case, f and F are two modes; any other letter forwards plainly.
TEST(GatewayModeOf, DecodesTheLetterAsTyped) {
    const struct {
        char Letter;
        GatewayMode Mode;
    } rows[] = {
        {'e', GatewayMode::Plain},           {'p', GatewayMode::Print},
        {'P', GatewayMode::Print},           {'f', GatewayMode::NormaliseAll},
        {'F', GatewayMode::NormaliseStores}, {'b', GatewayMode::Return},
        {'B', GatewayMode::Return},          {'E', GatewayMode::Plain},
        {'x', GatewayMode::Plain},           {'\0', GatewayMode::Plain},
    };
    for (const auto& row : rows)
        EXPECT_EQ(GatewayModeOf(row.Letter), row.Mode) << "letter " << int(row.Letter);
}

} // namespace
