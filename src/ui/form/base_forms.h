#pragma once
// Layout classes: each only creates and arranges its controls. The behaviour
// lives in the classes derived from them.
#include "ui/form/output_panel_base.h"
#include "ui/form/prompt_dlg_base.h"
#include "ui/form/open_project_dlg_base.h"
#include "ui/form/find_pin_dlg_base.h"
#include "ui/form/pin_panel_base.h"
#include "ui/form/peripheral_panel_base.h"
#include "ui/form/gpio_panel_base.h"
#include "ui/form/regulator_panel_base.h"
