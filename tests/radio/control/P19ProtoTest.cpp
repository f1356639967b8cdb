#include "radio/control/P19Proto.h"

#include <gtest/gtest.h>

TEST(P19Crc, CatalogueCheckValue) {
    const char text[] = "123456789";
    EXPECT_EQ(0x4B37, p19::calc_crc16(0xFFFF, reinterpret_cast<const std::uint8_t*>(text), 9));
}
