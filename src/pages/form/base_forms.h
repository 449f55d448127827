#pragma once
// Layout classes: each only creates and arranges its controls. The behaviour
// lives in the classes derived from them.
#include "pages/form/output_panel_base.h"
#include "pages/form/prompt_dlg_base.h"
#include "pages/form/open_project_dlg_base.h"
#include "pages/form/pin_panel_base.h"
#include "pages/form/peripheral_panel_base.h"
#include "pages/form/gpio_panel_base.h"
#include "pages/form/regulator_panel_base.h"
