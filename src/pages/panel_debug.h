#pragma once
// The four debug pages of the upper notebook.
#include "pages/gpio_panel.h"
#include "pages/peripheral_panel.h"
#include "pages/pin_panel.h"
#include "pages/regulator_panel.h"
