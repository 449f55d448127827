// The names a GPIO goes by.
#include <gtest/gtest.h>

#include "model/gpio_names.h"

using namespace lumaro;

// Pins the two spellings of a GPIO, with and without the underscore: conversion keeps the letter
// case, while recognition ignores it.
TEST(GpioNames, Forms) {
    EXPECT_EQ(gpio_member_name("gpio0_a3"), "gpio0a3");
    EXPECT_EQ(gpio_member_name("GPIO4_D7"), "GPIO4D7");
    EXPECT_EQ(gpio_function_name("gpio0a3"), "gpio0_a3");
    EXPECT_TRUE(is_gpio_function_name("GpIo1_b2"));
    EXPECT_FALSE(is_gpio_function_name("uart2_tx"));
    EXPECT_FALSE(is_gpio_function_name("gpi"));
}
